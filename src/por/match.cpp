// Matching units against patterns: the condition registry, Match and the
// pattern finaliser.

#include "por/match.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "por/array_value.h"
#include "por/complex_value.h"
#include "por/composite_value.h"
#include "por/compare_units.h"
#include "por/compare_values_deep.h"
#include "por/errors.h"
#include "por/item_processor.h"
#include "por/match_values.h"
#include "por/por_errors.h"
#include "por/property.h"
#include "por/scalar_value.h"
#include "por/stack_collector.h"
#include "por/trait.h"
#include "por/trait_utils.h"
#include "por/traits.h"
#include "por/visitors.h"
#include "resources/messages.h"
#include "runtime/error_source.h"
#include "runtime/strings.h"

VMFS_ERROR_SOURCE("common/por/unit_match", 0x6A1C3E58D2F04B97ull);

namespace Por {
namespace {

constexpr LiteralName kAnyValue("AnyValue");
constexpr LiteralName kEqualValue("EqualValue");
constexpr LiteralName kSearchable("Searchable");
constexpr LiteralName kSource("Source");
constexpr LiteralName kIs("Is");
constexpr LiteralName kPrimaryKey("PrimaryKey");
constexpr LiteralName kForeignKey("ForeignKey");
constexpr LiteralName kFrom("From");
constexpr LiteralName kTo("To");

[[noreturn]] void ThrowStructureMismatch(const Common::ErrorLocation& where) {
  throw ModuleError(Detail::MakeError(ErrorCode::kPattern, Msg::kPorObjectStructureMismatch, where));
}

/// True when `predicate` holds for some element of `array`.
template <class Predicate>
bool AnyElement(const View::ArrayValue& array, Predicate predicate) {
  bool found = false;
  auto check = MakeItemProcessor<const View::Unit>([&](const View::Unit& element) {
    found = predicate(element);
    return found;
  });
  array.ForEach(check);
  return found;
}

/// The array value of `unit`, or null when it is no array.
const View::ArrayValue* AsArray(const View::Unit& unit) {
  const Detail::ValueRef ref = Detail::GetValueRef(unit);
  return ref.kind == kArrayType ? &ref.As<View::ArrayValue>() : nullptr;
}

const View::ArrayValue& RequireArrayOperand(const View::Unit& operand,
                                            const Common::ErrorLocation& where) {
  const View::ArrayValue* array = AsArray(operand);
  if (array == nullptr) ThrowStructureMismatch(where);
  return *array;
}

std::uint32_t KindOf(const View::Unit& unit) { return Detail::GetValueRef(unit).kind; }

bool SameKind(const View::Unit& a, const View::Unit& b) { return KindOf(a) == KindOf(b); }

// --- Conditions ------------------------------------------------------------

bool AnyValuePattern(const View::Unit&, const View::Unit&) { return true; }

bool EqualValuePattern(const View::Unit& source, const View::Unit& operand) {
  return Detail::CompareValuesDeep(source, operand) == 0;
}

bool GreaterPattern(const View::Unit& source, const View::Unit& operand) {
  return SameKind(source, operand) && Detail::CompareValuesDeep(source, operand) == 1;
}

bool GreaterEqualPattern(const View::Unit& source, const View::Unit& operand) {
  return SameKind(source, operand) && Detail::CompareValuesDeep(source, operand) != -1;
}

bool LessPattern(const View::Unit& source, const View::Unit& operand) {
  return SameKind(source, operand) && Detail::CompareValuesDeep(source, operand) == -1;
}

bool LessEqualPattern(const View::Unit& source, const View::Unit& operand) {
  return SameKind(source, operand) && Detail::CompareValuesDeep(source, operand) != 1;
}

// Where `source` stands against `bound`: numbers by numeric value, other
// kinds by value order within their kind. Nothing for a NaN.
std::optional<int> CompareWithBound(const View::Unit& source, const View::Unit& bound) {
  const Detail::ValueRef s = Detail::GetValueRef(source);
  const Detail::ValueRef b = Detail::GetValueRef(bound);
  const Detail::Number sn = Detail::GetNumber(s);
  const Detail::Number bn = Detail::GetNumber(b);
  if (sn.kind != Detail::Number::Kind::kNone && bn.kind != Detail::Number::Kind::kNone) {
    return Detail::CompareNumbers(sn, bn);
  }
  if (s.kind != b.kind) {
    throw ModuleError(Detail::MakeError(ErrorCode::kPattern, Msg::kPorRangeInclusionFailed,
                                        VMFS_AT_FN("ValidateBetweenPattern", __LINE__)));
  }
  return Detail::CompareValuesDeep(source, bound);
}

const View::Unit& RequireBound(const View::CompositeValue& range, const Name& name) {
  const View::Unit* bound = nullptr;
  auto take = MakeItemProcessor<const View::Property>([&](const View::Property& property) {
    bound = &property.GetUnit();
    return true;
  });
  if (!range.Find(name, take)) ThrowStructureMismatch(VMFS_AT_FN("ValidateBetweenPattern", __LINE__));
  return *bound;
}

bool BetweenPattern(const View::Unit& source, const View::Unit& operand) {
  const Detail::ValueRef ref = Detail::GetValueRef(operand);
  if (ref.kind != kCompositeType) ThrowStructureMismatch(VMFS_AT_FN("ValidateBetweenPattern", __LINE__));
  const View::CompositeValue& range = ref.As<View::CompositeValue>();
  const View::Unit& from = RequireBound(range, kFrom);
  const View::Unit& to = RequireBound(range, kTo);
  const std::optional<int> low = CompareWithBound(source, from);
  const std::optional<int> high = CompareWithBound(source, to);
  return low && high && *low >= 0 && *high <= 0;
}

bool InPattern(const View::Unit& source, const View::Unit& operand) {
  const View::ArrayValue& array = RequireArrayOperand(operand, VMFS_AT_FN("InPattern", __LINE__));
  return AnyElement(array, [&](const View::Unit& e) { return Util::CompareUnits(e, source) == 0; });
}

bool ValueInPattern(const View::Unit& source, const View::Unit& operand) {
  const View::ArrayValue& array = RequireArrayOperand(operand, VMFS_AT_FN("ValueInPattern", __LINE__));
  return AnyElement(array,
                    [&](const View::Unit& e) { return Detail::CompareValuesDeep(e, source) == 0; });
}

bool IncludedInArrayPattern(const View::Unit& source, const View::Unit& operand) {
  const View::ArrayValue* array = AsArray(source);
  return array != nullptr &&
         AnyElement(*array, [&](const View::Unit& e) { return Util::CompareUnits(e, operand) == 0; });
}

bool ValueIncludedInArrayPattern(const View::Unit& source, const View::Unit& operand) {
  const View::ArrayValue* array = AsArray(source);
  return array != nullptr && AnyElement(*array, [&](const View::Unit& e) {
           return Detail::CompareValuesDeep(e, operand) == 0;
         });
}

bool IsPattern(const View::Unit& source, const View::Unit& operand) {
  return Util::HasTraitWithValue(source, kIs, operand);
}

bool PrimaryKeyPattern(const View::Unit& source, const View::Unit& operand) {
  return Util::HasTraitWithValue(source, kPrimaryKey, operand);
}

bool ForeignKeyPattern(const View::Unit& source, const View::Unit& operand) {
  return Util::HasTraitWithValue(source, kForeignKey, operand);
}

bool SourcePattern(const View::Unit& source, const View::Unit& operand) {
  if (Util::HasTrait(operand, kAnyValue)) return Util::HasTrait(source, kSource);
  return Util::HasTraitWithValue(source, kSource, operand);
}

std::u16string LowerCased(const std::u16string& text) {
  std::u16string lower(text);
  Common::ToLowerUtf16(lower);
  return lower;
}

// A searchable array matches through any of its string elements.
class ArrayElementsLikeMatcher {
 public:
  explicit ArrayElementsLikeMatcher(const std::u16string& pattern) : pattern_(pattern) {}
  bool Matches(const View::ArrayValue& array) const {
    return AnyElement(array, [&](const View::Unit& element) {
      const Detail::ValueRef ref = Detail::GetValueRef(element);
      return ref.kind == kStringType &&
             Detail::LikeMatches(LowerCased(ref.As<View::ComplexValue<std::u16string>>().GetValue()),
                                 pattern_);
    });
  }

