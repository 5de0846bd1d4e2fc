#pragma once
// The operational context of the current user request (a host object).

#include <map>
#include <string>

namespace Core {

class OperationalContext {
 public:
  /// Property name -> UTF-16 value; a value may be null.
  using Properties = std::map<std::string, const char16_t*>;

  /// Well-known properties: the access profile of the request.
  static constexpr const char* kClientProfileId = "ClientProfileID";
  static constexpr const char* kEffectiveProfileId = "EffectiveProfileID";

  virtual ~OperationalContext() = default;

  /// The user the request runs for (may be empty).
  virtual std::u16string GetUserName() const = 0;
  virtual const Properties& GetProperties() const = 0;
};

}  // namespace Core
