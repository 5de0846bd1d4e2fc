#pragma once
// A property of a composite: a name and the unit it owns (never null).

#include "por/name.h"
#include "common/non_copyable.h"
#include "por/unit.h"

namespace Por {
namespace View {
class Property : private Common::NonCopyable {
 public:
  virtual ~Property() = default;
  virtual const Name& GetName() const = 0;
  virtual const Unit& GetUnit() const = 0;
};
}  // namespace View

namespace Modification {
class Property : public View::Property {
 public:
  using View::Property::GetUnit;
  virtual Unit& GetUnit() = 0;
};
}  // namespace Modification

namespace Construction {
class Property : public Modification::Property {
 public:
  using Modification::Property::GetUnit;
  Unit& GetUnit() override = 0;
};
}  // namespace Construction
}  // namespace Por
