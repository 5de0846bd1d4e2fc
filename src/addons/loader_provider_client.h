#pragma once
// The module-global slot of the host's loader provider. Until the host
// installs one (Addon::Initialize), a null provider answers: its loaders
// fail every load with 0xC10001.

#include <cstdint>

namespace Core {

class AddonLoaderProvider;

inline constexpr std::uint32_t kNullAddonLoaderCode = 0xC10001;

/// Installs `provider` as the module's provider. Replacing a different
/// provider that is already installed is a broken invariant: it raises a
/// safe assertion and then replaces it anyway.
void SetGlobalProvider(AddonLoaderProvider* provider);

/// The installed provider, or the null provider while none is.
AddonLoaderProvider& GetGlobalProvider();

/// The module's null provider.
AddonLoaderProvider& GetNullAddonLoaderProvider();

}  // namespace Core
