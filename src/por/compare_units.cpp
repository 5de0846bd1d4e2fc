#include "por/compare_units.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "por/array_value.h"
#include "por/array_value_holder.h"
#include "por/composite_value_holder.h"
#include "por/exact_type.h"
#include "por/object.h"
#include "por/property_holder.h"
#include "por/value_holders.h"
#include "por/traits_holder.h"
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

template <class T, class Base>
bool Is(const Base& object) {
  return ::Por::Detail::IsExactly<T>(object);
}

/// Whether `traits` are known to be empty without walking them: those of
/// units this library makes say so directly, others are walked.
bool KnownEmpty(const View::Traits& traits) {
  return Is<TraitsHolder>(traits) && static_cast<const TraitsHolder&>(traits).IsEmpty();
}

/// Pushes the elements of `array` onto `stack`; those of the arrays this
/// library makes are read directly, without a call per element.
void Collect(const View::ArrayValue& array, std::vector<const void*>& stack) {
  if (Is<ArrayValueHolder>(array)) {
    for (const auto& unit : static_cast<const ArrayValueHolder&>(array).Units()) {
      stack.push_back(static_cast<const View::Unit*>(unit.get()));
    }
    return;
  }
  ::Por::Detail::StackCollector<View::Unit> collect(stack);
  array.ForEach(collect);
}

void Collect(const View::CompositeValue& composite, std::vector<const void*>& stack) {
  if (Is<CompositeValueHolder>(composite)) {
    for (const auto& entry : static_cast<const CompositeValueHolder&>(composite).Entries()) {
      stack.push_back(static_cast<const View::Property*>(entry.property.get()));
    }
    return;
  }
  ::Por::Detail::StackCollector<View::Property> collect(stack);
  composite.ForEach(collect);
}

std::size_t CountOf(const ArrayValueHolder& array) { return array.Units().size(); }
std::size_t CountOf(const CompositeValueHolder& composite) { return composite.Entries().size(); }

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

/// Walks two trees in parallel with its own stack of frames, one per pair
/// of containers (or units with traits) on the way down, so any depth
/// compares in constant native stack. The items of the two units of a frame
/// (elements or properties, then traits) are gathered into one scratch stack
/// shared by the whole walk (positions, not pointers, survive its growth), so
/// a comparison allocates only while its stacks grow. The first difference
/// anywhere decides the whole comparison, so it ends the walk at once.
class Comparer {
 public:
  /// Whether the traits of units take part (step 3) or are left out at
  /// every level, as pattern matching orders values.
  enum class TraitMode { kCompare, kIgnore };

  explicit Comparer(TraitMode mode = TraitMode::kCompare) : mode_(mode) {}

  int Units(const View::Unit& left, const View::Unit& right) {
    return Walk(left, right, mode_ == TraitMode::kCompare);
  }

  /// Without the traits of the two units themselves.
  int Values(const View::Unit& left, const View::Unit& right) { return Walk(left, right, false); }

  int Traits(const View::Traits& left, const View::Traits& right) {
    const std::size_t base = stack_.size();
    ::Por::Detail::StackCollector<View::Trait> collect(stack_);
    left.ForEach(collect);
    const std::size_t middle = stack_.size();
    right.ForEach(collect);
    if (stack_.size() == base) return 0;
    frames_.push_back(Frame{nullptr, nullptr, Items::kTraits, base, middle, 0});
    return Run();
  }

 private:
  enum class Items : unsigned char { kElements, kProperties, kTraits };

  /// A pair of units whose items are being compared: the left items are
  /// stack_[base, middle), the right ones stack_[middle, end of the frame).
  /// `left` and `right` are null when the traits are left out.
  struct Frame {
    const View::Unit* left;
    const View::Unit* right;
    Items items;
    std::size_t base, middle, next;
  };

  int Walk(const View::Unit& left, const View::Unit& right, bool traits) {
    const std::size_t depth = frames_.size();
    if (int c = Enter(left, right, traits)) return c;
    return frames_.size() == depth ? 0 : Run();
  }

