// Helpers over traits and properties.

#include <cstdint>
#include <vector>

#include "por/compare_units.h"
#include "por/copy_unit.h"
#include "por/por_errors.h"
#include "por/property_utils.h"
#include "por/stack_collector.h"
#include "por/trait_utils.h"
#include "por/traits.h"
#include "por/unit_explorer.h"
#include "por/value_getter.h"
#include "por/visitors.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("common/por/utils", 0x6A09E667F3BCC908ull);

namespace Por {
namespace Util {
namespace {

// Stops the walk at the first trait offered, so after ForEach or ForEachNamed it tells whether any
// trait, or any of that name, exists.
class HasTraitProcessor final : public ItemProcessor<const View::Trait> {
 public:
  bool ProcessItem(const View::Trait&) override {
    found_ = true;
    return true;
  }
  bool Found() const { return found_; }

 private:
  bool found_ = false;
};

class HasTraitWithValueProcessor final : public ItemProcessor<const View::Trait> {
 public:
  explicit HasTraitWithValueProcessor(const View::Unit& value) : value_(value) {}
  // Returns true on the first trait whose value compares equal, which ends the walk with found_
  // set. A non-matching trait leaves found_ false and the walk goes on.
  bool ProcessItem(const View::Trait& trait) override {
    found_ = CompareUnits(trait.GetValue(), value_) == 0;
    return found_;
  }
  bool Found() const { return found_; }

 private:
  const View::Unit& value_;
  bool found_ = false;
};

class UniqueTraitProcessor final : public ItemProcessor<const View::Trait> {
 public:
  explicit UniqueTraitProcessor(const Name& name) : name_(name) {}
  // Returning false keeps the walk going after the first match, so a second trait of the same name
  // is seen, and that throws kTraitNotUnique.
  bool ProcessItem(const View::Trait& trait) override {
    if (value_ != nullptr) {
      throw ModuleError(::Por::Detail::MakeNamedError(ErrorCode::kTraitNotUnique, Msg::kPorTraitNotUnique,
                                               name_.c_str(), VMFS_AT_FN("Process", __LINE__)));
    }
    value_ = &trait.GetValue();
    return false;
  }
  const View::Unit* Value() const { return value_; }

 private:
  const Name& name_;
  const View::Unit* value_ = nullptr;
};

/// Counts with its own list of properties still to be entered, so any depth
/// is counted in constant native stack.
class PropertyCounter final : public View::NullVisitor {
 public:
  using View::NullVisitor::Visit;
  void Visit(const View::CompositeValue& value) override { value.ForEach(collect_); }

  // The unit passed in is not itself counted. Each property popped adds one, then its unit is
  // visited so that its own properties join the list. For {a: {b: 1}}, the root pushes a; popping
  // a counts 1 and pushes b; popping b counts 2; the scalar adds nothing, giving 2.
  std::uint64_t Count(const View::Unit& unit) {
    unit.Accept(*this);
    while (!pending_.empty()) {
      // The pointer was pushed by the StackCollector typed on View::Property, so this cast
      // restores its type.
      const auto& property = *static_cast<const View::Property*>(pending_.back());
      pending_.pop_back();
      ++count_;
      property.GetUnit().Accept(*this);
    }
    return count_;
  }

 private:
  std::vector<const void*> pending_;
  ::Por::Detail::StackCollector<View::Property> collect_{pending_};
  std::uint64_t count_ = 0;
};

class DeletePropertyByName final : public Construction::CompositeVisitor {
 public:
  explicit DeletePropertyByName(const Name& name) : name_(name) {}
  using Construction::CompositeVisitor::Visit;
  void Visit(Construction::CompositeValue& value) override { value.Remove(name_); }

 private:
  const Name& name_;
};

class AddPropertyVisitor final : public Construction::CompositeVisitor {
 public:
  explicit AddPropertyVisitor(std::unique_ptr<Construction::Property> property)
      : property_(std::move(property)) {}
  using Construction::CompositeVisitor::Visit;
  // The held property is moved out on the first composite visited, so after one visit the visitor
  // holds nothing.
  void Visit(Construction::CompositeValue& value) override { value.Add(std::move(property_)); }

