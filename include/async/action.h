#pragma once
// Async::Action: something that starts a job for a completion callback.

#include <memory>

#include "async/completion.h"
#include "async/job.h"
#include "common/non_copyable.h"

namespace Async {

class Action : private Common::NonCopyable {
 public:
  virtual ~Action() = default;

  /// `completion` must outlive the job's completion (see Completion).
  virtual std::shared_ptr<Job> Start(Completion& completion) = 0;
};

}  // namespace Async
