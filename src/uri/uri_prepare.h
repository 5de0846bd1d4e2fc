#pragma once
// The first step of parsing: turning any accepted input into the text that
// the URI grammar reads.

#include <string>
#include <string_view>

namespace Common {
namespace UriGrammar {

/// UTF-8 text for the grammar. `text` must not be empty.
///   "/..." (one leading slash)   "file:" + text, all but slashes encoded
///   "ftp:", "smb:", "nfs:"        text encoded, keeping "/\?:@%"
///   "X:..." (a drive path)       "file:" + text, keeping slashes and ":"
///   "scheme:..."                 text as it stands
///   anything else                "file:" + text, keeping slashes and ":"
std::string PrepareUriText(std::u16string_view text);

/// The same, written to `out` (replacing what it held) so that its
/// capacity can serve one parse after another.
void PrepareUriText(std::u16string_view text, std::string& out);

}  // namespace UriGrammar
}  // namespace Common
