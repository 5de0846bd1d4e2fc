#pragma once
// Por::PropertyHolder: a name and the unit it owns (never null).

#include <memory>

#include "por/name.h"
#include "por/property.h"

namespace Por {

class PropertyHolder final : public Construction::Property {
 public:
  /// Refuses a null unit with "POR: Null units are forbidden.".
  PropertyHolder(const Name& name, std::unique_ptr<Construction::Unit> unit);
  ~PropertyHolder() override;

  const Name& GetName() const override { return name_; }
  const View::Unit& GetUnit() const override { return *unit_; }
  Construction::Unit& GetUnit() override { return *unit_; }

 private:
  Name name_;
  std::unique_ptr<Construction::Unit> unit_;
};

}  // namespace Por