 private:
  const std::u16string& pattern_;
};

bool LikePattern(const View::Unit& source, const View::Unit& operand) {
  const Detail::ValueRef op = Detail::GetValueRef(operand);
  if (op.kind != kStringType) ThrowStructureMismatch(VMFS_AT_FN("ValidateLikePattern", __LINE__));
  const std::u16string pattern = LowerCased(op.As<View::ComplexValue<std::u16string>>().GetValue());
  const Detail::ValueRef src = Detail::GetValueRef(source);
  if (src.kind == kStringType) {
    return Detail::LikeMatches(LowerCased(src.As<View::ComplexValue<std::u16string>>().GetValue()),
                               pattern);
  }
  if (src.kind == kArrayType && Util::HasTrait(source, kSearchable)) {
    return ArrayElementsLikeMatcher(pattern).Matches(src.As<View::ArrayValue>());
  }
  return false;
}

bool NotPattern(const View::Unit& source, const View::Unit& operand) {
  return !Match(source, operand);
}

bool OrPattern(const View::Unit& source, const View::Unit& operand) {
  const View::ArrayValue& alternatives =
      RequireArrayOperand(operand, VMFS_AT_FN("OrPattern", __LINE__));
  if (alternatives.IsEmpty()) return true;
  return AnyElement(alternatives, [&](const View::Unit& pattern) { return Match(source, pattern); });
}

bool HasIntersectionPattern(const View::Unit& source, const View::Unit& operand) {
  const View::ArrayValue& wanted =
      RequireArrayOperand(operand, VMFS_AT_FN("HasIntersectionPattern", __LINE__));
  const View::ArrayValue* array = AsArray(source);
  if (array == nullptr) return false;
  return AnyElement(*array, [&](const View::Unit& element) {
    return AnyElement(wanted, [&](const View::Unit& w) { return Util::CompareUnits(element, w) == 0; });
  });
}

/// Calls `visit` with each direct child of `unit` until it returns true.
template <class Visit>
bool AnyChild(const View::Unit& unit, Visit visit) {
  const Detail::ValueRef ref = Detail::GetValueRef(unit);
  if (ref.kind == kArrayType) return AnyElement(ref.As<View::ArrayValue>(), visit);
  if (ref.kind != kCompositeType) return false;
  bool found = false;
  auto check = MakeItemProcessor<const View::Property>([&](const View::Property& property) {
    found = visit(property.GetUnit());
    return found;
  });
  ref.As<View::CompositeValue>().ForEach(check);
  return found;
}

bool DirectRelativePattern(const View::Unit& source, const View::Unit& operand) {
  const View::ArrayValue& patterns =
      RequireArrayOperand(operand, VMFS_AT_FN("DirectRelativePattern", __LINE__));
  bool all = true;
  auto each = MakeItemProcessor<const View::Unit>([&](const View::Unit& pattern) {
    all = AnyChild(source, [&](const View::Unit& child) { return Match(child, pattern); });
    return !all;
  });
  patterns.ForEach(each);
  return all;
}

// --- Registry --------------------------------------------------------------

struct PatternEntry {
  const char* name;
  Detail::PatternFunction function;
};

// Sorted by strcmp order of the names; a constant table needs no lazy
// construction and no lock.
constexpr PatternEntry kPatterns[] = {
    {"AnyValue", AnyValuePattern},
    {"Between", BetweenPattern},
    {"DirectRelative", DirectRelativePattern},
    {"EqualValue", EqualValuePattern},
    {"ForeignKey", ForeignKeyPattern},
    {"Greater", GreaterPattern},
    {"GreaterEqual", GreaterEqualPattern},
    {"HasIntersection", HasIntersectionPattern},
    {"In", InPattern},
    {"IncludedInArray", IncludedInArrayPattern},
    {"Is", IsPattern},
    {"Less", LessPattern},
    {"LessEqual", LessEqualPattern},
    {"Like", LikePattern},
    {"Not", NotPattern},
    {"Or", OrPattern},
    {"PrimaryKey", PrimaryKeyPattern},
    {"Source", SourcePattern},
    {"ValueIn", ValueInPattern},
    {"ValueIncludedInArray", ValueIncludedInArrayPattern},
};

// --- Match -----------------------------------------------------------------

class TraitConditions final : public ItemProcessor<const View::Trait> {
 public:
  explicit TraitConditions(const View::Unit& source) : source_(source) {}
  bool ProcessItem(const View::Trait& trait) override {
    held_ = Detail::GetPatternByName(trait.GetName())(source_, trait.GetValue());
    return !held_;
  }
  bool Held() const { return held_; }

