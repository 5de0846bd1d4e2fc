/*
 * Add keeps non-null builders in a list, and Build passes the same unit to each of them in the
 * order they were added.
 */
#include "vmfs/composite_item_attribute_builder.h"

#include <utility>

namespace Gtob {
namespace Gct {

void CompositeItemAttributeBuilder::Add(std::shared_ptr<ItemAttributeBuilder> builder) {
  if (builder) builders.push_back(std::move(builder));
}

void CompositeItemAttributeBuilder::Build(Por::Construction::Unit& unit) {
  for (const std::shared_ptr<ItemAttributeBuilder>& builder : builders) builder->Build(unit);
}

}  // namespace Gct
}  // namespace Gtob
