#include "por/compare_units.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "por/array_value.h"
#include "por/compare_values_deep.h"
#include "por/complex_value.h"
#include "por/composite_value.h"
#include "por/scalar_value.h"
#include "por/stack_collector.h"
#include "por/traits.h"
#include "por/value_probe.h"

namespace Por {
namespace Util {
namespace {

using ::Por::Detail::ValueProbe;

template <class T>
int Order(const T& left, const T& right) {
  return left < right ? -1 : (right < left ? 1 : 0);
}

/// strcmp order of two names as -1, 0 or 1. Copies of literal names share
/// the literal's text, so equal pointers settle the common case.
int CompareNames(const Name& left, const Name& right) {
  if (left.c_str() == right.c_str()) return 0;
  const int result = std::strcmp(left.c_str(), right.c_str());
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

template <class T>
int CompareScalars(const ValueProbe& left, const ValueProbe& right) {
  return Order(left.As<View::ScalarValue<T>>().GetValue(), right.As<View::ScalarValue<T>>().GetValue());
}

int CompareDoubles(double left, double right) {
  if (left < right) return -1;
  if (left == right) return 0;
  return 1;  // greater, or a NaN on either side
}

int CompareBlobs(const Blob& left, const Blob& right) {
  const std::size_t common = std::min(left.size(), right.size());
  if (common != 0) {
    const int bytes = std::memcmp(left.data(), right.data(), common);
    if (bytes != 0) return bytes < 0 ? -1 : 1;
  }
  return Order(left.size(), right.size());
}

int CompareStrings(const std::u16string& left, const std::u16string& right) {
  // Equal texts are the common case when trees are compared: one memcmp.
  if (left.size() == right.size() &&
      std::memcmp(left.data(), right.data(), left.size() * sizeof(char16_t)) == 0) {
    return 0;
  }
  // char16_t is unsigned: code units compare as unsigned 16-bit numbers.
  const int result = left.compare(right);
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int CompareGuids(const Guid& left, const Guid& right) {
  if (int c = Order(left.Data1, right.Data1)) return c;
  if (int c = Order(left.Data2, right.Data2)) return c;
  if (int c = Order(left.Data3, right.Data3)) return c;
  const int bytes = std::memcmp(left.Data4, right.Data4, sizeof left.Data4);
  return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

int CompareErrors(Common::Error left, Common::Error right) {
  while (left || right) {
    if (!left) return -1;
    if (!right) return 1;
    if (int c = Order(left.Code(), right.Code())) return c;
    if (int c = Order(left.LineTag(), right.LineTag())) return c;
    if (int c = CompareStrings(left.Message(), right.Message())) return c;
    left = left.Cause();
    right = right.Cause();
  }
  return 0;
}

/// Walks two trees in parallel. The children of the two containers being
/// compared are gathered into one scratch stack shared by the whole walk
/// (positions, not pointers, survive its growth), so a comparison allocates
/// only while that stack grows.
class Comparer {
 public:
  /// Whether the traits of units take part (step 3) or are left out at
  /// every level, as pattern matching orders values.
  enum class TraitMode { kCompare, kIgnore };

  explicit Comparer(TraitMode mode = TraitMode::kCompare) : mode_(mode) {}

  int Units(const View::Unit& left, const View::Unit& right) {
    if (&left == &right) return 0;
    if (int c = Values(left, right)) return c;
    if (mode_ == TraitMode::kIgnore) return 0;
    return Traits(left.GetTraits(), right.GetTraits());
  }

  int Values(const View::Unit& left, const View::Unit& right);

  int Traits(const View::Traits& left, const View::Traits& right) {
    return Pairwise<View::Trait>(left, right, [this](const View::Trait& a, const View::Trait& b) {
      if (int byName = CompareNames(a.GetName(), b.GetName())) return byName;
      return Units(a.GetValue(), b.GetValue());
    });
  }

  int Arrays(const View::ArrayValue& left, const View::ArrayValue& right) {
    return Pairwise<View::Unit>(left, right,
                                [this](const View::Unit& a, const View::Unit& b) { return Units(a, b); });
  }

  int Composites(const View::CompositeValue& left, const View::CompositeValue& right) {
    return Pairwise<View::Property>(left, right, [this](const View::Property& a, const View::Property& b) {
      if (int byName = CompareNames(a.GetName(), b.GetName())) return byName;
      return Units(a.GetUnit(), b.GetUnit());
    });
  }

 private:

  /// Compares the items of two containers pair by pair; the first
  /// difference decides, else the shorter one orders first.
  template <class T, class Container, class Compare>
  int Pairwise(const Container& left, const Container& right, Compare compare) {
    const std::size_t base = stack_.size();
    Detail::StackCollector<T> collect(stack_);
    left.ForEach(collect);
    const std::size_t middle = stack_.size();
    right.ForEach(collect);
    const std::size_t leftCount = middle - base;
    const std::size_t rightCount = stack_.size() - middle;
    int result = 0;
    for (std::size_t i = 0; i < leftCount && i < rightCount && result == 0; ++i) {
      result = compare(*static_cast<const T*>(stack_[base + i]), *static_cast<const T*>(stack_[middle + i]));
    }
    if (result == 0) result = Order(leftCount, rightCount);
    stack_.resize(base);
    return result;
  }

  TraitMode mode_;
  std::vector<const void*> stack_;
};

template <class T>
const T& ComplexOf(const ValueProbe& probe) {
  return probe.As<View::ComplexValue<T>>().GetValue();
}

int Comparer::Values(const View::Unit& left, const View::Unit& right) {
  const ValueProbe a(left);
  const ValueProbe b(right);
  if (a.Kind() != b.Kind()) return a.Kind() < b.Kind() ? -1 : 1;
  switch (a.Kind()) {
    case kNilType: return 0;
    case kBooleanType: return CompareScalars<bool>(a, b);
    case kByteType: return CompareScalars<unsigned char>(a, b);
    case kSByteType: return CompareScalars<signed char>(a, b);
    case kWordType: return CompareScalars<unsigned short>(a, b);
    case kSWordType: return CompareScalars<short>(a, b);
    case kDWordType: return CompareScalars<unsigned int>(a, b);
    case kSDWordType: return CompareScalars<int>(a, b);
    case kQWordType: return CompareScalars<unsigned long long>(a, b);
    case kSQWordType: return CompareScalars<long long>(a, b);
    case kDoubleType:
      return CompareDoubles(a.As<View::ScalarValue<double>>().GetValue(),
                            b.As<View::ScalarValue<double>>().GetValue());
    case kBlobType: return CompareBlobs(ComplexOf<Blob>(a), ComplexOf<Blob>(b));
    case kGuidType: return CompareGuids(ComplexOf<Guid>(a), ComplexOf<Guid>(b));
    case kStringType: return CompareStrings(ComplexOf<std::u16string>(a), ComplexOf<std::u16string>(b));
    case kErrorType: return CompareErrors(ComplexOf<Common::Error>(a), ComplexOf<Common::Error>(b));
    case kArrayType: return Arrays(a.As<View::ArrayValue>(), b.As<View::ArrayValue>());
    case kCompositeType:
      return Composites(a.As<View::CompositeValue>(), b.As<View::CompositeValue>());
    default: return 0;
  }
}

}  // namespace

int CompareValues(const View::Unit& left, const View::Unit& right) {
  if (&left == &right) return 0;
  return Comparer().Values(left, right);
}

int CompareTraits(const View::Traits& left, const View::Traits& right) {
  if (&left == &right) return 0;
  return Comparer().Traits(left, right);
}

int CompareUnits(const View::Unit& left, const View::Unit& right) { return Comparer().Units(left, right); }

}  // namespace Util

namespace Detail {

int CompareValuesDeep(const View::Unit& left, const View::Unit& right) {
  return Util::Comparer(Util::Comparer::TraitMode::kIgnore).Units(left, right);
}

}  // namespace Detail
}  // namespace Por
