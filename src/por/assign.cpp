// Assigning one unit tree onto another of the same structure: a check pass
// over the whole tree, then the change pass, so a refused assignment
// changes nothing.

#include "por/assign.h"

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

/// The check pass over the whole tree.
void CheckAssignStrategy(const View::Unit& target, const View::Unit& source) {
  const ValueProbe t(target);
  const ValueProbe s(source);
  if (t.Kind() != s.Kind()) {
    Refuse(ErrorCode::kAssignTypes, Msg::kPorAssignDifferentTypes, __LINE__);
  }
  if (CompareTraits(target.GetTraits(), source.GetTraits()) != 0) {
    Refuse(ErrorCode::kAssignTypes, Msg::kPorAssignDifferentTraits, __LINE__);
  }
  if (t.Kind() == kCompositeType) {
    View::PropertyIterator a = t.As<View::CompositeValue>().CreateIterator();
    View::PropertyIterator b = s.As<View::CompositeValue>().CreateIterator();
    for (;;) {
      while (a.IsValid() && !AssignPropertyFilter(a.Current())) a.Advance();
      while (b.IsValid() && !AssignPropertyFilter(b.Current())) b.Advance();
      if (!a.IsValid() || !b.IsValid()) break;
      if (a.Current().GetName() != b.Current().GetName()) {
        Refuse(ErrorCode::kAssignProperties, Msg::kPorAssignDifferentProperties, __LINE__);
      }
      CheckAssignStrategy(a.Current().GetUnit(), b.Current().GetUnit());
      a.Advance();
      b.Advance();
    }
    if (a.IsValid() || b.IsValid()) {
      Refuse(ErrorCode::kAssignProperties, Msg::kPorAssignDifferentProperties, __LINE__);
    }
  } else if (t.Kind() == kArrayType) {
    const View::ArrayValue& a = t.As<View::ArrayValue>();
    const View::ArrayValue& b = s.As<View::ArrayValue>();
    // Arrays keep their length: an element list of another length is a
    // different structure, as a different property list is.
    if (a.GetSize() != b.GetSize()) {
      Refuse(ErrorCode::kAssignProperties, Msg::kPorAssignDifferentProperties, __LINE__);
    }
    for (std::uint64_t i = 0; i < a.GetSize(); ++i) CheckAssignStrategy(ElementAt(a, i), ElementAt(b, i));
  }
}

void PerformAssignStrategy(Modification::Unit& target, const View::Unit& source);

/// The change pass: sets the target's values from a source of the checked shape.
class ValueAssigner final : public Modification::UnitWriter {
 public:
  explicit ValueAssigner(const View::Unit& source) : source_(source) {}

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
      PerformAssignStrategy(element, ElementAt(from, index++));
      return false;
    });
    value.ForEach(assign);
  }

  void Visit(Modification::CompositeValue& value) override {
    View::PropertyIterator from = source_.As<View::CompositeValue>().CreateIterator();
    auto assign = MakeItemProcessor<Modification::Property>([&](Modification::Property& property) {
      if (!AssignPropertyFilter(property)) return false;
      while (!AssignPropertyFilter(from.Current())) from.Advance();
      PerformAssignStrategy(property.GetUnit(), from.Current().GetUnit());
      from.Advance();
      return false;
    });
    value.ForEach(assign);
  }

 private:
  ValueProbe source_;
};

void PerformAssignStrategy(Modification::Unit& target, const View::Unit& source) {
  ValueAssigner assigner(source);
  target.Accept(static_cast<Modification::UnitWriter&>(assigner));
}

}  // namespace

void Assign(Modification::Unit& target, const View::Unit& source) {
  if (&target == &source) return;
  CheckAssignStrategy(target, source);
  PerformAssignStrategy(target, source);
}

}  // namespace Util
}  // namespace Por
