#pragma once
// Async::Service: the host's asynchronous-work service (GetAsyncService).

#include <memory>

#include "async/completion.h"
#include "async/job.h"
#include "async/work.h"
#include "common/non_copyable.h"

namespace Async {

/// What the module relies on: Schedule() returns a handle at once; the work's
/// Execute() is called at most once, on some service thread; `completion`
/// receives Execute()'s result (or the cancellation error when the service
/// drops the work unrun) exactly once; Cancel() on the handle reaches the
/// work's Cancel().
class Service : private Common::NonCopyable {
 public:
  virtual ~Service() = default;

  virtual std::shared_ptr<Job> Schedule(std::shared_ptr<Work> work, Completion& completion) = 0;
};

}  // namespace Async
