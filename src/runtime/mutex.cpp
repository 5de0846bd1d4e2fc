// Recursive POSIX mutex.

#include "runtime/mutex.h"

#include "runtime/safe_assert.h"

namespace Common {

void Mutex::Lock() { pthread_mutex_lock(&handle_); }

void Mutex::Unlock() {
  const int ret = pthread_mutex_unlock(&handle_);
  // The assertion only reports, so Unlock returns normally whatever the unlock result was, unless
  // CORVANT_SAFE_ASSERT asks for an abort.
  VMFS_SAFE_ASSERT_AT(ret == 0 && "Probably unlock from non-owner thread!",
                      "core/common/unix/mutex_unix", 51);
}

}  // namespace Common
