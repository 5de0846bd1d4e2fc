#include "addons/context_properties.h"

#include "core/operational_context.h"

namespace Core {

std::optional<Common::Guid> GetGuidProperty(const OperationalContext& context,
                                            const std::string& key) {
  const OperationalContext::Properties& properties = context.GetProperties();
  auto it = properties.find(key);
  if (it == properties.end()) return std::nullopt;

  // A null value reaches the parser as a null text, which it reports as a
  // broken invariant and answers with no value.
  Common::Guid guid;
  if (it->second == nullptr) {
    Common::StringToGuid(nullptr, guid);
    return std::nullopt;
  }
  // GUID texts are ASCII; each unit is narrowed to its low byte.
  std::string text;
  for (const char16_t* unit = it->second; *unit != 0; ++unit) {
    text.push_back(static_cast<char>(*unit & 0xFF));
  }
  if (!Common::StringToGuid(text.c_str(), guid)) return std::nullopt;
  return guid;
}

}  // namespace Core
