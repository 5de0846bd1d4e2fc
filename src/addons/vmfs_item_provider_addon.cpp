// The item-provider add-on "VmfsItemProvider". Its provider is not
// available yet: GetProvider reports so.

#include <memory>

#include "addons/addon_impl_base.h"
#include "addons/module_addons.h"
#include "addons/not_available.h"
#include "gtob/gxt/item_provider_addon.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("managers/gtob/gxt/common/item_provider_addon", 0xA54FF53A5F1D36F1ull);

namespace Gtob {
namespace Gxt {
namespace {

class VmfsItemProviderAddon final
    : public Core::AddOnImplBase<ItemProviderAddOn, Core::Detail::EmptyBase> {
 public:
  VmfsItemProviderAddon() {
    name = "VmfsItemProvider";
    version = 1;
  }

  Common::Error GetProvider(Core::ComponentRegistry&, ItemProvider*&) override {
    return Core::MakeNotAvailableYetError("GetProvider", VMFS_HERE);
  }

  void ReleaseProvider() override {}
};

}  // namespace

std::unique_ptr<Core::Addon> CreateVmfsItemProviderAddon() {
  return std::make_unique<VmfsItemProviderAddon>();
}

}  // namespace Gxt
}  // namespace Gtob
