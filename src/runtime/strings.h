#pragma once
// Conversions between UTF-16 (wide), UTF-8 and the local code page.

#include <cstddef>
#include <string>

namespace Common {

/// "Up to the terminating zero" for the length arguments below.
inline constexpr std::size_t kToTerminator = static_cast<std::size_t>(-1);

/// UTF-16 to UTF-8. Reads up to the first zero unit or `length` units,
/// whichever comes first, and nothing past that zero: `length` may be the
/// capacity of a buffer whose text ends earlier. Every input converts:
/// unpaired surrogates become their own three-byte form.
std::string ConvertToUtf8(const char16_t* text, std::size_t length = kToTerminator);
inline std::string ConvertToUtf8(const std::u16string& text) {
  return ConvertToUtf8(text.data(), text.size());
}

/// UTF-8 to UTF-16 into `output` (cleared first). `length` is in bytes and
/// all of them are read (a zero byte among them becomes U+0000), none past
/// them; kToTerminator reads up to the zero byte. Invalid bytes become
/// U+FFFD and overlong forms are decoded; either makes the result false.
bool Utf8ToUtf16(std::u16string& output, const char* text, std::size_t length = kToTerminator);

/// Text in the local code page (the converter the current catalogue names)
/// to UTF-16. Ends at the first zero byte or `length`, and reads nothing
/// past that zero (`length` may be a buffer's capacity). False, with an empty
/// output, when the converter fails.
bool LocalToUtf16(const char* bytes, std::size_t length, std::u16string& output);

/// Locale-independent Unicode lower-casing in place; false (text unchanged)
/// when the text cannot be handled.
bool ToLowerUtf16(std::u16string& text);

/// Each byte becomes one UTF-16 unit of the same value (no decoding).
std::u16string Widen(const char* bytes);

}  // namespace Common
