#pragma once
// Names of the local VFS: the bytes of a directory entry and the UTF-16 text
// shown for them. The mapping is lossless, so every shown name opens again:
// bytes that are not valid UTF-8, the bytes of the characters U+F700 to
// U+F7FF and the backslash (a separator in paths) appear as U+F700 + byte.

#include <string>
#include <string_view>

namespace Host {
namespace LocalVfsNames {

/// The shown form of a name's bytes.
std::u16string Display(std::string_view bytes);

/// The bytes of a shown name. False when `name` holds text that Display
/// never yields here: an unpaired surrogate, a backslash or a zero unit.
/// (Other text that Display would show differently still converts; the
/// caller compares Display(bytes) with `name` when it wants one spelling.)
bool ToBytes(std::u16string_view name, std::string& bytes);

}  // namespace LocalVfsNames
}  // namespace Host
