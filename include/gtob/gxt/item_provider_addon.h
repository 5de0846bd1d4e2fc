#pragma once
// The add-on interface through which the host obtains the module's item
// provider. The add-on keeps ownership of the provider it hands out.

#include "common/error.h"
#include "common/non_copyable.h"

namespace Core {
class ComponentRegistry;
}

namespace Gtob {
namespace Gxt {

class ItemProvider;

class ItemProviderAddOn : private Common::NonCopyable {
 public:
  virtual ~ItemProviderAddOn() = default;

  /// Sets `provider` to the add-on's provider, creating it on first use
  /// from the host's components. Never throws; on failure `provider` is not
  /// written.
  virtual Common::Error GetProvider(Core::ComponentRegistry& componentRegistry,
                                    ItemProvider*& provider) = 0;
  /// Destroys the provider; the next GetProvider builds a new one.
  virtual void ReleaseProvider() = 0;
};

}  // namespace Gxt
}  // namespace Gtob
