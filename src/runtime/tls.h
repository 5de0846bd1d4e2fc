#pragma once
// Thread-local storage keys over POSIX thread-specific data.

#include <cstdint>

namespace Common {
namespace Tls {

/// The key TlsAlloc hands out when no key is left.
inline constexpr std::uint32_t OUT_OF_INDEXES = 0xFFFFFFFFu;

}  // namespace Tls

/// A new key whose per-thread values are passed to `destructor` (may be null)
/// when a thread with a non-null value exits. OUT_OF_INDEXES on failure.
std::uint32_t TlsAlloc(void (*destructor)(void*));

/// Deletes the key; true on success.
bool TlsFree(std::uint32_t key);

/// The calling thread's value for `key`, null when it has none.
void* TlsGet(std::uint32_t key);

/// Stores the calling thread's value for `key`; true on success.
bool TlsSet(std::uint32_t key, void* value);

}  // namespace Common
