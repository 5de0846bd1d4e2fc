#pragma once
// The host's resource library: per-module resource files (the message
// catalogue images of each language) and language-switch events.

#include <cstdint>
#include <vector>

#define VMFS_RESOURCE_API __attribute__((visibility("default")))

namespace ResourceApi {

/// An open resource module; opaque to the caller.
struct Module;

/// Called with the subscriber's cookie once at subscription (on the
/// subscribing thread) and again after every language switch.
using LanguageCallback = void (*)(void* cookie);
using SubscriptionId = std::uint64_t;

/// Opens the resources of the module file at `path` (UTF-16). A null path
/// opens the host process's own resources. Null when there are none.
VMFS_RESOURCE_API Module* OpenModule(const char16_t* path);

/// Reads the resource file `name` of the current language into `contents`.
/// False (contents empty) when the language has no such file.
VMFS_RESOURCE_API bool LoadFile(Module* module, const char* name,
                                std::vector<std::uint8_t>& contents);

VMFS_RESOURCE_API void CloseModule(Module* module);

VMFS_RESOURCE_API SubscriptionId SubscribeLanguageEvents(LanguageCallback callback,
                                                         void* cookie);
VMFS_RESOURCE_API void UnsubscribeLanguageEvents(SubscriptionId id);

}  // namespace ResourceApi
