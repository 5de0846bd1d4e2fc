#pragma once
// Por::TraitHolder: a name and its value unit (never null); immutable.

#include <memory>

#include "por/name.h"
#include "por/trait.h"

namespace Por {

class TraitHolder final : public View::Trait {
 public:
  /// Refuses a null value with "POR: Null units are forbidden.".
  TraitHolder(const Name& name, std::unique_ptr<Construction::Unit> value);
  ~TraitHolder() override;

  const Name& GetName() const override { return name_; }
  const View::Unit& GetValue() const override { return *value_; }

 private:
  Name name_;
  std::unique_ptr<Construction::Unit> value_;
};

}  // namespace Por
