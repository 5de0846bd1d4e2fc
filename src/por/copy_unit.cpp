#include "por/copy_unit.h"

#include <vector>

#include "por/array_value.h"
#include "por/array_value_holder.h"
#include "por/composite_value.h"
#include "por/composite_value_holder.h"
#include "por/in_memory_unit_factory.h"
#include "por/object.h"
#include "por/property_holder.h"
#include "por/stack_collector.h"
#include "por/trait_holder.h"
#include "por/traits.h"
#include "por/unit_visitor.h"
#include "por/value_holders.h"
#include "por/visitors.h"

namespace Por {
namespace Util {
namespace {

using UnitPtr = std::unique_ptr<Construction::Unit>;

/// The array or composite value of a freshly made unit; any other kind
/// (a factory that made the wrong one) throws the kind mismatch error.
class ArrayCatcher final : public Construction::ArrayVisitor {
 public:
  using Construction::ArrayVisitor::Visit;
  void Visit(Construction::ArrayValue& value) override { value_ = &value; }
  Construction::ArrayValue& Of(Construction::Unit& unit) {
    unit.Accept(static_cast<Construction::UnitBuilder&>(*this));
    return *value_;
  }

 private:
  Construction::ArrayValue* value_ = nullptr;
};

class CompositeCatcher final : public Construction::CompositeVisitor {
 public:
  using Construction::CompositeVisitor::Visit;
  void Visit(Construction::CompositeValue& value) override { value_ = &value; }
  Construction::CompositeValue& Of(Construction::Unit& unit) {
    unit.Accept(static_cast<Construction::UnitBuilder&>(*this));
    return *value_;
  }

 private:
  Construction::CompositeValue* value_ = nullptr;
};

/// Makes the copies with any factory, through its interface.
class FactoryMaker {
 public:
  using Array = Construction::ArrayValue;
  using Composite = Construction::CompositeValue;

  explicit FactoryMaker(Construction::UnitFactory& factory) : factory_(factory) {}

  UnitPtr Nil() { return factory_.CreateNil(); }
  UnitPtr Value(bool v) { return factory_.CreateBoolean(v); }
  UnitPtr Value(unsigned char v) { return factory_.CreateByte(v); }
  UnitPtr Value(signed char v) { return factory_.CreateSByte(v); }
  UnitPtr Value(unsigned short v) { return factory_.CreateWord(v); }
  UnitPtr Value(short v) { return factory_.CreateSWord(v); }
  UnitPtr Value(unsigned int v) { return factory_.CreateDWord(v); }
  UnitPtr Value(int v) { return factory_.CreateSDWord(v); }
  UnitPtr Value(unsigned long long v) { return factory_.CreateQWord(v); }
  UnitPtr Value(long long v) { return factory_.CreateSQWord(v); }
  UnitPtr Value(double v) { return factory_.CreateDouble(v); }
  UnitPtr Value(const Blob& v) { return factory_.CreateBlob(v); }
  UnitPtr Value(const Guid& v) { return factory_.CreateGuid(v); }
  UnitPtr Value(const std::u16string& v) { return factory_.CreateString(v); }
  UnitPtr Value(const Common::Error& v) { return factory_.CreateError(v); }

  UnitPtr MakeArray(std::size_t /*size*/, Array*& items) {
    UnitPtr unit = factory_.CreateArray();
    items = &ArrayCatcher().Of(*unit);
    return unit;
  }
  UnitPtr MakeComposite(std::size_t /*size*/, Composite*& properties) {
    UnitPtr unit = factory_.CreateComposite();
    properties = &CompositeCatcher().Of(*unit);
    return unit;
  }
  std::unique_ptr<Construction::Property> Property(const Name& name, UnitPtr unit) {
    return factory_.CreateProperty(name, std::move(unit));
  }
  std::unique_ptr<View::Trait> Trait(const Name& name, UnitPtr value) {
    return factory_.CreateTrait(name, std::move(value));
  }

 private:
  Construction::UnitFactory& factory_;
};

/// Makes the in-memory factory's units directly from the holders: the
/// containers are known without asking the fresh unit for its kind, their
/// vectors are sized once, and no factory call sits between.
class HolderMaker {
 public:
  using Array = ArrayValueHolder;
  using Composite = CompositeValueHolder;

  UnitPtr Nil() { return std::make_unique<Object<NilValueHolder>>(); }
  template <class T>
  UnitPtr Value(T v) {
    return std::make_unique<Object<ScalarValueHolder<T>>>(v);
  }
  UnitPtr Value(const Blob& v) { return Complex(v); }
  UnitPtr Value(const Guid& v) { return Complex(v); }
  UnitPtr Value(const std::u16string& v) { return Complex(v); }
  UnitPtr Value(const Common::Error& v) { return Complex(v); }

  UnitPtr MakeArray(std::size_t size, Array*& items) {
    auto unit = std::make_unique<Object<ArrayValueHolder>>();
    items = &unit->GetHolder();
    items->Reserve(size);
    return unit;
  }
  UnitPtr MakeComposite(std::size_t size, Composite*& properties) {
    auto unit = std::make_unique<Object<CompositeValueHolder>>();
    properties = &unit->GetHolder();
    properties->Reserve(size);
    return unit;
  }
  std::unique_ptr<Construction::Property> Property(const Name& name, UnitPtr unit) {
    return std::make_unique<PropertyHolder>(name, std::move(unit));
  }
  std::unique_ptr<View::Trait> Trait(const Name& name, UnitPtr value) {
    return std::make_unique<TraitHolder>(name, std::move(value));
  }

