// Thread-local storage keys over POSIX thread-specific data.

#include "runtime/tls.h"

#include <pthread.h>

#include "runtime/safe_assert.h"

namespace Common {

static_assert(sizeof(pthread_key_t) <= sizeof(std::uint32_t),
              "a POSIX key must fit the 32-bit key of the interface");

std::uint32_t TlsAlloc(void (*destructor)(void*)) {
  pthread_key_t key;
  if (pthread_key_create(&key, destructor) != 0) {
    return Tls::OUT_OF_INDEXES;
  }
  return static_cast<std::uint32_t>(key);
}

bool TlsFree(std::uint32_t key) {
  // The key is still handed on: POSIX rejects it without harm.
  VMFS_SAFE_ASSERT_AT(key != Common::Tls::OUT_OF_INDEXES, "core/common/unix/tls_unix", 29);
  return pthread_key_delete(static_cast<pthread_key_t>(key)) == 0;
}

void* TlsGet(std::uint32_t key) {
  VMFS_SAFE_ASSERT_AT(key != Common::Tls::OUT_OF_INDEXES, "core/common/unix/tls_unix", 35);
  return pthread_getspecific(static_cast<pthread_key_t>(key));
}

bool TlsSet(std::uint32_t key, void* value) {
  return pthread_setspecific(static_cast<pthread_key_t>(key), value) == 0;
}

}  // namespace Common
