#pragma once
// The host's component registry, handed to the add-ons that need host
// components (e.g. ItemProviderAddOn::GetProvider).

#include <cstdint>

namespace Common {
class DynamicCaster;
}

namespace Core {

class ComponentRegistry {
 public:
  virtual ~ComponentRegistry() = default;

  /// The component with `id` (e.g. 422 VFS accessor, 627 access
  /// management), queried with Cast; null when the host has none.
  virtual Common::DynamicCaster* GetComponent(std::uint32_t id) = 0;
};

}  // namespace Core
