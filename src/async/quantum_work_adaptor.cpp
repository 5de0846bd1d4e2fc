#include "async/quantum_work_adaptor.h"

#include "async/cancellation_error.h"
#include "async/work_quantum.h"
#include "runtime/error_source.h"
#include "runtime/safe_assert.h"

VMFS_ERROR_SOURCE("common/async/service/detail/quantum_work_adaptor", 0x3C6EF372FE94F82Bull);

namespace Async {
namespace Detail {

Common::Error QuantumWorkAdaptor::Execute() {
  // A compare-exchange rather than a plain exchange, so that a cancelled
  // adaptor stays cancelled.
  std::uint64_t state = STATE_IDLE;
  if (state_.compare_exchange_strong(state, STATE_RUNNING)) {
    return work_->Execute(*this);
  }
  // Only a cancellation may come before Execute(); anything else means the
  // service ran the work twice.
  VMFS_SAFE_ASSERT_AT(state == STATE_CANCELLED && "State logic broken.", vmfs_error_source::kFile,
                      47);
  return MakeCancellationError(VMFS_AT_FN("Execute", 49));
}

void QuantumWorkAdaptor::Cancel() { state_.exchange(STATE_CANCELLED); }

Common::Error QuantumWorkAdaptor::ProcessQuantum(WorkQuantum& quantum) {
  if (state_.load() == STATE_RUNNING) {
    Common::Error result = quantum.Run();
    if (state_.load() == STATE_RUNNING) {
      return result;
    }
  }
  return MakeCancellationError(VMFS_AT_FN("Execute", 66));
}

}  // namespace Detail
}  // namespace Async
