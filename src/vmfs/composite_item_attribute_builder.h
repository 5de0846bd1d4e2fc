#pragma once
// Gtob::Gct::CompositeItemAttributeBuilder: runs several attribute builders
// as one, in the order they were added. Filled before it is shared; then
// immutable and usable from any thread.

#include <list>
#include <memory>

#include "gtob/gct/item_attribute_builder.h"

namespace Gtob {
namespace Gct {

class CompositeItemAttributeBuilder : public ItemAttributeBuilder {
 public:
  /// Appends `builder`; a null builder is ignored.
  void Add(std::shared_ptr<ItemAttributeBuilder> builder);

  /// Each builder in turn; the first exception stops the rest.
  void Build(Por::Construction::Unit& unit) override;

 private:
  std::list<std::shared_ptr<ItemAttributeBuilder>> builders;
};

}  // namespace Gct
}  // namespace Gtob