 private:
  std::unique_ptr<Construction::Property> property_;
};

/// Finds the unit of a named property; the unit must be a composite.
class PropertyUnitFinder final : public View::CompositeVisitor,
                                 public ItemProcessor<const View::Property> {
 public:
  explicit PropertyUnitFinder(const Name& name) : name_(name) {}
  using View::CompositeVisitor::Visit;
  void Visit(const View::CompositeValue& value) override { value.Find(name_, *this); }
  // Returning true takes the first property that Find offers and stops there.
  bool ProcessItem(const View::Property& property) override {
    unit_ = &property.GetUnit();
    return true;
  }
  const View::Unit* Unit() const { return unit_; }

 private:
  const Name& name_;
  const View::Unit* unit_ = nullptr;
};

class ConstructionPropertyUnitFinder final : public Construction::CompositeVisitor,
                                             public ItemProcessor<Construction::Property> {
 public:
  explicit ConstructionPropertyUnitFinder(const Name& name) : name_(name) {}
  using Construction::CompositeVisitor::Visit;
  void Visit(Construction::CompositeValue& value) override { value.Find(name_, *this); }
  bool ProcessItem(Construction::Property& property) override {
    unit_ = &property.GetUnit();
    return true;
  }
  Construction::Unit* Unit() const { return unit_; }

 private:
  const Name& name_;
  Construction::Unit* unit_ = nullptr;
};

class HasTraitAnywhere final : public View::BaseUnitExplorer {
 public:
  explicit HasTraitAnywhere(const Name& name) : name_(name) {}

 protected:
  bool OnUnit(const View::Unit& unit) override { return HasTrait(unit, name_); }

 private:
  const Name& name_;
};

class HasTraitWithValueAnywhere final : public View::BaseUnitExplorer {
 public:
  HasTraitWithValueAnywhere(const Name& name, const View::Unit& value) : name_(name), value_(value) {}

 protected:
  bool OnUnit(const View::Unit& unit) override { return HasTraitWithValue(unit, name_, value_); }

 private:
  const Name& name_;
  const View::Unit& value_;
};

class TraitRemover final : public Construction::BaseUnitExplorer {
 public:
  explicit TraitRemover(const Name& name) : name_(name) {}
  std::uint64_t Removed() const { return removed_; }

 protected:
  // Adds up the count each unit's Remove reports and returns false for every unit, where the
  // finders above return true on a match.
  bool OnUnit(Construction::Unit& unit) override {
    removed_ += unit.GetTraits().Remove(name_);
    return false;
  }

