#pragma once
// Async::IdleAction: an action whose job does nothing until it is cancelled.

#include <memory>

#include "async/action.h"

namespace Async {

/// Start() schedules nothing; the returned job calls `completion` with the
/// cancellation error on its first Cancel() and never otherwise. A job that
/// is dropped uncancelled never completes.
class IdleAction : public Action {
 public:
  std::shared_ptr<Job> Start(Completion& completion) override;
};

}  // namespace Async
