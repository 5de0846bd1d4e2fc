// Assigning one unit tree onto another of the same structure: a check pass
// over the whole tree, then the change pass, so a refused assignment
// changes nothing.

#include "por/assign.h"

#include <vector>

#include "por/array_value.h"
#include "por/compare_units.h"
#include "por/composite_value.h"
#include "por/por_errors.h"
#include "por/traits.h"
#include "por/value_probe.h"
#include "por/visitors.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("common/por/assign", 0x3C6EF372FE94F82Bull);

namespace Por {
namespace Util {
namespace {

using ::Por::Detail::ValueProbe;

[[noreturn]] void Refuse(std::uint32_t code, std::uint32_t message, std::uint32_t line) {
  throw ::Por::Detail::MakeError(code, message, VMFS_AT_FN("EnsureUnitsCanBeAssigned", line));
}

const View::Unit& ElementAt(const View::ArrayValue& array, std::uint64_t index) {
  const View::Unit* element = nullptr;
  auto catcher = MakeItemProcessor<const View::Unit>([&](const View::Unit& unit) {
    element = &unit;
    return true;
  });
  array.VisitAt(index, catcher);
  return *element;
}

/// Every property takes part in an assignment.
bool AssignPropertyFilter(const View::Property&) { return true; }

/// The check pass over the whole tree, depth-first in the order of the
/// units, with its own stack so that any depth is checked in constant
/// native stack. A frame is a pair of composites (walked with a property
/// iterator each) or of arrays (walked by index) whose children are being
/// checked.
class AssignChecker {
 public:
  void Check(const View::Unit& target, const View::Unit& source) {
    Enter(target, source);
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      if (top.composite) {
        while (top.a.IsValid() && !AssignPropertyFilter(top.a.Current())) top.a.Advance();
        while (top.b.IsValid() && !AssignPropertyFilter(top.b.Current())) top.b.Advance();
        if (!top.a.IsValid() || !top.b.IsValid()) {
          if (top.a.IsValid() || top.b.IsValid()) {
            Refuse(ErrorCode::kAssignProperties, Msg::kPorAssignDifferentProperties, __LINE__);
          }
          frames_.pop_back();
          continue;
        }
        if (top.a.Current().GetName() != top.b.Current().GetName()) {
          Refuse(ErrorCode::kAssignProperties, Msg::kPorAssignDifferentProperties, __LINE__);
        }
        const View::Unit& t = top.a.Current().GetUnit();
        const View::Unit& s = top.b.Current().GetUnit();
        top.a.Advance();
        top.b.Advance();
        Enter(t, s);  // may move `top`
        continue;
      }
      if (top.index == top.size) {
        frames_.pop_back();
        continue;
      }
      const std::uint64_t i = top.index++;
      const View::Unit& t = ElementAt(*top.targetArray, i);
      const View::Unit& s = ElementAt(*top.sourceArray, i);
      Enter(t, s);
    }
  }

 private:
  struct Frame {
    Frame(View::PropertyIterator a, View::PropertyIterator b)
        : composite(true), a(std::move(a)), b(std::move(b)) {}
    Frame(const View::ArrayValue& t, const View::ArrayValue& s)
        : composite(false), a(nullptr), b(nullptr), targetArray(&t), sourceArray(&s),
          size(t.GetSize()) {}
    bool composite;
    View::PropertyIterator a, b;
    const View::ArrayValue* targetArray = nullptr;
    const View::ArrayValue* sourceArray = nullptr;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
  };

  /// Checks the pair itself; pushes a frame for the children of containers.
  void Enter(const View::Unit& target, const View::Unit& source) {
    const ValueProbe t(target);
    const ValueProbe s(source);
    if (t.Kind() != s.Kind()) {
      Refuse(ErrorCode::kAssignTypes, Msg::kPorAssignDifferentTypes, __LINE__);
    }
    if (CompareTraits(target.GetTraits(), source.GetTraits()) != 0) {
      Refuse(ErrorCode::kAssignTypes, Msg::kPorAssignDifferentTraits, __LINE__);
    }
    if (t.Kind() == kCompositeType) {
      frames_.emplace_back(t.As<View::CompositeValue>().CreateIterator(),
                           s.As<View::CompositeValue>().CreateIterator());
    } else if (t.Kind() == kArrayType) {
      const View::ArrayValue& a = t.As<View::ArrayValue>();
      const View::ArrayValue& b = s.As<View::ArrayValue>();
      // Arrays keep their length: an element list of another length is a
      // different structure, as a different property list is.
      if (a.GetSize() != b.GetSize()) {
        Refuse(ErrorCode::kAssignProperties, Msg::kPorAssignDifferentProperties, __LINE__);
      }
      if (a.GetSize() != 0) frames_.emplace_back(a, b);
    }
  }

