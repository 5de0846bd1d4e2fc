/*
 * Builds the library's Common::Error values from catalogue message ids and can throw them at once.
 * UTF-8 names are widened to UTF-16 before they are substituted into a message's placeholders.
 * Type mismatches are reported by type name, and GetValueTypeName turns a value-type index into
 * that name. Each thrower records the call site it is given, or a fixed function name.
 */
#include "por/por_errors.h"

#include "por/value_types.h"

#include "runtime/catalogue.h"
#include "runtime/error_source.h"
#include "runtime/strings.h"

VMFS_ERROR_SOURCE("common/por/unit_visitors", 0x5D0F6A3C21B94E01ull);

namespace Por {
namespace Detail {

// Widens UTF-8 to UTF-16 so that the text can be passed as a message argument;
// Common::FormatMessage takes UTF-16 views.
std::u16string Widen(const std::string& text) {
  std::u16string wide;
  Common::Utf8ToUtf16(wide, text.data(), text.size());
  return wide;
}

Common::Error MakeError(std::uint32_t code, std::uint32_t message, const Common::ErrorLocation& where) {
  const char16_t* text = Common::Message(message);
  // A message id with no catalogue text yields an error with empty text rather than a null
  // pointer.
  return Common::Error(code, text != nullptr ? text : u"", where);
}

Common::Error MakeNamedError(std::uint32_t code, std::uint32_t message, const std::string& name,
                             const Common::ErrorLocation& where) {
  const std::u16string wide = Widen(name);
  // The name ends up in two places: widened into the formatted text, and kept unchanged in UTF-8
  // as the error's single parameter under the string family.
  return Common::Error(code, Common::FormatMessage(message, {wide}), Common::kStringErrorFamily,
                       {name}, where);
}

Common::Error MakeFormattedError(std::uint32_t code, std::uint32_t message,
                                 std::initializer_list<std::u16string_view> args,
                                 const Common::ErrorLocation& where) {
  return Common::Error(code, Common::FormatMessage(message, args), where);
}

Common::Error MakeTypeMismatchError(std::uint32_t expected, std::uint32_t actual) {
  // Both type codes become readable names, so an out-of-range code still prints, as its decimal
  // digits. The location is always recorded as "Visit", whichever function calls this.
  return MakeFormattedError(ErrorCode::kTypeMismatch, Msg::kPorTypeMismatch,
                            {Util::GetValueTypeName(expected), Util::GetValueTypeName(actual)},
                            VMFS_AT_FN("Visit", __LINE__));
}

void ThrowTypeMismatch(std::uint32_t expected, std::uint32_t actual) {
  throw MakeTypeMismatchError(expected, actual);
}

void ThrowNullUnit(const Common::ErrorLocation& where) {
  // Unlike the other throwers here, this one wraps the error in ModuleError, so callers must catch
  // it as that type.
  throw ModuleError(MakeError(ErrorCode::kNullUnit, Msg::kPorNullUnitsForbidden, where));
}

void ThrowInvalidIteratorAccess() {
  throw MakeError(ErrorCode::kGeneral, Msg::kPorInvalidIteratorAccess,
                  VMFS_AT_FN("GetCurrent", __LINE__));
}

}  // namespace Detail

namespace Util {

std::u16string GetValueTypeName(std::uint64_t index) {
  static const char16_t* const kNames[kValueTypeCount] = {
      u"nil",   u"boolean", u"byte",   u"sbyte", u"word",   u"sword",
      u"dword", u"sdword",  u"qword",  u"sqword", u"double", u"blob",
      u"guid",  u"string",  u"error",  u"array",  u"composite"};
  // The table's order must match the value-type index constants, since the index is used directly
  // as the position.
  if (index < kValueTypeCount) return kNames[index];
  std::u16string text;
  // Unknown indexes are written in decimal, one digit at a time from the right, each inserted at
  // the front. For example, 42 inserts '2', then '4', giving "42". The do-while always writes at
  // least one digit.
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + index % 10));
    index /= 10;
  } while (index != 0);
  return text;
}

namespace Detail {

Common::Error MakePropertyTypeMismatchError(const Name& property, std::uint32_t expected,
                                            std::uint32_t actual) {
  // The property name is widened and becomes placeholder {0}; the expected and actual type names
  // fill {1} and {2}.
  const std::u16string name = ::Por::Detail::Widen(property.c_str());
  return ::Por::Detail::MakeFormattedError(
      ErrorCode::kTypeMismatch, Msg::kPorPropertyTypeMismatch,
      {name, GetValueTypeName(expected), GetValueTypeName(actual)},
      VMFS_AT_FN("MakePropertyTypeMismatchError", __LINE__));
}

}  // namespace Detail
}  // namespace Util
}  // namespace Por
