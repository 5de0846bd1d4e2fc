#pragma once
// Core::AddonImpl: the implementation base of the module's add-ons. It
// answers Cast from its map and takes the host's environment in Initialize;
// GetName and GetVersion are left to the add-on.

#include "common/dynamic_caster_impl.h"
#include "core/addon.h"

namespace Core {

class AddonImpl : public Addon, public Common::DynamicCasterImpl {
 public:
  /// Installs the host's loader provider as the module's and makes the
  /// host's trace level the module's trace threshold.
  void Initialize(const AddonEnvironment& environment) override;
};

}  // namespace Core
