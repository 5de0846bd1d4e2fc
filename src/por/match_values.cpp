// Kinds and numbers of values for pattern matching.

#include "por/match_values.h"

#include <cmath>
#include <limits>

#include "por/scalar_value.h"

namespace Por {
namespace Detail {
namespace {

// Records what the visited unit exposes: the kind index and the address of the value interface
// passed to Visit. The macro below generates one overload per value interface, and each overload
// sets both fields.
class ValueRefVisitor final : public View::UnitReader {
 public:
  explicit ValueRefVisitor(ValueRef& ref) : ref_(ref) {}
#define POR_TAKE_REF(Interface, Index)               \
  void Visit(const View::Interface& value) override { \
    ref_.kind = Index;                                \
    ref_.value = &value;                              \
  }
  POR_FOR_EACH_VALUE_INTERFACE(POR_TAKE_REF)
#undef POR_TAKE_REF

 private:
  ValueRef& ref_;
};

// Three-way comparison built on operator< alone. For example, Order(3, 5) is -1, Order(5, 3) is 1
// and Order(4, 4) is 0.
template <class T>
int Order(const T& left, const T& right) {
  return left < right ? -1 : (right < left ? 1 : 0);
}

}  // namespace

// If the unit's Accept calls no Visit, the result keeps its defaults: kind kNilType and a null
// value pointer.
ValueRef GetValueRef(const View::Unit& unit) {
  ValueRef ref;
  ValueRefVisitor visitor(ref);
  unit.Accept(visitor);
  return ref;
}

// Signed kinds widen to long long and unsigned kinds to unsigned long long, so every value keeps
// its exact number. Strings, composites, nil and other kinds leave kind kNone, which
// CompareNumbers turns into no result.
Number GetNumber(const ValueRef& value) {
  Number number;
  auto setSigned = [&](long long v) {
    number.kind = Number::Kind::kSigned;
    number.signedValue = v;
  };
  auto setUnsigned = [&](unsigned long long v) {
    number.kind = Number::Kind::kUnsigned;
    number.unsignedValue = v;
  };
  switch (value.kind) {
    case kByteType: setUnsigned(value.As<View::ScalarValue<unsigned char>>().GetValue()); break;
    case kSByteType: setSigned(value.As<View::ScalarValue<signed char>>().GetValue()); break;
    case kWordType: setUnsigned(value.As<View::ScalarValue<unsigned short>>().GetValue()); break;
    case kSWordType: setSigned(value.As<View::ScalarValue<short>>().GetValue()); break;
    case kDWordType: setUnsigned(value.As<View::ScalarValue<unsigned int>>().GetValue()); break;
    case kSDWordType: setSigned(value.As<View::ScalarValue<int>>().GetValue()); break;
    case kQWordType: setUnsigned(value.As<View::ScalarValue<unsigned long long>>().GetValue()); break;
    case kSQWordType: setSigned(value.As<View::ScalarValue<long long>>().GetValue()); break;
    case kDoubleType:
      number.kind = Number::Kind::kDouble;
      number.doubleValue = value.As<View::ScalarValue<double>>().GetValue();
      break;
    default: break;
  }
  return number;
}

std::optional<int> CompareNumbers(const Number& left, const Number& right) {
  using Kind = Number::Kind;
  if (left.kind == Kind::kNone || right.kind == Kind::kNone) return std::nullopt;
  if (left.kind == Kind::kDouble || right.kind == Kind::kDouble) {
    // With a 64-bit mantissa, 2^64-1 stays exact. Converting it to double instead would round it
    // to 2^64, and it would wrongly compare equal to the double 18446744073709551616.0.
    static_assert(std::numeric_limits<long double>::digits >= 64,
                  "long double must hold every 64-bit integer exactly");
    auto wide = [](const Number& n) -> long double {
      switch (n.kind) {
        case Kind::kSigned: return static_cast<long double>(n.signedValue);
        case Kind::kUnsigned: return static_cast<long double>(n.unsignedValue);
        // The default case covers kDouble only, because kNone was rejected above.
        default: return static_cast<long double>(n.doubleValue);
      }
    };
    const long double l = wide(left);
    const long double r = wide(right);
    // Every comparison with a NaN is false, so without this check the expression below would
    // report a NaN as equal (0).
    if (std::isnan(l) || std::isnan(r)) return std::nullopt;
    return l < r ? -1 : (r < l ? 1 : 0);
  }
  if (left.kind == right.kind) {
    return left.kind == Kind::kSigned ? Order(left.signedValue, right.signedValue)
                                      : Order(left.unsignedValue, right.unsignedValue);
  }
  // One signed, one unsigned: a negative value is below every unsigned one.
  if (left.kind == Kind::kSigned) {
    // A negative left value is below every unsigned one. For example, -1 against 0u gives -1.
    // Casting -1 first would turn it into 2^64-1 and wrongly rank it above.
    if (left.signedValue < 0) return -1;
    return Order(static_cast<unsigned long long>(left.signedValue), right.unsignedValue);
  }
  // Mirror of the case above with the signed value on the right: an unsigned left value is above
  // any negative right value.
  if (right.signedValue < 0) return 1;
  return Order(left.unsignedValue, static_cast<unsigned long long>(right.signedValue));
}

}  // namespace Detail
}  // namespace Por
