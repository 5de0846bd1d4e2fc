#pragma once
// Internal to pattern matching: a unit's kind with its value interface, and
// numeric comparison across kinds.

#include <cstdint>
#include <optional>

#include "por/unit.h"
#include "por/unit_visitor.h"
#include "por/value_types.h"

namespace Por {
namespace Detail {

/// The kind of a unit and its View value interface (of that kind's type).
struct ValueRef {
  std::uint32_t kind = kNilType;
  const void* value = nullptr;

  template <class Interface>
  const Interface& As() const {
    return *static_cast<const Interface*>(value);
  }
};

ValueRef GetValueRef(const View::Unit& unit);

/// The numeric value of an integer (byte to sqword) or double unit.
struct Number {
  enum class Kind { kNone, kSigned, kUnsigned, kDouble };
  Kind kind = Kind::kNone;
  long long signedValue = 0;
  unsigned long long unsignedValue = 0;
  double doubleValue = 0;
};

Number GetNumber(const ValueRef& value);

/// -1, 0 or 1 by numeric value, exact for every pair of kinds; nothing when
/// either side is no number or a NaN.
std::optional<int> CompareNumbers(const Number& left, const Number& right);

}  // namespace Detail
}  // namespace Por
