// The item-provider add-on "VmfsItemProvider": assembles the VMFS item
// provider from the host's services and components.

#include <memory>
#include <vector>

#include "access_management/credentials_resolver_manager.h"
#include "access_management/profile_vault.h"
#include "access_management/profile_view.h"
#include "addons/module_addons.h"
#include "async/service.h"
#include "gtob/gxt/item_key.h"
#include "host_api.h"
#include "runtime/catalogue.h"
#include "runtime/component_errors.h"
#include "runtime/error_source.h"
#include "vmfs/components.h"
#include "vmfs/composite_item_attribute_builder.h"
#include "vmfs/file_item_provider_addon_base.h"
#include "vmfs/vmfs_attribute_builder.h"
#include "vmfs/vmfs_item_provider.h"
#include "vmfs/vmfs_resolve_strategy.h"

VMFS_ERROR_SOURCE("managers/gtob/providers/vmfs/vmfs_item_provider_addon", 0x9E3779B97F4A7C15ull);

namespace {

using GctFileItemProvider::FileItemProvider;

// The host's access management.
constexpr std::uint32_t kAccessManagementComponentId = 627;
// The known component whose name says what is missing when the host hands
// out no unit factory.
constexpr std::uint32_t kUnitFactoryProviderComponentId = 298;

// The prefix handed to the resolve strategy; the strategy maps the root key, whose id is empty,
// back to exactly this path.
constexpr const char16_t* kVmfsRootPath = u"zvfs:/vmfile";

// Asks the host on every call, and throws rather than ever returning a reference to null.
Por::Construction::UnitFactory& PorViewUnitFactory() {
  Por::Construction::UnitFactory* factory = nullptr;
  GetPorViewUnitFactory(&factory);
  if (factory == nullptr) throw Common::MakeNotFoundError(kUnitFactoryProviderComponentId);
  return *factory;
}

// Like the factory lookup, but the missing service is reported as component-not-found with its own
// message.
Async::Service& AsyncService() {
  Async::Service* service = nullptr;
  GetAsyncService(&service);
  if (service == nullptr) {
    throw Common::Error(Common::kComponentNotFoundCode,
                        Common::Message(Msg::kAsyncServiceNotAvailable), VMFS_HERE);
  }
  return *service;
}

class VmfsItemProviderAddon final : public GctFileItemProvider::FileItemProviderAddonBase {
 public:
  VmfsItemProviderAddon() : FileItemProviderAddonBase("VmfsItemProvider", 1) {}

 protected:
  // Each lookup below throws when its component is missing, so either all of them succeed and a
  // provider is built, or nothing is returned.
  std::unique_ptr<FileItemProvider> CreateFileItemProvider(
      Core::ComponentRegistry& componentRegistry) override {
    // A single root: an empty id with the machine type, which the strategy turns into the bare
    // root path.
    const std::vector<Gtob::Gxt::ItemKey> rootKeys = {
        Gtob::Gxt::ItemKey(std::u16string(), GctFileItemProvider::kVmfsMachineItemType)};
    Por::Construction::UnitFactory& factory = PorViewUnitFactory();
    // The resolver, the vault and the view are three interfaces that are all queried from the same
    // access-management component.
    auto& resolver = Vmfs::QueryComponent<AccessManagement::CredentialsResolverManager>(
        componentRegistry, kAccessManagementComponentId);
    std::shared_ptr<Gtob::Gct::ItemAttributeBuilder> builder =
        CreateAttributeBuilder(componentRegistry);
    // The strategy gets the same factory and builder that the provider will use, and the provider
    // takes ownership of it below.
    auto strategy = std::make_shared<GctFileItemProvider::VmfsResolveStrategy>(
        factory, rootKeys, kVmfsRootPath, builder);
    auto& vault = Vmfs::QueryComponent<AccessManagement::ProfileVault>(
        componentRegistry, kAccessManagementComponentId);
    auto& view = Vmfs::QueryComponent<AccessManagement::ProfileView>(
        componentRegistry, kAccessManagementComponentId);
    // The async service is only looked up here, so when it is missing, the strategy and the other
    // parts already made are thrown away.
    return std::make_unique<GctFileItemProvider::VmfsItemProvider>(
        AsyncService(), factory, std::move(strategy), resolver,
        Vmfs::ProfileAccess(&vault, &view));
  }

  // Virtual so that a subclass can add builders of its own. This version ignores the registry and
  // fetches the unit factory from the host again.
  virtual std::shared_ptr<Gtob::Gct::ItemAttributeBuilder> CreateAttributeBuilder(
      Core::ComponentRegistry& /*componentRegistry*/) {
    auto composite = std::make_shared<Gtob::Gct::CompositeItemAttributeBuilder>();
    // The VMFS builder keeps a reference to this factory, which has to outlive the builder.
    composite->Add(Vmfs::MakeVmfsAttributeBuilder(PorViewUnitFactory()));
    return composite;
  }
};

}  // namespace

namespace Gtob {
namespace Gxt {

// Each call returns a new add-on with no provider yet; that provider is only made by the add-on's
// first GetProvider.
std::unique_ptr<Core::Addon> CreateVmfsItemProviderAddon() {
  return std::make_unique<VmfsItemProviderAddon>();
}

}  // namespace Gxt
}  // namespace Gtob
