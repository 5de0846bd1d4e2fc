#pragma once
// Building the library's errors from catalogue texts.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/error.h"
#include "por/errors.h"
#include "runtime/catalogue.h"

namespace Por {
namespace Detail {

/// An error with the catalogue text `message` as it stands (referenced, not copied).
Common::Error MakeError(std::uint32_t code, std::uint32_t message, const Common::ErrorLocation& where);

/// An error whose text is `message` with {0} replaced by `name` (UTF-8); the
/// name is also kept as the "string" parameter.
Common::Error MakeNamedError(std::uint32_t code, std::uint32_t message, const std::string& name,
                             const Common::ErrorLocation& where);

/// An error whose text is `message` with {0}, {1}, ... replaced by `args`.
Common::Error MakeFormattedError(std::uint32_t code, std::uint32_t message,
                                 std::initializer_list<std::u16string_view> args,
                                 const Common::ErrorLocation& where);

/// UTF-8 to UTF-16 for message arguments.
std::u16string Widen(const std::string& text);

}  // namespace Detail
}  // namespace Por
