#pragma once
// Factories of the module's add-ons, in registration order.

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
