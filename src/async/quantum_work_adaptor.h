#pragma once
// Async::Detail::QuantumWorkAdaptor: runs a quantum work as an Async::Work
// that can be cancelled between quanta.

#include <atomic>
#include <cstdint>

#include "async/quantum_processor.h"
#include "async/quantum_work.h"
#include "async/work.h"

namespace Async {
namespace Detail {

/// States: idle -> running on Execute(); idle or running -> cancelled on
/// Cancel(); cancelled stays cancelled. Execute() and the quanta run on one
/// service thread, Cancel() may come from any thread; the state is the only
/// shared field and no lock is taken.
class QuantumWorkAdaptor : public Work, private QuantumProcessor {
 public:
  /// `work` is not owned and must outlive the adaptor.
  explicit QuantumWorkAdaptor(QuantumWork* work) : work_(work) {}

  /// Runs the quantum work, or returns the cancellation error without
  /// running it when the adaptor was cancelled first.
  Common::Error Execute() override;
  void Cancel() override;

 private:
  enum : std::uint64_t { STATE_IDLE = 0, STATE_RUNNING = 1, STATE_CANCELLED = 2 };

  /// Runs `quantum` unless cancelled; a quantum during which the
  /// cancellation arrived yields the cancellation error, not its result.
  Common::Error ProcessQuantum(WorkQuantum& quantum) override;

  QuantumWork* work_;
  std::atomic<std::uint64_t> state_{STATE_IDLE};
};

}  // namespace Detail
}  // namespace Async
