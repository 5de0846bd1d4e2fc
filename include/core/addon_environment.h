#pragma once
// What the host hands to Addon::Initialize.

#include <cstdint>

namespace Core {

class AddonLoaderProvider;

struct AddonEnvironment {
  /// The host's loader provider; the module keeps the pointer, never frees it.
  AddonLoaderProvider* provider = nullptr;
  /// The module's trace threshold from now on.
  std::int32_t traceLevel = 2;
};

}  // namespace Core
