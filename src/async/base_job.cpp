/*
 * Gives each job a process-wide id from an atomic counter, plus a generic description.
 */
#include "async/base_job.h"

#include <atomic>

#include "runtime/catalogue.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("common/async/base_job", 0x6A09E667F3BCC908ull);

namespace Async {
namespace {

std::atomic<std::uint64_t> g_lastJobId{0};

}  // namespace

// fetch_add returns the old value, so the first job gets 0+1=1 and the second gets 2.
BaseJob::BaseJob() : id_(g_lastJobId.fetch_add(1, std::memory_order_relaxed) + 1) {}

Description BaseJob::Describe() const {
  const char16_t* text = Common::Message(Msg::kAsyncUnidentifiedJob);
  return {VMFS_AT_FN("Describe", 40), text ? text : u""};
}

}  // namespace Async
