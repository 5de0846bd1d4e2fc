#pragma once
// The add-on as the host sees it. The host owns add-ons (it receives them
// from LoadAddons), asks them for interfaces with Cast and hands them their
// environment with Initialize; order of the two does not matter.

#include <cstdint>
#include <string>

#include "common/dynamic_caster.h"

namespace Core {

struct AddonEnvironment;

class Addon : public virtual Common::DynamicCaster {
 public:
  ~Addon() override = default;

  // Cast(typeName) comes from Common::DynamicCaster.

  /// The registration name.
  virtual std::string GetName() const = 0;
  virtual std::uint32_t GetVersion() const = 0;
  virtual void Initialize(const AddonEnvironment& environment) = 0;
};

}  // namespace Core
