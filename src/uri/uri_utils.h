#pragma once
// Percent-encoding of URI components and the UTF-8 to UTF-16 conversion used
// while parsing.

#include <cstddef>
#include <string>
#include <string_view>

namespace Common {
namespace UriUtils {

/// Reserved characters that a component may keep unencoded. Letters, digits
/// and "!$'()*,-._|~" always stay; controls, space, "\"#<>[]^`{}", 0x7F and
/// every byte of a multi-byte UTF-8 sequence are always encoded.
enum EscapeFlags : unsigned {
  kKeepSlashes = 0x001,       ///< "/" and "\"
  kKeepQuestionMark = 0x002,  ///< "?"
  kKeepColon = 0x004,         ///< ":"
  kKeepAmpersand = 0x008,     ///< "&"
  kKeepEquals = 0x010,        ///< "="
  kKeepPlus = 0x020,          ///< "+"
  kKeepAt = 0x040,            ///< "@"
  kKeepPercent = 0x080,       ///< "%"
  kKeepSemicolon = 0x100,     ///< ";"
};

/// Writes every byte that `flags` does not allow as "%" and two lower-case
/// hexadecimal digits.
std::string EscapeComponent(std::string_view utf8, unsigned flags);

/// The same for UTF-16 text, as if converted to UTF-8, encoded and converted
/// back. Zero units are encoded as "%00" rather than ending the text.
std::u16string EscapeComponent(std::u16string_view text, unsigned flags);

/// Appends the encoded `text` to `out`; the same encoding as above.
void AppendEscaped(std::u16string& out, std::u16string_view text, unsigned flags);

/// Appends the UTF-8 of `text` to `out`, encoded as EscapeComponent would
/// encode it; zero units are encoded as "%00".
void AppendEscapedUtf8(std::string& out, std::u16string_view text, unsigned flags);

/// Appends the UTF-8 of `text` to `out`. Zero units become zero bytes
/// rather than ending the text; unpaired surrogates take their three-byte
/// form.
void AppendUtf8(std::string& out, std::u16string_view text);

/// Replaces every "%" and two hexadecimal digits in the `size` bytes at
/// `text` by the byte they stand for, in place, and returns the new size.
/// Any other "%" stays as it is.
std::size_t UnescapeInPlace(char* text, std::size_t size);

/// Decodes `escaped` (text with escapes, as UnescapeInPlace reads it) into
/// `out` when every byte it stands for is ASCII, which needs no check of
/// UTF-8; false, with `out` unspecified, when any is not.
bool DecodeAscii(std::string_view escaped, std::u16string& out);

/// UTF-8 to UTF-16. Throws Common::Error 0x00260003 carrying `utf8` in the
/// parameter "string" when the bytes are not valid UTF-8.
std::u16string ToString(const std::string& utf8);

/// The same into `out`, which is replaced.
void ToString(std::string_view utf8, std::u16string& out);

}  // namespace UriUtils
}  // namespace Common
