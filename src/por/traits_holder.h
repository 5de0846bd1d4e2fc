#pragma once
// Por::TraitsHolder: the traits of a unit, sorted by (name, value). The
// vector is made on the first addition, so a unit without traits holds a
// null pointer only.

#include <memory>
#include <vector>

#include "por/traits.h"

namespace Por {

class TraitsHolder final : public Construction::Traits {
 public:
  void ForEach(ItemProcessor<const View::Trait>& processor) const override;
  void ForEachNamed(const Name& name, ItemProcessor<const View::Trait>& processor) const override;
  void Add(std::unique_ptr<View::Trait> trait) override;
  std::uint64_t Remove(const Name& name) override;

  /// Whether there are no traits, without a walk.
  bool IsEmpty() const { return !traits_ || traits_->empty(); }

 private:
  using TraitVector = std::vector<std::unique_ptr<View::Trait>>;
  std::unique_ptr<TraitVector> traits_;
};

}  // namespace Por
