#pragma once
// Assigning one unit tree onto another of the same structure.

#include "por/unit.h"

namespace Por {
namespace Util {

/// Makes the values of `target` equal to those of `source`. The whole tree
/// is checked first, so a refused assignment changes nothing:
///  - kinds differ:      "POR: Cannot assign units of different types." (0xfa0012)
///  - traits differ:     "POR: Cannot assign units with different traits." (0xfa0012)
///  - property names of composites differ, or arrays differ in length:
///                       "POR: Cannot assign units with different properties." (0xfa0010)
/// Then scalars and complex values are set, composites property by property
/// and arrays element by element.
void Assign(Modification::Unit& target, const View::Unit& source);

}  // namespace Util
}  // namespace Por
