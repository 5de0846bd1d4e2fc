#pragma once
// Por::Object<Holder>: a unit. It holds the value holder and then the
// traits; destruction therefore drops the traits first, then the value.

#include <utility>

#include "por/traits_holder.h"
#include "por/unit.h"
#include "por/unit_visitor.h"

namespace Por {

template <class Holder>
class Object final : public Construction::Unit {
 public:
  template <class... Args>
  explicit Object(Args&&... args) : holder_(std::forward<Args>(args)...) {}

  void Accept(View::UnitReader& reader) const override {
    reader.Visit(static_cast<const typename Holder::ViewInterface&>(holder_));
  }
  const View::Traits& GetTraits() const override { return traits_; }
  void Accept(Modification::UnitWriter& writer) override {
    writer.Visit(static_cast<typename Holder::ModificationInterface&>(holder_));
  }
  void Accept(Construction::UnitBuilder& builder) override {
    builder.Visit(static_cast<typename Holder::ConstructionInterface&>(holder_));
  }
  Construction::Traits& GetTraits() override { return traits_; }

  Holder& GetHolder() { return holder_; }
  const Holder& GetHolder() const { return holder_; }
  const TraitsHolder& GetTraitsHolder() const { return traits_; }

 private:
  Holder holder_;
  TraitsHolder traits_;
};

}  // namespace Por
