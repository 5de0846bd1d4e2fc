#pragma once
// Printing a unit tree as indented text, for traces and error messages.
//
// One line per unit: the indentation (two spaces per level), the prefix, the
// unit's name (the root is "Root", array elements their index, properties
// their name) and its kind part:
//   " (NIL)"
//   " (b) = 1", " (h) = 7", " (a) = -3", " (t)", " (s)", " (j)", " (i)",
//   " (y)", " (x)" for boolean and integers; " (d) = 0.5" for doubles
//   " (Blob) Size = 12"
//   " (Common::Guid) = F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C"
//   " (Common::String) = text"
//   " (Common::Error) Code = ... LineTag = ... Message = ..." and its causes
//   " (Array)", " (Composite)"
// The unit's traits follow one level deeper, each as "[name]" with the
// value's kind part, and then its properties or elements one level deeper.
// Units more than 32 levels below the root keep the indentation of the 32nd
// level, so that a deep tree prints in linear space.

#include <cstddef>
#include <ostream>
#include <string>

#include "por/unit.h"

namespace Por {
namespace Util {

/// Writes the tree starting `indentation` levels deep with `prefix` before
/// each unit's name. With `endLines` every line ends with "\n"; without, the
/// lines are separated by "\n" and the last one is left open.
void PrintUnit(std::ostream& stream, const View::Unit& unit, std::size_t indentation = 0,
               bool endLines = true, const std::string& prefix = std::string());

/// PrintUnit into a string.
std::string UnitToString(const View::Unit& unit, std::size_t indentation = 0, bool endLines = true,
                         const std::string& prefix = std::string());

}  // namespace Util
}  // namespace Por
