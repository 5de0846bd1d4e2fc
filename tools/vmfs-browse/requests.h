#pragma once
// Blocking requests over the module's asynchronous item provider: the tool
// issues one request at a time, collects its items and waits for its
// completion, cancelling the job when the user interrupts.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "async/completion.h"
#include "async/job.h"
#include "common/error.h"
#include "gtob/gxt/item.h"
#include "gtob/gxt/item_consumer.h"

namespace Browse {

/// Set from a signal handler; a waiting request cancels its job when it sees
/// it set.
std::atomic<bool>& InterruptFlag();

/// Receives the items of one request on a worker thread and hands them to
/// `onItem`, and records the request's single completion.
class Request final : public Gtob::Gxt::ItemConsumer, public Async::Completion {
 public:
  /// Called on the worker thread for every item; true stops the request.
  using ItemHandler = std::function<bool(std::unique_ptr<Gtob::Gxt::Item>)>;

  explicit Request(ItemHandler onItem);

  bool Consume(std::unique_ptr<Gtob::Gxt::Item>&& item) override;
  void Complete(const Common::Error& error) override;

  /// Waits for the completion, cancelling `job` once when the interrupt flag
  /// is raised, and calling `tick` (if any) every 25 ms meanwhile. Returns the completion's error; `interrupted` tells whether
  /// the wait cancelled the job.
  Common::Error Wait(const std::shared_ptr<Async::Job>& job, bool* interrupted = nullptr,
                     const std::function<void()>& tick = {});

  /// Number of Complete() calls so far (exactly one once Wait returned).
  int Completions() const;

 private:
  ItemHandler onItem_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  int completions_ = 0;
  Common::Error result_;
};

/// Collects every item of a request.
struct ItemList {
  std::vector<std::unique_ptr<Gtob::Gxt::Item>> items;
  Common::Error error;       ///< the completion's error
  bool interrupted = false;  ///< the user cancelled it
};

}  // namespace Browse
