#include "por/copy_unit.h"

#include "por/array_value.h"
#include "por/composite_value.h"
#include "por/traits.h"
#include "por/unit_visitor.h"
#include "por/visitors.h"

namespace Por {
namespace Util {
namespace {

/// Copies each element of a source array onto the end of the copy.
class ArrayElementsCopier final : public ItemProcessor<const View::Unit> {
 public:
  ArrayElementsCopier(Construction::ArrayValue& target, Construction::UnitFactory& factory)
      : target_(target), factory_(factory) {}
  bool ProcessItem(const View::Unit& unit) override {
    target_.PushBack(CopyUnit(unit, factory_));
    return false;
  }

 private:
  Construction::ArrayValue& target_;
  Construction::UnitFactory& factory_;
};

/// Copies each property of a source composite under the same name.
class PropertiesCopier final : public ItemProcessor<const View::Property> {
 public:
  PropertiesCopier(Construction::CompositeValue& target, Construction::UnitFactory& factory)
      : target_(target), factory_(factory) {}
  bool ProcessItem(const View::Property& property) override {
    target_.Add(factory_.CreateProperty(property.GetName(), CopyUnit(property.GetUnit(), factory_)));
    return false;
  }

 private:
  Construction::CompositeValue& target_;
  Construction::UnitFactory& factory_;
};

class TraitsCopier final : public ItemProcessor<const View::Trait> {
 public:
  TraitsCopier(Construction::Traits& target, Construction::UnitFactory& factory)
      : target_(target), factory_(factory) {}
  bool ProcessItem(const View::Trait& trait) override {
    target_.Add(factory_.CreateTrait(trait.GetName(), CopyUnit(trait.GetValue(), factory_)));
    return false;
  }

 private:
  Construction::Traits& target_;
  Construction::UnitFactory& factory_;
};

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

/// Makes the copy of the visited value with the factory.
class UnitCopier final : public View::UnitReader {
 public:
  explicit UnitCopier(Construction::UnitFactory& factory) : factory_(factory) {}

  void Visit(const View::NilValue&) override { copy_ = factory_.CreateNil(); }
  void Visit(const View::ScalarValue<bool>& v) override { copy_ = factory_.CreateBoolean(v.GetValue()); }
  void Visit(const View::ScalarValue<unsigned char>& v) override {
    copy_ = factory_.CreateByte(v.GetValue());
  }
  void Visit(const View::ScalarValue<signed char>& v) override {
    copy_ = factory_.CreateSByte(v.GetValue());
  }
  void Visit(const View::ScalarValue<unsigned short>& v) override {
    copy_ = factory_.CreateWord(v.GetValue());
  }
  void Visit(const View::ScalarValue<short>& v) override { copy_ = factory_.CreateSWord(v.GetValue()); }
  void Visit(const View::ScalarValue<unsigned int>& v) override {
    copy_ = factory_.CreateDWord(v.GetValue());
  }
  void Visit(const View::ScalarValue<int>& v) override { copy_ = factory_.CreateSDWord(v.GetValue()); }
  void Visit(const View::ScalarValue<unsigned long long>& v) override {
    copy_ = factory_.CreateQWord(v.GetValue());
  }
  void Visit(const View::ScalarValue<long long>& v) override {
    copy_ = factory_.CreateSQWord(v.GetValue());
  }
  void Visit(const View::ScalarValue<double>& v) override { copy_ = factory_.CreateDouble(v.GetValue()); }
  void Visit(const View::ComplexValue<Blob>& v) override { copy_ = factory_.CreateBlob(v.GetValue()); }
  void Visit(const View::ComplexValue<Guid>& v) override { copy_ = factory_.CreateGuid(v.GetValue()); }
  void Visit(const View::ComplexValue<std::u16string>& v) override {
    copy_ = factory_.CreateString(v.GetValue());
  }
  void Visit(const View::ComplexValue<Common::Error>& v) override {
    copy_ = factory_.CreateError(v.GetValue());
  }
  void Visit(const View::ArrayValue& source) override {
    copy_ = factory_.CreateArray();
    ArrayElementsCopier copier(ArrayCatcher().Of(*copy_), factory_);
    source.ForEach(copier);
  }
  void Visit(const View::CompositeValue& source) override {
    copy_ = factory_.CreateComposite();
    PropertiesCopier copier(CompositeCatcher().Of(*copy_), factory_);
    source.ForEach(copier);
  }

  std::unique_ptr<Construction::Unit> Take() { return std::move(copy_); }

 private:
  Construction::UnitFactory& factory_;
  std::unique_ptr<Construction::Unit> copy_;
};

}  // namespace

std::unique_ptr<Construction::Unit> CopyUnit(const View::Unit& source, Construction::UnitFactory& factory) {
  UnitCopier copier(factory);
  source.Accept(copier);
  std::unique_ptr<Construction::Unit> copy = copier.Take();
  TraitsCopier traits(copy->GetTraits(), factory);
  source.GetTraits().ForEach(traits);
  return copy;
}

}  // namespace Util
}  // namespace Por