  std::vector<Frame> frames_;
};

/// One pair of the change pass.
struct AssignPair {
  Modification::Unit* target;
  const View::Unit* source;
};

/// The change pass: sets the target's values from a source of the checked
/// shape. Containers put their children's pairs on the pass's own stack.
class ValueAssigner final : public Modification::UnitWriter {
 public:
  ValueAssigner(const View::Unit& source, std::vector<AssignPair>& pending)
      : source_(source), pending_(pending) {}

  void Visit(Modification::NilValue&) override {}
#define POR_ASSIGN_SCALAR(T)                                       \
  void Visit(Modification::ScalarValue<T>& value) override {       \
    value.SetValue(source_.As<View::ScalarValue<T>>().GetValue()); \
  }
  POR_ASSIGN_SCALAR(bool)
  POR_ASSIGN_SCALAR(unsigned char)
  POR_ASSIGN_SCALAR(signed char)
  POR_ASSIGN_SCALAR(unsigned short)
  POR_ASSIGN_SCALAR(short)
  POR_ASSIGN_SCALAR(unsigned int)
  POR_ASSIGN_SCALAR(int)
  POR_ASSIGN_SCALAR(unsigned long long)
  POR_ASSIGN_SCALAR(long long)
  POR_ASSIGN_SCALAR(double)
#undef POR_ASSIGN_SCALAR
#define POR_ASSIGN_COMPLEX(T)                                       \
  void Visit(Modification::ComplexValue<T>& value) override {       \
    value.SetValue(source_.As<View::ComplexValue<T>>().GetValue()); \
  }
  POR_ASSIGN_COMPLEX(Blob)
  POR_ASSIGN_COMPLEX(Guid)
  POR_ASSIGN_COMPLEX(std::u16string)
  POR_ASSIGN_COMPLEX(Common::Error)
#undef POR_ASSIGN_COMPLEX

  void Visit(Modification::ArrayValue& value) override {
    const View::ArrayValue& from = source_.As<View::ArrayValue>();
    std::uint64_t index = 0;
    auto assign = MakeItemProcessor<Modification::Unit>([&](Modification::Unit& element) {
      pending_.push_back(AssignPair{&element, &ElementAt(from, index++)});
      return false;
    });
    value.ForEach(assign);
  }

  void Visit(Modification::CompositeValue& value) override {
    View::PropertyIterator from = source_.As<View::CompositeValue>().CreateIterator();
    auto assign = MakeItemProcessor<Modification::Property>([&](Modification::Property& property) {
      if (!AssignPropertyFilter(property)) return false;
      while (!AssignPropertyFilter(from.Current())) from.Advance();
      pending_.push_back(AssignPair{&property.GetUnit(), &from.Current().GetUnit()});
      from.Advance();
      return false;
    });
    value.ForEach(assign);
  }

 private:
  ValueProbe source_;
  std::vector<AssignPair>& pending_;
};

void PerformAssignStrategy(Modification::Unit& target, const View::Unit& source) {
  std::vector<AssignPair> pending;
  pending.push_back(AssignPair{&target, &source});
  while (!pending.empty()) {
    const AssignPair pair = pending.back();
    pending.pop_back();
    ValueAssigner assigner(*pair.source, pending);
    pair.target->Accept(static_cast<Modification::UnitWriter&>(assigner));
  }
}

}  // namespace

void Assign(Modification::Unit& target, const View::Unit& source) {
  if (&target == &source) return;
  AssignChecker().Check(target, source);  // CheckAssignStrategy
  PerformAssignStrategy(target, source);
}

}  // namespace Util
}  // namespace Por
