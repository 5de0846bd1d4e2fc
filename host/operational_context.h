#pragma once
// The reference host's operational context: the user and properties of the
// request a thread is working on. A tool makes one per request and sets it
// for the thread with an OperationalContextScope; GetOperationalContext()
// (host_api.h) hands the thread's current context to modules.

#include <map>
#include <optional>
#include <string>

#include "core/operational_context.h"
#include "host_api.h"

namespace Host {

class VMFS_HOST_API OperationalContext final : public Core::OperationalContext {
 public:
  explicit OperationalContext(std::u16string userName = {});
  OperationalContext(const OperationalContext& other);
  OperationalContext& operator=(const OperationalContext& other);

  std::u16string GetUserName() const override;
  const Properties& GetProperties() const override;

  /// Sets `key` to `value`; no value stores a null.
  void Set(const std::string& key, std::optional<std::u16string> value);
  void Erase(const std::string& key);

 private:
  void Rebuild();

  std::u16string userName_;
  std::map<std::string, std::optional<std::u16string>> values_;
  Properties properties_;  // points into values_
};

/// Makes `context` the calling thread's current context until destroyed,
/// then restores the previous one. Scopes nest; the context must outlive it.
class VMFS_HOST_API OperationalContextScope {
 public:
  explicit OperationalContextScope(Core::OperationalContext& context);
  ~OperationalContextScope();
  OperationalContextScope(const OperationalContextScope&) = delete;
  OperationalContextScope& operator=(const OperationalContextScope&) = delete;

 private:
  Core::OperationalContext* previous_;
};

/// The calling thread's current context, or null.
VMFS_HOST_API Core::OperationalContext* CurrentOperationalContext();

}  // namespace Host
