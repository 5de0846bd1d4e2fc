#pragma once
// Internal to the property objects: the unit order of Util::CompareUnits with
// the traits left out at every level, the value order of pattern matching.

#include "por/unit.h"

namespace Por {
namespace Detail {

/// -1, 0 or 1 as Util::CompareUnits, ignoring the traits of both units and of
/// every unit below them.
int CompareValuesDeep(const View::Unit& left, const View::Unit& right);

}  // namespace Detail
}  // namespace Por