 private:
  const Name& name_;
  std::uint64_t removed_ = 0;
};

void CompositeTypeCheck(const View::Unit& unit) {
  // A unit of any other kind throws a type mismatch that names the expected composite kind and the
  // kind found.
  const std::uint32_t kind = GetValueTypeIndex(unit);
  if (kind != kCompositeType) ::Por::Detail::ThrowTypeMismatch(kCompositeType, kind);
}

}  // namespace

void AddTrait(Construction::Unit& unit, const Name& name, std::unique_ptr<Construction::Unit> value,
              Construction::UnitFactory& factory) {
  // The factory makes the trait. With TraitsHolder, Add then drops it if the unit already holds a
  // trait equal in name and value.
  unit.GetTraits().Add(factory.CreateTrait(name, std::move(value)));
}

void AddNilTrait(Construction::Unit& unit, const Name& name, Construction::UnitFactory& factory) {
  AddTrait(unit, name, factory.CreateNil(), factory);
}

bool HasAnyTrait(const View::Unit& unit) {
  HasTraitProcessor processor;
  unit.GetTraits().ForEach(processor);
  return processor.Found();
}

bool HasTrait(const View::Unit& unit, const Name& name) {
  HasTraitProcessor processor;
  unit.GetTraits().ForEachNamed(name, processor);
  return processor.Found();
}

bool HasTraitWithValue(const View::Unit& unit, const Name& name, const View::Unit& value) {
  HasTraitWithValueProcessor processor(value);
  unit.GetTraits().ForEachNamed(name, processor);
  return processor.Found();
}

const View::Unit& GetUniqueTraitByName(const View::Unit& unit, const Name& name) {
  UniqueTraitProcessor processor(name);
  // A name with no trait leaves Value() null and throws kTraitNotFound; two or more traits of that
  // name throw kTraitNotUnique from inside the walk.
  unit.GetTraits().ForEachNamed(name, processor);
  if (processor.Value() == nullptr) {
    throw ModuleError(::Por::Detail::MakeNamedError(ErrorCode::kTraitNotFound, Msg::kPorTraitNotFound,
                                             name.c_str(),
                                             VMFS_AT_FN("GetUniqueTraitByName", __LINE__)));
  }
  return *processor.Value();
}

bool HasTraitAnywhere(const View::Unit& unit, const Name& name) {
  // The function of the same name hides the class name here, so the elaborated class keyword is
  // needed to name the explorer.
  class HasTraitAnywhere explorer(name);
  return explorer.Explore(unit);
}

bool HasTraitWithValueAnywhere(const View::Unit& unit, const Name& name, const View::Unit& value) {
  class HasTraitWithValueAnywhere explorer(name, value);
  return explorer.Explore(unit);
}

std::uint64_t RemoveTraitsEverywhere(Construction::Unit& unit, const Name& name) {
  TraitRemover remover(name);
  remover.Explore(unit);
  return remover.Removed();
}

void AddProperty(Construction::Unit& composite, const Name& name,
                 std::unique_ptr<Construction::Unit> unit, Construction::UnitFactory& factory) {
  // The kind is checked before the property is made, so a refusal leaves
  // the caller's tree as it was.
  CompositeTypeCheck(composite);
  AddPropertyVisitor visitor(factory.CreateProperty(name, std::move(unit)));
  // The cast selects the Accept overload for a Construction::UnitBuilder, the base through which
  // this visitor is offered.
  composite.Accept(static_cast<Construction::UnitBuilder&>(visitor));
}

void AddPropertyCopy(Construction::Unit& composite, const Name& name, const View::Unit& unit,
                     Construction::UnitFactory& factory) {
  // Checking before CopyUnit means no copy is made for a non-composite; AddProperty then checks
  // once more.
  CompositeTypeCheck(composite);
  AddProperty(composite, name, CopyUnit(unit, factory), factory);
}

void DeleteProperty(Construction::Unit& composite, const Name& name) {
  DeletePropertyByName visitor(name);
  // No kind check is made here, and only the composite overload of Visit is overridden by this
  // visitor.
  composite.Accept(static_cast<Construction::UnitBuilder&>(visitor));
}

std::uint64_t CountProperties(const View::Unit& unit) {
  // A temporary counter is used, so its pending list and count start fresh on each call.
  return PropertyCounter().Count(unit);
}

namespace Detail {
void ThrowPropertyNotFound(const Name& name) {
  throw ModuleError(::Por::Detail::MakeNamedError(ErrorCode::kPropertyNotFound,
                                                  Msg::kPorPropertyNotFound, name.c_str(),
                                                  VMFS_AT_FN("CheckPropertyValidity", __LINE__)));
}
}  // namespace Detail

const View::Unit* FindPropertyUnit(const View::Unit& composite, const Name& name) {
  PropertyUnitFinder finder(name);
  // The pointer stays null unless a composite's Find offers a property of that name.
  composite.Accept(finder);
  return finder.Unit();
}

Construction::Unit* FindPropertyUnit(Construction::Unit& composite, const Name& name) {
  ConstructionPropertyUnitFinder finder(name);
  composite.Accept(static_cast<Construction::UnitBuilder&>(finder));
  return finder.Unit();
}

const View::Unit& GetPropertyUnit(const View::Unit& composite, const Name& name) {
  // The found pointer passes through CheckPropertyValidity, together with the name, before it is
  // dereferenced.
  return *CheckPropertyValidity(FindPropertyUnit(composite, name), name);
}

Construction::Unit& GetPropertyUnit(Construction::Unit& composite, const Name& name) {
  return *CheckPropertyValidity(FindPropertyUnit(composite, name), name);
}

}  // namespace Util
}  // namespace Por