 private:
  template <class T>
  static UnitPtr Complex(const T& v) {
    return std::make_unique<Object<ComplexValueHolder<T>>>(v);
  }
};

/// UnitCopier: copies the visited value with the maker, then the source's
/// traits onto the copy. The children of a container are gathered first (on
/// one scratch stack for the whole copy; positions, not pointers, survive its
/// growth), so the copy's vector is sized once.
template <class Maker>
class UnitCopier final : public View::UnitReader {
 public:
  explicit UnitCopier(Maker& maker) : maker_(maker) {}

  UnitPtr Copy(const View::Unit& source) {
    source.Accept(*this);
    UnitPtr copy = std::move(copy_);
    const std::size_t base = stack_.size();
    Por::Detail::StackCollector<View::Trait> collect(stack_);
    source.GetTraits().ForEach(collect);
    if (stack_.size() != base) {
      Construction::Traits& traits = copy->GetTraits();
      for (std::size_t i = base; i < stack_.size(); ++i) {
        const auto& trait = *static_cast<const View::Trait*>(stack_[i]);
        traits.Add(maker_.Trait(trait.GetName(), Copy(trait.GetValue())));
      }
      stack_.resize(base);
    }
    return copy;
  }

  void Visit(const View::NilValue&) override { copy_ = maker_.Nil(); }
  void Visit(const View::ScalarValue<bool>& v) override { copy_ = maker_.Value(v.GetValue()); }
  void Visit(const View::ScalarValue<unsigned char>& v) override { copy_ = maker_.Value(v.GetValue()); }
  void Visit(const View::ScalarValue<signed char>& v) override { copy_ = maker_.Value(v.GetValue()); }
  void Visit(const View::ScalarValue<unsigned short>& v) override { copy_ = maker_.Value(v.GetValue()); }
  void Visit(const View::ScalarValue<short>& v) override { copy_ = maker_.Value(v.GetValue()); }
  void Visit(const View::ScalarValue<unsigned int>& v) override { copy_ = maker_.Value(v.GetValue()); }
  void Visit(const View::ScalarValue<int>& v) override { copy_ = maker_.Value(v.GetValue()); }
  void Visit(const View::ScalarValue<unsigned long long>& v) override {
    copy_ = maker_.Value(v.GetValue());
  }
  void Visit(const View::ScalarValue<long long>& v) override { copy_ = maker_.Value(v.GetValue()); }
  void Visit(const View::ScalarValue<double>& v) override { copy_ = maker_.Value(v.GetValue()); }
  void Visit(const View::ComplexValue<Blob>& v) override { copy_ = maker_.Value(v.GetValue()); }
  void Visit(const View::ComplexValue<Guid>& v) override { copy_ = maker_.Value(v.GetValue()); }
  void Visit(const View::ComplexValue<std::u16string>& v) override { copy_ = maker_.Value(v.GetValue()); }
  void Visit(const View::ComplexValue<Common::Error>& v) override { copy_ = maker_.Value(v.GetValue()); }

  // ArrayElementsCopier: each element in order onto the end of the copy.
  void Visit(const View::ArrayValue& source) override {
    const std::size_t base = stack_.size();
    Por::Detail::StackCollector<View::Unit> collect(stack_);
    source.ForEach(collect);
    typename Maker::Array* items = nullptr;
    UnitPtr copy = maker_.MakeArray(stack_.size() - base, items);
    for (std::size_t i = base; i < stack_.size(); ++i) {
      items->PushBack(Copy(*static_cast<const View::Unit*>(stack_[i])));
    }
    stack_.resize(base);
    copy_ = std::move(copy);
  }

  // Each property under the same name; the source's name order is kept.
  void Visit(const View::CompositeValue& source) override {
    const std::size_t base = stack_.size();
    Por::Detail::StackCollector<View::Property> collect(stack_);
    source.ForEach(collect);
    typename Maker::Composite* properties = nullptr;
    UnitPtr copy = maker_.MakeComposite(stack_.size() - base, properties);
    for (std::size_t i = base; i < stack_.size(); ++i) {
      const auto& property = *static_cast<const View::Property*>(stack_[i]);
      properties->Add(maker_.Property(property.GetName(), Copy(property.GetUnit())));
    }
    stack_.resize(base);
    copy_ = std::move(copy);
  }

 private:
  Maker& maker_;
  UnitPtr copy_;
  std::vector<const void*> stack_;
};

template <class Maker>
UnitPtr CopyWith(Maker maker, const View::Unit& source) {
  return UnitCopier<Maker>(maker).Copy(source);
}

}  // namespace

std::unique_ptr<Construction::Unit> CopyUnit(const View::Unit& source, Construction::UnitFactory& factory) {
  // The in-memory factory is stateless and final: its units can be built
  // straight from the holders it would use.
  if (dynamic_cast<Construction::InMemoryUnitFactory*>(&factory) != nullptr) {
    return CopyWith(HolderMaker(), source);
  }
  return CopyWith(FactoryMaker(factory), source);
}

}  // namespace Util
}  // namespace Por
