/*
 * Starts a job that runs nothing: it holds the completion until Cancel() takes it and completes it
 * with the cancellation error.
 */
#include "async/idle_action.h"

#include <atomic>

#include "async/base_job.h"
#include "async/cancellation_error.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("common/async/idle_action", 0xBB67AE8584CAA73Bull);

namespace Async {
namespace {

class IdleActionJob final : public BaseJob {
 public:
  explicit IdleActionJob(Completion& completion) : completion_(&completion) {}

  Description Describe() const override {
    const char16_t* text = Common::Message(Msg::kAsyncIdleJob);
    return {VMFS_AT_FN("Describe", 41), text ? text : u""};
  }

  // Racing cancellations: only the one that takes the callback completes.
  void Cancel() override {
    // The exchange leaves null behind, so a second Cancel() finds nothing and the completion is
    // called at most once.
    if (Completion* completion = completion_.exchange(nullptr)) {
      completion->Complete(MakeCancellationError(VMFS_AT_FN("Cancel", 36)));
    }
  }

 private:
  std::atomic<Completion*> completion_;
};

}  // namespace

std::shared_ptr<Job> IdleAction::Start(Completion& completion) {
  // Nothing is scheduled, so the job is reachable only through the returned pointer.
  return std::make_shared<IdleActionJob>(completion);
}

}  // namespace Async
