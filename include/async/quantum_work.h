#pragma once
// Async::QuantumWork: a work written as a sequence of quanta.

#include "common/error.h"
#include "common/non_copyable.h"

namespace Async {

class QuantumProcessor;

/// Hands each step to `processor` and stops at the first failure the
/// processor returns (the cancellation error among them). Cancellation is
/// the processor's business, so a quantum work has no Cancel() of its own.
class QuantumWork : private Common::NonCopyable {
 public:
  virtual ~QuantumWork() = default;

  virtual Common::Error Execute(QuantumProcessor& processor) = 0;
};

}  // namespace Async