 private:
  const View::Unit& source_;
  bool held_ = true;
};

/// The structural walk of Match with its own list of pairs still to be
/// matched, so that a pattern of any depth is matched in constant native
/// stack. The pairs are taken depth-first in the pattern's order, as a
/// recursive walk would take them, so the same condition fails first.
///
/// `valueEqual`: the source is already known to have the pattern's value
/// (traits aside), because an enclosing pattern without traits compared the
/// whole subtree. The children then pair up as equal values too (a composite
/// holds at most one property per name), and comparing them again at every
/// level would make deep patterns quadratic.
class Matcher {
 public:
  bool Run(const View::Unit& source, const View::Unit& pattern) {
    // The lists are used only below containers: a leaf pattern allocates nothing.
    if (!Step(source, pattern, false)) return false;
    while (!tasks_.empty()) {
      const Task task = tasks_.back();
      tasks_.pop_back();
      const View::Unit* unit = task.source;
      const View::Unit* wanted = static_cast<const View::Unit*>(task.pattern);
      if (task.sourceComposite != nullptr) {
        // A property of a composite pattern: the source must have it.
        const auto& property = *static_cast<const View::Property*>(task.pattern);
        auto take = MakeItemProcessor<const View::Property>([&](const View::Property& found) {
          unit = &found.GetUnit();
          return true;
        });
        if (!task.sourceComposite->Find(property.GetName(), take)) return false;
        wanted = &property.GetUnit();
      }
      if (!Step(*unit, *wanted, task.valueEqual)) return false;
    }
    return true;
  }

