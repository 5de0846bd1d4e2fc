#pragma once
// The reference host's component registry and the components it offers to
// add-ons (ItemProviderAddOn::GetProvider and the like):
//   422  VfsComponent: the VFS accessor; registers the host's virtual file
//        systems into every provider registry handed to it;
//   627  access management (host/access_management.h).
// Components answer Cast by the mangled name of the interface pointer type,
// as add-ons do. Use from the host thread that sets up the add-ons.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/dynamic_caster_impl.h"
#include "core/component_registry.h"
#include "file_management/vfs.h"
#include "file_management/vfs_registry.h"
#include "host_api.h"

namespace Host {

inline constexpr std::uint32_t kVfsAccessorComponentId = 422;
inline constexpr std::uint32_t kAccessManagementComponentId = 627;

class VMFS_HOST_API ComponentRegistry final : public Core::ComponentRegistry {
 public:
  /// Offers `component` (not owned; it must outlive the registry's use)
  /// under `id`, replacing an earlier one; null removes it.
  void Add(std::uint32_t id, Common::DynamicCaster* component);
  Common::DynamicCaster* GetComponent(std::uint32_t id) override;

 private:
  std::map<std::uint32_t, Common::DynamicCaster*> components_;
};

/// Component 422: answers "PN14FileManagement5Addon11VfsAccessorE".
class VMFS_HOST_API VfsComponent final : public virtual Common::DynamicCaster,
                                         public FileManagement::Addon::VfsAccessor {
 public:
  VfsComponent();
  ~VfsComponent() override;

  /// Adds a virtual file system for the registries handed over later.
  void Add(std::shared_ptr<FileManagement::Addon::Vfs> vfs);

  void* Cast(const char* typeName) override;
  void Register(FileManagement::Addon::VfsRegistry& registry) override;

 private:
  std::vector<std::shared_ptr<FileManagement::Addon::Vfs>> vfs_;
};

}  // namespace Host
