/*
 * Builds the provider through the derived class's factory, then hands it, as a VFS registry, to
 * the host's VFS accessor before returning it.
 */
#include "vmfs/file_item_provider_addon_base.h"

#include "file_management/vfs_registry.h"
#include "vmfs/components.h"

namespace GctFileItemProvider {

std::unique_ptr<Gtob::Gxt::ItemProvider> FileItemProviderAddonBase::CreateProvider(
    Core::ComponentRegistry& componentRegistry) {
  std::unique_ptr<FileItemProvider> provider = CreateFileItemProvider(componentRegistry);
  // If this lookup throws, the unique_ptr destroys the new provider.
  auto& accessor = Vmfs::QueryComponent<FileManagement::Addon::VfsAccessor>(
      componentRegistry, kVfsAccessorComponentId);
  accessor.Register(static_cast<FileManagement::Addon::VfsRegistry&>(*provider));
  return provider;
}

}  // namespace GctFileItemProvider
