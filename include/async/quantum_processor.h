#pragma once
// Async::QuantumProcessor: runs the quanta of a quantum work.

#include "common/error.h"
#include "common/non_copyable.h"

namespace Async {

class WorkQuantum;

/// The processor decides whether a quantum runs at all: a cancelled work
/// gets the cancellation error instead of the quantum's result.
class QuantumProcessor : private Common::NonCopyable {
 public:
  virtual ~QuantumProcessor() = default;

  virtual Common::Error ProcessQuantum(WorkQuantum& quantum) = 0;
};

}  // namespace Async