  /// Compares the values of a pair of units as far as they can be without
  /// going below them. A difference is returned; otherwise, when items
  /// remain to be compared, a frame is pushed.
  int Enter(const View::Unit& left, const View::Unit& right, bool traits) {
    if (&left == &right) return 0;
    const ValueProbe a(left);
    // Leaves of this library's own kinds: the value and the traits are read
    // directly, without a dispatch on the right unit or a call per value.
    switch (a.Kind()) {
      case kNilType:
        return SameLeaves<NilValueHolder>(a, left, right, traits,
                                          [](const auto&, const auto&) { return 0; });
      case kBooleanType: return SameScalars<bool>(a, left, right, traits);
      case kByteType: return SameScalars<unsigned char>(a, left, right, traits);
      case kSByteType: return SameScalars<signed char>(a, left, right, traits);
      case kWordType: return SameScalars<unsigned short>(a, left, right, traits);
      case kSWordType: return SameScalars<short>(a, left, right, traits);
      case kDWordType: return SameScalars<unsigned int>(a, left, right, traits);
      case kSDWordType: return SameScalars<int>(a, left, right, traits);
      case kQWordType: return SameScalars<unsigned long long>(a, left, right, traits);
      case kSQWordType: return SameScalars<long long>(a, left, right, traits);
      case kDoubleType:
        return SameLeaves<ScalarValueHolder<double>>(
            a, left, right, traits,
            [](const auto& l, const auto& r) { return CompareDoubles(l.GetValue(), r.GetValue()); });
      case kBlobType: return SameComplex<Blob>(a, left, right, traits, CompareBlobs);
      case kGuidType: return SameComplex<Guid>(a, left, right, traits, CompareGuids);
      case kStringType: return SameComplex<std::u16string>(a, left, right, traits, CompareStrings);
      case kErrorType: return SameComplex<Common::Error>(a, left, right, traits, CompareErrors);
      case kArrayType: return SameContainers<ArrayValueHolder>(a, left, right, traits, Items::kElements);
      case kCompositeType:
        return SameContainers<CompositeValueHolder>(a, left, right, traits, Items::kProperties);
      default: return General(left, right, traits, a);
    }
  }

  /// Gathers the items of two containers that are both this library's
  /// Object<Holder>, without a dispatch on the right unit; else takes the
  /// general path.
  template <class Holder>
  int SameContainers(const ValueProbe& a, const View::Unit& left, const View::Unit& right, bool traits,
                     Items items) {
    using Container = Object<Holder>;
    if (!Is<Container>(left) || !Is<Container>(right)) return General(left, right, traits, a);
    const Holder& l = static_cast<const Container&>(left).GetHolder();
    const Holder& r = static_cast<const Container&>(right).GetHolder();
    const std::size_t base = stack_.size();
    // Room for both item lists at once, growing geometrically.
    const std::size_t needed = base + CountOf(l) + CountOf(r);
    if (needed > stack_.capacity()) stack_.reserve(std::max(needed, 2 * stack_.capacity()));
    Collect(l, stack_);
    const std::size_t middle = stack_.size();
    Collect(r, stack_);
    return Push(&left, &right, traits, items, base, middle);
  }

  template <class T>
  int SameScalars(const ValueProbe& a, const View::Unit& left, const View::Unit& right, bool traits) {
    return SameLeaves<ScalarValueHolder<T>>(
        a, left, right, traits,
        [](const auto& l, const auto& r) { return Order(l.GetValue(), r.GetValue()); });
  }

  template <class T, class Compare>
  int SameComplex(const ValueProbe& a, const View::Unit& left, const View::Unit& right, bool traits,
                  Compare compare) {
    return SameLeaves<ComplexValueHolder<T>>(
        a, left, right, traits,
        [compare](const auto& l, const auto& r) { return compare(l.GetValue(), r.GetValue()); });
  }

  /// Compares two leaves when both are this library's Object<Holder>, else
  /// takes the general path.
  template <class Holder, class Compare>
  int SameLeaves(const ValueProbe& a, const View::Unit& left, const View::Unit& right, bool traits,
                 Compare compare) {
    using Leaf = Object<Holder>;
    if (!Is<Leaf>(left) || !Is<Leaf>(right)) return General(left, right, traits, a);
    const Leaf& l = static_cast<const Leaf&>(left);
    const Leaf& r = static_cast<const Leaf&>(right);
    if (int c = compare(l.GetHolder(), r.GetHolder())) return c;
    if (!traits || (l.GetTraitsHolder().IsEmpty() && r.GetTraitsHolder().IsEmpty())) return 0;
    return BeginTraits(left, right, stack_.size());
  }

  /// Any pair of units, through their value interfaces; `a` probes `left`.
  int General(const View::Unit& left, const View::Unit& right, bool traits, const ValueProbe& a) {
    const std::size_t base = stack_.size();
    const ValueProbe b(right);
    if (a.Kind() != b.Kind()) return a.Kind() < b.Kind() ? -1 : 1;
    if (a.Kind() == kArrayType) {
      Collect(a.As<View::ArrayValue>(), stack_);
      const std::size_t middle = stack_.size();
      Collect(b.As<View::ArrayValue>(), stack_);
      return Push(&left, &right, traits, Items::kElements, base, middle);
    }
    if (a.Kind() == kCompositeType) {
      Collect(a.As<View::CompositeValue>(), stack_);
      const std::size_t middle = stack_.size();
      Collect(b.As<View::CompositeValue>(), stack_);
      return Push(&left, &right, traits, Items::kProperties, base, middle);
    }
    if (int c = Leaves(a, b)) return c;
    if (!traits) return 0;
    return BeginTraits(left, right, base);
  }