 private:
  /// A pair to match; for a property of a composite pattern, `pattern` is
  /// the property and its source unit is looked up in `sourceComposite` when
  /// the pair's turn comes.
  struct Task {
    const View::Unit* source;
    const View::CompositeValue* sourceComposite;
    const void* pattern;
    bool valueEqual;
  };

  /// The pair itself; the pairs of its children are queued.
  bool Step(const View::Unit& source, const View::Unit& pattern, bool valueEqual) {
    const Detail::ValueRef p = Detail::GetValueRef(pattern);
    const bool hasTraits = Util::HasAnyTrait(pattern);
    if (p.kind == kNilType && !hasTraits) return true;
    const Detail::ValueRef s = Detail::GetValueRef(source);
    if (s.kind != p.kind) return false;

    if (hasTraits || p.kind == kCompositeType) {
      TraitConditions conditions(source);
      pattern.GetTraits().ForEach(conditions);
      if (!conditions.Held()) return false;
    } else if (!valueEqual) {
      if (Detail::CompareValuesDeep(source, pattern) != 0) return false;
      valueEqual = true;
    }

    const std::size_t base = scratch_.size();
    if (p.kind == kCompositeType) {
      ::Por::Detail::StackCollector<View::Property> collect(scratch_);
      p.As<View::CompositeValue>().ForEach(collect);
      const auto* composite = &s.As<View::CompositeValue>();
      for (std::size_t i = scratch_.size(); i-- > base;) {
        tasks_.push_back(Task{nullptr, composite, scratch_[i], valueEqual});
      }
    } else if (p.kind == kArrayType) {
      // Element i of the pattern against element i of the source.
      const View::ArrayValue& elements = p.As<View::ArrayValue>();
      const View::ArrayValue& sourceElements = s.As<View::ArrayValue>();
      const std::uint64_t size = elements.GetSize();
      if (sourceElements.GetSize() < size) return false;
      ::Por::Detail::StackCollector<View::Unit> collect(scratch_);
      elements.ForEach(collect);
      const std::size_t middle = scratch_.size();
      sourceElements.ForEach(collect);
      for (std::size_t i = middle; i-- > base;) {
        tasks_.push_back(Task{static_cast<const View::Unit*>(scratch_[middle + (i - base)]), nullptr,
                              scratch_[i], valueEqual});
      }
    }
    scratch_.resize(base);
    return true;
  }

  std::vector<Task> tasks_;
  std::vector<const void*> scratch_;
};

/// Conditions that match their operand as a pattern ("Not", "Or",
/// "DirectRelative") nest one Match inside another. That nesting follows the
/// pattern's trait values and cannot be flattened behind the plain condition
/// functions of the registry, so it is bounded: a pattern whose conditions
/// nest deeper than kMaxConditionNesting fails cleanly instead of
/// exhausting the stack.
constexpr unsigned kMaxConditionNesting = 256;

thread_local unsigned t_matchNesting = 0;

class NestingGuard {
 public:
  NestingGuard() {
    if (t_matchNesting >= kMaxConditionNesting) {
      const std::u16string limit = Detail::Widen(std::to_string(kMaxConditionNesting));
      throw ModuleError(Detail::MakeFormattedError(ErrorCode::kPattern, Msg::kPorPatternTooDeep, {limit},
                                                   VMFS_AT_FN("Match", __LINE__)));
    }
    ++t_matchNesting;
  }
  ~NestingGuard() { --t_matchNesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

}  // namespace

namespace Detail {

PatternFunction GetPatternByName(const Name& name) {
  const auto end = std::end(kPatterns);
  const auto found = std::lower_bound(
      std::begin(kPatterns), end, name.c_str(),
      [](const PatternEntry& entry, const char* key) { return std::strcmp(entry.name, key) < 0; });
  if (found == end || std::strcmp(found->name, name.c_str()) != 0) {
    throw ModuleError(MakeNamedError(ErrorCode::kPattern, Msg::kPorPatternTraitNotRegistered,
                                     name.str(), VMFS_AT_FN("GetPatternByName", __LINE__)));
  }
  return found->function;
}

}  // namespace Detail

bool Match(const View::Unit& source, const View::Unit& pattern) {
  NestingGuard nesting;
  return Matcher().Run(source, pattern);
}

// --- Pattern finaliser -----------------------------------------------------

namespace {

/// Gives each value unit of a tree its "EqualValue" trait. The walk keeps
/// its own list of units still to be finished, so any depth is walked in
/// constant native stack.
class MatchingPatternFinalizer {
 public:
  explicit MatchingPatternFinalizer(Construction::UnitFactory& factory) : factory_(factory) {}

