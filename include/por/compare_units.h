#pragma once
// The order of units: -1, 0 or 1.
//
// 1. The same object compares equal.
// 2. Values first. Different kinds order by type index (nil < boolean < ...
//    < composite), whatever the values. Within a kind:
//    - booleans and integers by numeric value;
//    - doubles: -1 when left < right, 0 when equal, otherwise 1, so any
//      comparison involving a NaN yields 1 (NaN is never equal to itself);
//    - strings code unit by code unit (unsigned 16-bit), blobs byte by byte
//      (unsigned); a proper prefix orders first;
//    - GUIDs by Data1, Data2, Data3 as unsigned numbers, then the eight bytes
//      of Data4 as one big-endian number;
//    - errors by code, then LineTag, then message (UTF-16 code units), then
//      their causes in the same way (success, i.e. no cause, first);
//      origin and parameters do not take part;
//    - arrays element by element with this same order; the first difference
//      decides, and when one array is a prefix of the other the shorter one
//      orders first;
//    - composites property by property in name order: first the names
//      (strcmp), then the units; a composite whose properties are a prefix
//      of the other's orders first.
// 3. Equal values: the traits of both units in stored order, pairwise: the
//    names (strcmp), then the values by this order; a unit whose traits run
//    out first orders first.

#include "por/traits.h"
#include "por/unit.h"

namespace Por {
namespace Util {

int CompareUnits(const View::Unit& left, const View::Unit& right);

/// As CompareUnits without step 3 for the two units themselves (their own
/// traits are ignored; units below them are compared whole).
int CompareValues(const View::Unit& left, const View::Unit& right);

/// Step 3 alone: two trait sets pairwise in stored order.
int CompareTraits(const View::Traits& left, const View::Traits& right);

inline bool AreUnitsEqual(const View::Unit& left, const View::Unit& right) {
  return CompareUnits(left, right) == 0;
}

}  // namespace Util
}  // namespace Por
