/*
 * Keeps a map from numeric component id to a DynamicCaster it does not own. It also provides the
 * VFS component, which collects virtual file systems and registers them, in the order they were
 * added, into each VfsRegistry passed to Register.
 */
#include "host/component_registry.h"

#include <cstring>
#include <utility>

namespace Host {

void ComponentRegistry::Add(std::uint32_t id, Common::DynamicCaster* component) {
  if (component == nullptr) {
    components_.erase(id);
  } else {
    components_[id] = component;
  }
}

Common::DynamicCaster* ComponentRegistry::GetComponent(std::uint32_t id) {
  const auto found = components_.find(id);
  return found == components_.end() ? nullptr : found->second;
}

VfsComponent::VfsComponent() = default;

VfsComponent::~VfsComponent() = default;

void VfsComponent::Add(std::shared_ptr<FileManagement::Addon::Vfs> vfs) {
  // A null VFS is dropped, so Register never hands one on; adding the same VFS twice registers it
  // twice.
  if (vfs) vfs_.push_back(std::move(vfs));
}

void* VfsComponent::Cast(const char* typeName) {
  if (typeName == nullptr) return nullptr;
  // Keys are compared as text: the asking module has its own type_info.
  if (std::strcmp(typeName, Common::InterfaceKey<FileManagement::Addon::VfsAccessor>()) == 0) {
    // The cast moves the pointer to the VfsAccessor base subobject, which the caller uses through
    // the interface type.
    return static_cast<FileManagement::Addon::VfsAccessor*>(this);
  }
  return nullptr;
}

void VfsComponent::Register(FileManagement::Addon::VfsRegistry& registry) {
  for (const auto& vfs : vfs_) registry.RegisterVfs(vfs);
}

}  // namespace Host
