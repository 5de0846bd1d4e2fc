// Errors for components that the host's component registry does not deliver.

#include "runtime/component_errors.h"

#include <map>
#include <string>

#include "runtime/catalogue.h"
#include "runtime/error_source.h"
#include "runtime/strings.h"

VMFS_ERROR_SOURCE("core/common/error", 0x5A17C0DE00AC0000ull);

namespace Common {

namespace {

// The digits from std::to_string are ASCII, so widening each char one to one gives the UTF-16
// text: 344 becomes u"344".
std::u16string Decimal(std::uint32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// A null input gives an empty string, so a null interface type name still formats, as an empty
// {1}.
std::u16string Utf16(const char* text) {
  std::u16string result;
  if (text) Utf8ToUtf16(result, text);
  return result;
}

}  // namespace

// Looks the id up in a fixed table built once, on the first call; an id not listed, such as 0 or
// 999, gives null and sends callers to the by-id messages.
const char* KnownComponentName(std::uint32_t componentId) {
  // Built once, on first use.
  static const std::map<std::uint32_t, const char*> names = {
      {144, "TaskManagement::TaskManager"},
      {145, "MachineManagement::MachineManager"},
      {182, "ConfigurationManagement::ConfigurationManager"},
      {272, "Dml::PostOffice"},
      {273, "Dml::ObjectRegistry"},
      {292, "EnvironmentAccessor"},
      {298, "Por::UnitFactoryProvider"},
      {304, "Qen::MesssageProcessor"},
      {319, "Messaging::MessagingSystem"},
      {344, "Core::Sessions::SessionManager"},
  };
  const auto it = names.find(componentId);
  return it == names.end() ? nullptr : it->second;
}

// Both branches carry the same code and differ only in the text: id 273 fills {0} with its table
// name, id 999 with the digits "999".
Error MakeNotFoundError(std::uint32_t componentId) {
  if (const char* name = KnownComponentName(componentId)) {
    return Error(kComponentNotFoundCode,
                 FormatMessage(Msg::kComponentNotFoundByName, {Utf16(name)}),
                 VMFS_AT_FN("MakeNotFoundError", __LINE__));
  }
  return Error(kComponentNotFoundCode,
               FormatMessage(Msg::kComponentNotFoundById, {Decimal(componentId)}),
               VMFS_AT_FN("MakeNotFoundError", __LINE__));
}

Error MakeBadCastError(std::uint32_t componentId, const char* interfaceTypeName) {
  // Converted once before the branch because both messages put the type in {1}.
  const std::u16string type = Utf16(interfaceTypeName);
  if (const char* name = KnownComponentName(componentId)) {
    return Error(kComponentBadCastCode,
                 FormatMessage(Msg::kBadCastByName, {Utf16(name), type}),
                 VMFS_AT_FN("MakeBadCastError", __LINE__));
  }
  return Error(kComponentBadCastCode,
               FormatMessage(Msg::kBadCastById, {Decimal(componentId), type}),
               VMFS_AT_FN("MakeBadCastError", __LINE__));
}

}  // namespace Common
