/*
 * Implements the blocking Request. The provider's worker calls Consume for each item and Complete
 * at the end, while the issuing thread sits in Wait. Wait polls every 25 ms for completion, the
 * interrupt flag and an optional tick.
 */
#include "requests.h"

#include <chrono>
#include <utility>

namespace Browse {

std::atomic<bool>& InterruptFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

Request::Request(ItemHandler onItem) : onItem_(std::move(onItem)) {}

bool Request::Consume(std::unique_ptr<Gtob::Gxt::Item>&& item) {
  return onItem_(std::move(item));
}

void Request::Complete(const Common::Error& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++completions_;
  // Each Complete overwrites the stored error, so Wait returns the last one received.
  result_ = error;
  done_.notify_all();
}

Common::Error Request::Wait(const std::shared_ptr<Async::Job>& job, bool* interrupted,
                            const std::function<void()>& tick) {
  bool cancelled = false;
  std::unique_lock<std::mutex> lock(mutex_);
  while (completions_ == 0) {
    // Signals cannot wake a condition variable, so look at the flag often.
    if (done_.wait_for(lock, std::chrono::milliseconds(25), [&] { return completions_ > 0; }))
      break;
    if (tick) {
      // tick and Cancel run with the lock released, so a Complete arriving meanwhile is not
      // blocked.
      lock.unlock();
      tick();
      lock.lock();
    }
    if (!cancelled && job && InterruptFlag().load()) {
      cancelled = true;
      lock.unlock();
      job->Cancel();
      lock.lock();
    }
  }
  if (interrupted) *interrupted = cancelled;
  return result_;
}

int Request::Completions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return completions_;
}

}  // namespace Browse