  /// Pushes the frame of a container pair unless both are empty; then the
  /// traits follow directly.
  int Push(const View::Unit* left, const View::Unit* right, bool traits, Items items, std::size_t base,
           std::size_t middle) {
    if (stack_.size() == base) return traits ? BeginTraits(*left, *right, base) : 0;
    if (frames_.capacity() == 0) frames_.reserve(kInitialFrames);
    frames_.push_back(Frame{traits ? left : nullptr, traits ? right : nullptr, items, base, middle, 0});
    return 0;
  }

  int BeginTraits(const View::Unit& left, const View::Unit& right, std::size_t base) {
    const View::Traits& leftTraits = left.GetTraits();
    const View::Traits& rightTraits = right.GetTraits();
    // Most units have no traits: nothing to gather, no frame.
    if (KnownEmpty(leftTraits) && KnownEmpty(rightTraits)) return 0;
    ::Por::Detail::StackCollector<View::Trait> collect(stack_);
    leftTraits.ForEach(collect);
    const std::size_t middle = stack_.size();
    rightTraits.ForEach(collect);
    return Push(nullptr, nullptr, false, Items::kTraits, base, middle);
  }

  /// Runs the frames above the current depth to the first difference.
  int Run();

  int Leaves(const ValueProbe& a, const ValueProbe& b);

  static constexpr std::size_t kInitialFrames = 16;

  TraitMode mode_;
  std::vector<Frame> frames_;
  std::vector<const void*> stack_;
};

template <class T>
const T& ComplexOf(const ValueProbe& probe) {
  return probe.As<View::ComplexValue<T>>().GetValue();
}

int Comparer::Run() {
  const std::size_t floor = frames_.size() - 1;  // the frame that started this run
  const bool traits = mode_ == TraitMode::kCompare;
  int result = 0;
  while (frames_.size() > floor) {
    Frame& top = frames_.back();
    const std::size_t leftCount = top.middle - top.base;
    const std::size_t rightCount = stack_.size() - top.middle;
    if (top.next < leftCount && top.next < rightCount) {
      const void* l = stack_[top.base + top.next];
      const void* r = stack_[top.middle + top.next];
      ++top.next;
      switch (top.items) {
        case Items::kElements:
          result = Enter(*static_cast<const View::Unit*>(l), *static_cast<const View::Unit*>(r), traits);
          break;
        case Items::kProperties: {
          const auto& a = *static_cast<const View::Property*>(l);
          const auto& b = *static_cast<const View::Property*>(r);
          if (Is<PropertyHolder>(a) && Is<PropertyHolder>(b)) {
            // This library's own properties: name and unit without a call.
            const auto& x = static_cast<const PropertyHolder&>(a);
            const auto& y = static_cast<const PropertyHolder&>(b);
            result = CompareNames(x.GetName(), y.GetName());
            if (result == 0) result = Enter(x.GetUnit(), y.GetUnit(), traits);
            break;
          }
          result = CompareNames(a.GetName(), b.GetName());
          if (result == 0) result = Enter(a.GetUnit(), b.GetUnit(), traits);
          break;
        }
        case Items::kTraits: {
          const auto& a = *static_cast<const View::Trait*>(l);
          const auto& b = *static_cast<const View::Trait*>(r);
          result = CompareNames(a.GetName(), b.GetName());
          if (result == 0) result = Enter(a.GetValue(), b.GetValue(), traits);
          break;
        }
      }
      if (result != 0) break;
      continue;
    }
    // The shorter item list orders first.
    result = Order(leftCount, rightCount);
    if (result != 0) break;
    const View::Unit* left = top.left;
    const View::Unit* right = top.right;
    const std::size_t base = top.base;
    stack_.resize(base);
    frames_.pop_back();
    // The values are equal: the traits of the pair follow.
    if (left != nullptr) {
      result = BeginTraits(*left, *right, base);
      if (result != 0) break;
    }
  }
  if (result != 0) {
    stack_.resize(frames_[floor].base);
    frames_.resize(floor);
  }
  return result;
}

int Comparer::Leaves(const ValueProbe& a, const ValueProbe& b) {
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
