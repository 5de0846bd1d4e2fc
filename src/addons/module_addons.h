#pragma once
// The module's add-ons, in registration order. The item-provider add-on
// lives with the VMFS provider (vmfs_vmfs), the protection add-ons with
// their protector (vmfs_protection).

#include <memory>

namespace Core {
class Addon;
}

namespace Gtob {
namespace Gxt {

/// The item-provider add-on "VmfsItemProvider", version 1.
std::unique_ptr<Core::Addon> CreateVmfsItemProviderAddon();

}  // namespace Gxt
}  // namespace Gtob
