// Value order for pattern matching: the unit order of values with the
// traits left out at every level.

#include "por/match_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "por/array_value.h"
#include "por/complex_value.h"
#include "por/composite_value.h"
#include "por/item_processor.h"
#include "por/match.h"
#include "por/nil_value.h"
#include "por/scalar_value.h"

namespace Por {
namespace Detail {
namespace {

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

template <class T>
int Order(const T& left, const T& right) {
  return left < right ? -1 : (right < left ? 1 : 0);
}

template <class T>
int CompareScalars(const ValueRef& left, const ValueRef& right) {
  return Order(left.As<View::ScalarValue<T>>().GetValue(),
               right.As<View::ScalarValue<T>>().GetValue());
}

template <class T>
const T& Complex(const ValueRef& ref) {
  return ref.As<View::ComplexValue<T>>().GetValue();
}

int CompareDoubles(double left, double right) {
  if (left < right) return -1;
  return left == right ? 0 : 1;
}

int CompareBlobs(const Blob& left, const Blob& right) {
  const std::size_t common = std::min(left.size(), right.size());
  const int bytes = common == 0 ? 0 : std::memcmp(left.data(), right.data(), common);
  if (bytes != 0) return bytes < 0 ? -1 : 1;
  return Order(left.size(), right.size());
}

int CompareGuids(const Guid& left, const Guid& right) {
  if (int c = Order(left.Data1, right.Data1)) return c;
  if (int c = Order(left.Data2, right.Data2)) return c;
  if (int c = Order(left.Data3, right.Data3)) return c;
  const int bytes = std::memcmp(left.Data4, right.Data4, sizeof left.Data4);
  return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

// Code, LineTag, message, then the causes; success orders first.
int CompareErrors(Common::Error left, Common::Error right) {
  for (;;) {
    const bool hasLeft = static_cast<bool>(left);
    const bool hasRight = static_cast<bool>(right);
    if (!hasLeft || !hasRight) return Order(hasLeft, hasRight);
    if (int c = Order(left.Code(), right.Code())) return c;
    if (int c = Order(left.LineTag(), right.LineTag())) return c;
    if (int c = left.Message().compare(right.Message())) return c < 0 ? -1 : 1;
    left = left.Cause();
    right = right.Cause();
  }
}

const View::Unit& ElementAt(const View::ArrayValue& array, std::uint64_t index) {
  const View::Unit* element = nullptr;
  auto take = MakeItemProcessor<const View::Unit>([&](const View::Unit& unit) {
    element = &unit;
    return true;
  });
  array.VisitAt(index, take);
  return *element;
}

int CompareArrays(const View::ArrayValue& left, const View::ArrayValue& right) {
  const std::uint64_t leftSize = left.GetSize();
  const std::uint64_t rightSize = right.GetSize();
  const std::uint64_t common = std::min(leftSize, rightSize);
  for (std::uint64_t i = 0; i < common; ++i) {
    if (int c = CompareValuesDeep(ElementAt(left, i), ElementAt(right, i))) return c;
  }
  return Order(leftSize, rightSize);
}

int CompareComposites(const View::CompositeValue& left, const View::CompositeValue& right) {
  View::PropertyIterator l = left.CreateIterator();
  View::PropertyIterator r = right.CreateIterator();
  for (; l.IsValid() && r.IsValid(); l.Advance(), r.Advance()) {
    const int names = Compare(l.Current().GetName(), r.Current().GetName());
    if (names != 0) return names < 0 ? -1 : 1;
    if (int c = CompareValuesDeep(l.Current().GetUnit(), r.Current().GetUnit())) return c;
  }
  return Order(l.IsValid(), r.IsValid());
}

}  // namespace

ValueRef GetValueRef(const View::Unit& unit) {
  ValueRef ref;
  ValueRefVisitor visitor(ref);
  unit.Accept(visitor);
  return ref;
}

int CompareValuesDeep(const View::Unit& left, const View::Unit& right) {
  if (&left == &right) return 0;
  const ValueRef l = GetValueRef(left);
  const ValueRef r = GetValueRef(right);
  if (l.kind != r.kind) return l.kind < r.kind ? -1 : 1;
  switch (l.kind) {
    case kNilType: return 0;
    case kBooleanType: return CompareScalars<bool>(l, r);
    case kByteType: return CompareScalars<unsigned char>(l, r);
    case kSByteType: return CompareScalars<signed char>(l, r);
    case kWordType: return CompareScalars<unsigned short>(l, r);
    case kSWordType: return CompareScalars<short>(l, r);
    case kDWordType: return CompareScalars<unsigned int>(l, r);
    case kSDWordType: return CompareScalars<int>(l, r);
    case kQWordType: return CompareScalars<unsigned long long>(l, r);
    case kSQWordType: return CompareScalars<long long>(l, r);
    case kDoubleType:
      return CompareDoubles(l.As<View::ScalarValue<double>>().GetValue(),
                            r.As<View::ScalarValue<double>>().GetValue());
    case kBlobType: return CompareBlobs(Complex<Blob>(l), Complex<Blob>(r));
    case kGuidType: return CompareGuids(Complex<Guid>(l), Complex<Guid>(r));
    case kStringType: {
      // char16_t is unsigned: code unit order, a proper prefix first.
      const int c = Complex<std::u16string>(l).compare(Complex<std::u16string>(r));
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case kErrorType: return CompareErrors(Complex<Common::Error>(l), Complex<Common::Error>(r));
    case kArrayType:
      return CompareArrays(l.As<View::ArrayValue>(), r.As<View::ArrayValue>());
    case kCompositeType:
      return CompareComposites(l.As<View::CompositeValue>(), r.As<View::CompositeValue>());
    default: return 0;
  }
}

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
    static_assert(std::numeric_limits<long double>::digits >= 64,
                  "long double must hold every 64-bit integer exactly");
    auto wide = [](const Number& n) -> long double {
      switch (n.kind) {
        case Kind::kSigned: return static_cast<long double>(n.signedValue);
        case Kind::kUnsigned: return static_cast<long double>(n.unsignedValue);
        default: return static_cast<long double>(n.doubleValue);
      }
    };
    const long double l = wide(left);
    const long double r = wide(right);
    if (std::isnan(l) || std::isnan(r)) return std::nullopt;
    return l < r ? -1 : (r < l ? 1 : 0);
  }
  if (left.kind == right.kind) {
    return left.kind == Kind::kSigned ? Order(left.signedValue, right.signedValue)
                                      : Order(left.unsignedValue, right.unsignedValue);
  }
  // One signed, one unsigned: a negative value is below every unsigned one.
  if (left.kind == Kind::kSigned) {
    if (left.signedValue < 0) return -1;
    return Order(static_cast<unsigned long long>(left.signedValue), right.unsignedValue);
  }
  if (right.signedValue < 0) return 1;
  return Order(left.unsignedValue, static_cast<unsigned long long>(right.signedValue));
}

}  // namespace Detail
}  // namespace Por
