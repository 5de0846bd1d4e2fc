#pragma once
// Async::Work: the unit the asynchronous-work service runs.

#include "common/error.h"
#include "common/non_copyable.h"

namespace Async {

/// Execute() is called at most once, on some service thread; Cancel() may
/// arrive from any thread at any time, before, during or after Execute().
class Work : private Common::NonCopyable {
 public:
  virtual ~Work() = default;

  /// Runs the work; the result goes to the request's completion callback.
  virtual Common::Error Execute() = 0;
  /// Asks the work to stop as soon as it can. Never blocks.
  virtual void Cancel() = 0;
};

}  // namespace Async
