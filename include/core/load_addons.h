#pragma once
// The module's one exported function.

namespace Core {
class AddonRegistrar;
}

extern "C" {

/// Registers the module's add-ons with `registrar`; the host owns them from
/// then on. Called once per load by one host thread.
__attribute__((visibility("default"))) void LoadAddons(Core::AddonRegistrar* registrar);

}  // extern "C"

namespace Core {

using LoadAddonsFunction = void (*)(AddonRegistrar* registrar);
inline constexpr const char* kLoadAddonsSymbol = "LoadAddons";

}  // namespace Core
