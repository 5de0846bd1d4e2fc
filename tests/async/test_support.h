#pragma once
// Small fakes shared by the asynchronous-work tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "async/completion.h"
#include "common/error.h"
#include "gtob/gct/item_iterator.h"
#include "gtob/gxt/item_consumer.h"
#include "gtob/gxt/read_only_item.h"

namespace AsyncTest {

/// Records every Complete() call; safe to call from any thread.
class RecordingCompletion : public Async::Completion {
 public:
  void Complete(const Common::Error& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    last_ = error;
    done_.notify_all();
  }

  int Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  Common::Error Last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  /// Waits (generously, by default) for the first call; false on timeout.
  bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_.wait_for(lock, limit, [&] { return calls_ > 0; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable done_;
  int calls_ = 0;
  Common::Error last_;
};

/// An item that counts the live instances of its kind.
class CountedItem : public Gtob::Gxt::ReadOnlyItem {
 public:
  CountedItem(std::u16string name, std::atomic<int>& live)
      : ReadOnlyItem(Gtob::Gxt::ItemKey(u"/" + name, "mms::vm::file"), {}, name, nullptr),
        live_(live) {
    ++live_;
  }
  ~CountedItem() override { --live_; }

 private:
  std::atomic<int>& live_;
};

inline std::u16string ItemName(int index) {
  const std::string text = "item" + std::to_string(index);
  return std::u16string(text.begin(), text.end());
}

/// Yields `count` items, or fails at the `failAt`-th call of Next (1-based;
/// 0 never) with `failure`.
class CountingIterator : public Gtob::Gct::ItemIterator {
 public:
  CountingIterator(int count, std::atomic<int>& live, int failAt = 0,
                   Common::Error failure = Common::Error())
      : count_(count), failAt_(failAt), failure_(std::move(failure)), live_(live) {}

  Common::Error Next(std::unique_ptr<Gtob::Gxt::Item>& item) override {
    item.reset();
    const int call = ++calls_;
    if (call == failAt_) {
      return failure_;
    }
    if (produced_ < count_) {
      item = std::make_unique<CountedItem>(ItemName(produced_++), live_);
    }
    return Common::Error();
  }

  int Calls() const { return calls_; }

 private:
  const int count_;
  const int failAt_;
  const Common::Error failure_;
  std::atomic<int>& live_;
  std::atomic<int> calls_{0};
  int produced_ = 0;
};

/// Keeps (or declines) what it is given and asks to stop at the `stopAt`-th
/// item (1-based; 0 never). `onConsume` runs inside Consume with the item's
/// 1-based position.
class RecordingConsumer : public Gtob::Gxt::ItemConsumer {
 public:
  explicit RecordingConsumer(int stopAt = 0, bool takes = true) : stopAt_(stopAt), takes_(takes) {}

  bool Consume(std::unique_ptr<Gtob::Gxt::Item>&& item) override {
    const int position = ++offered_;
    names_.push_back(item->GetName());
    if (onConsume) {
      onConsume(position);
    }
    if (takes_) {
      kept_.push_back(std::move(item));
    }
    return position == stopAt_;
  }

  std::function<void(int)> onConsume;

  int Offered() const { return offered_; }
  const std::vector<std::u16string>& Names() const { return names_; }
  const std::vector<std::unique_ptr<Gtob::Gxt::Item>>& Kept() const { return kept_; }

 private:
  const int stopAt_;
  const bool takes_;
  int offered_ = 0;
  std::vector<std::u16string> names_;
  std::vector<std::unique_ptr<Gtob::Gxt::Item>> kept_;
};

}  // namespace AsyncTest