  void Finalize(Construction::Unit& root) {
    pending_.push_back(&root);
    while (!pending_.empty()) {
      Construction::Unit& unit = *pending_.back();
      pending_.pop_back();
      EqualityTagSetter setter(*this);
      unit.Accept(setter);
      if (setter.operand) Util::AddTrait(unit, kEqualValue, std::move(setter.operand), factory_);
    }
  }

 private:
  // Makes the operand for a unit holding a value; queues the units of
  // arrays and composites.
  class EqualityTagSetter final : public Construction::NullVisitor {
   public:
    explicit EqualityTagSetter(MatchingPatternFinalizer& owner) : owner_(owner) {}
    using Construction::NullVisitor::Visit;

    void Visit(Construction::ScalarValue<bool>& v) override { Take(Factory().CreateBoolean(v.GetValue())); }
    void Visit(Construction::ScalarValue<unsigned char>& v) override { Take(Factory().CreateByte(v.GetValue())); }
    void Visit(Construction::ScalarValue<signed char>& v) override { Take(Factory().CreateSByte(v.GetValue())); }
    void Visit(Construction::ScalarValue<unsigned short>& v) override { Take(Factory().CreateWord(v.GetValue())); }
    void Visit(Construction::ScalarValue<short>& v) override { Take(Factory().CreateSWord(v.GetValue())); }
    void Visit(Construction::ScalarValue<unsigned int>& v) override { Take(Factory().CreateDWord(v.GetValue())); }
    void Visit(Construction::ScalarValue<int>& v) override { Take(Factory().CreateSDWord(v.GetValue())); }
    void Visit(Construction::ScalarValue<unsigned long long>& v) override { Take(Factory().CreateQWord(v.GetValue())); }
    void Visit(Construction::ScalarValue<long long>& v) override { Take(Factory().CreateSQWord(v.GetValue())); }
    void Visit(Construction::ScalarValue<double>& v) override { Take(Factory().CreateDouble(v.GetValue())); }
    void Visit(Construction::ComplexValue<Blob>& v) override { Take(Factory().CreateBlob(v.GetValue())); }
    void Visit(Construction::ComplexValue<Guid>& v) override { Take(Factory().CreateGuid(v.GetValue())); }
    void Visit(Construction::ComplexValue<std::u16string>& v) override { Take(Factory().CreateString(v.GetValue())); }
    void Visit(Construction::ComplexValue<Common::Error>& v) override { Take(Factory().CreateError(v.GetValue())); }

    void Visit(Construction::ArrayValue& array) override {
      auto each = MakeItemProcessor<Construction::Unit>([&](Construction::Unit& element) {
        owner_.pending_.push_back(&element);
        return false;
      });
      array.ForEach(each);
    }
    void Visit(Construction::CompositeValue& composite) override {
      auto each = MakeItemProcessor<Construction::Property>([&](Construction::Property& property) {
        owner_.pending_.push_back(&property.GetUnit());
        return false;
      });
      composite.ForEach(each);
    }

    std::unique_ptr<Construction::Unit> operand;

   private:
    Construction::UnitFactory& Factory() { return owner_.factory_; }
    void Take(std::unique_ptr<Construction::Unit> unit) { operand = std::move(unit); }
    MatchingPatternFinalizer& owner_;
  };

  Construction::UnitFactory& factory_;
  std::vector<Construction::Unit*> pending_;
};

}  // namespace

void FinalizeMatchingPattern(Construction::Unit& sample, Construction::UnitFactory& factory) {
  MatchingPatternFinalizer(factory).Finalize(sample);
}

}  // namespace Por
