#pragma once
// GctFileItemProvider::FileItemProviderAddonBase: the base of add-ons whose
// provider is a FileItemProvider. A new provider is registered with the
// host's VFS accessor (component 422), which puts the host's virtual file
// systems into it, before the host gets it.

#include <cstdint>
#include <memory>
#include <string>

#include "item_provider/file_item_provider.h"
#include "vmfs/item_provider_addon_base.h"

namespace GctFileItemProvider {

class FileItemProviderAddonBase : public Gtob::Gxt::ItemProviderAddOnBase {
 public:
  /// The host's VFS accessor.
  static constexpr std::uint32_t kVfsAccessorComponentId = 422;

  using Gtob::Gxt::ItemProviderAddOnBase::ItemProviderAddOnBase;

 protected:
  /// CreateFileItemProvider, then the provider's registry handed to
  /// component 422. Without that component (or when it is not a VFS
  /// accessor) the provider is dropped and the registry's error thrown.
  std::unique_ptr<Gtob::Gxt::ItemProvider> CreateProvider(
      Core::ComponentRegistry& componentRegistry) override;

  virtual std::unique_ptr<FileItemProvider> CreateFileItemProvider(
      Core::ComponentRegistry& componentRegistry) = 0;
};

}  // namespace GctFileItemProvider
