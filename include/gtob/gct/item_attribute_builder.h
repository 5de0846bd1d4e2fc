#pragma once
// Gtob::Gct::ItemAttributeBuilder: adds a provider's own properties to the
// attribute unit of every item the provider makes. Builders are shared
// (std::shared_ptr), immutable once shared, and run on any worker thread.

#include "common/non_copyable.h"
#include "por/unit.h"

namespace Gtob {
namespace Gct {

class ItemAttributeBuilder : private Common::NonCopyable {
 public:
  virtual ~ItemAttributeBuilder() = default;
  /// Adds properties to `unit`, the composite being filled. Throws
  /// Common::Error on failure.
  virtual void Build(Por::Construction::Unit& unit) = 0;
};

}  // namespace Gct
}  // namespace Gtob
