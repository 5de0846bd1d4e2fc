#include "por/copy_unit.h"

#include <vector>

#include "por/array_value.h"
#include "por/array_value_holder.h"
#include "por/composite_value.h"
#include "por/composite_value_holder.h"
#include "por/exact_type.h"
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
/// traits onto the copy, for every unit of the tree. The walk keeps its own
/// stack of frames, one per container or unit with traits on the way down,
/// so any depth copies in constant native stack. The items of a frame (the
/// elements or properties, then the traits) are gathered first onto one
/// scratch stack for the whole copy (positions, not pointers, survive its
/// growth), so each copy's vector is sized once.
template <class Maker>
class UnitCopier final : public View::UnitReader {
 public:
  explicit UnitCopier(Maker& maker) : maker_(maker) {}

  UnitPtr Copy(const View::Unit& root) {
    UnitPtr copy;
    if (!Begin(root, Link::kRoot, nullptr, copy)) return copy;
    for (;;) {
      Frame& top = frames_.back();
      if (top.next != top.end) {
        const void* item = stack_[top.next++];
        const Link link = top.traits ? Link::kTrait
                          : top.composite != nullptr ? Link::kProperty
                                                     : Link::kElement;
        const View::Unit& child =
            link == Link::kTrait      ? static_cast<const View::Trait*>(item)->GetValue()
            : link == Link::kProperty ? static_cast<const View::Property*>(item)->GetUnit()
                                      : *static_cast<const View::Unit*>(item);
        UnitPtr done;
        if (!Begin(child, link, item, done)) Attach(frames_.back(), link, item, std::move(done));
        continue;
      }
      if (!top.traits) {
        // Elements or properties done: the traits come next.
        stack_.resize(top.base);
        top.traits = true;
        CollectTraits(*top.source);
        top.next = top.base;
        top.end = stack_.size();
        continue;
      }
      stack_.resize(top.base);
      copy = std::move(top.copy);
      const Link link = top.link;
      const void* item = top.item;
      frames_.pop_back();
      if (frames_.empty()) return copy;
      Attach(frames_.back(), link, item, std::move(copy));
    }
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

  // ArrayElementsCopier: the elements are gathered here and copied in
  // order onto the end of the copy by the walk.
  void Visit(const View::ArrayValue& source) override {
    const std::size_t base = stack_.size();
    Por::Detail::StackCollector<View::Unit> collect(stack_);
    source.ForEach(collect);
    copy_ = maker_.MakeArray(stack_.size() - base, array_);
  }

  // Each property under the same name; the source's name order is kept.
  void Visit(const View::CompositeValue& source) override {
    const std::size_t base = stack_.size();
    Por::Detail::StackCollector<View::Property> collect(stack_);
    source.ForEach(collect);
    copy_ = maker_.MakeComposite(stack_.size() - base, composite_);
  }

 private:
  /// Where a finished copy goes: the result, or the element, property or
  /// trait of its parent's copy that `item` of the source stands for.
  enum class Link : unsigned char { kRoot, kElement, kProperty, kTrait };

  struct Frame {
    const View::Unit* source;
    UnitPtr copy;
    typename Maker::Array* array;
    typename Maker::Composite* composite;
    const void* item;
    Link link;
    bool traits;  // walking the traits (the value's items are done)
    std::size_t base, next, end;  // the items on the scratch stack
  };

  void CollectTraits(const View::Unit& source) {
    const View::Traits& traits = source.GetTraits();
    // Most units have none; this library's own traits say so without a walk.
    if (Por::Detail::IsExactly<TraitsHolder>(traits) &&
        static_cast<const TraitsHolder&>(traits).IsEmpty()) {
      return;
    }
    Por::Detail::StackCollector<View::Trait> collect(stack_);
    traits.ForEach(collect);
  }

  /// Copies the value of `source`. A unit with nothing below it (no items,
  /// no traits) is finished at once into `done` (false); otherwise a frame
  /// is pushed (true).
  bool Begin(const View::Unit& source, Link link, const void* item, UnitPtr& done) {
    const std::size_t base = stack_.size();
    array_ = nullptr;
    composite_ = nullptr;
    source.Accept(*this);
    bool traits = false;
    if (stack_.size() == base) {
      CollectTraits(source);
      if (stack_.size() == base) {
        done = std::move(copy_);
        return false;
      }
      traits = true;
    }
    if (frames_.capacity() == 0) frames_.reserve(kInitialFrames);
    frames_.push_back(Frame{&source, std::move(copy_), array_, composite_, item, link, traits, base, base,
                            stack_.size()});
    return true;
  }

  void Attach(Frame& parent, Link link, const void* item, UnitPtr copy) {
    switch (link) {
      case Link::kElement: parent.array->PushBack(std::move(copy)); break;
      case Link::kProperty: {
        const auto& property = *static_cast<const View::Property*>(item);
        parent.composite->Add(maker_.Property(property.GetName(), std::move(copy)));
        break;
      }
      case Link::kTrait: {
        const auto& trait = *static_cast<const View::Trait*>(item);
        parent.copy->GetTraits().Add(maker_.Trait(trait.GetName(), std::move(copy)));
        break;
      }
      case Link::kRoot: break;
    }
  }

  static constexpr std::size_t kInitialFrames = 16;

  Maker& maker_;
  UnitPtr copy_;
  typename Maker::Array* array_ = nullptr;
  typename Maker::Composite* composite_ = nullptr;
  std::vector<Frame> frames_;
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
