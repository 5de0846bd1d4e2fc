#pragma once
// A deferred action that runs when the host calls LoadAddons, before the
// module registers its own add-ons.

namespace Core {

class AddonRegistrar;

class AddonLoadingTrigger {
 public:
  virtual ~AddonLoadingTrigger() = default;
  virtual void OnLoadAddons(AddonRegistrar& registrar) = 0;
};

}  // namespace Core
