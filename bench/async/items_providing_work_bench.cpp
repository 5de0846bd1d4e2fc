// Items per second of an ItemsProvidingWork draining a trivial iterator:
// directly (no work, the baseline), through the cancellable adaptor on the
// calling thread, and through the host's work service with one or two
// workers and one or two concurrent works.
//
// One clock for all cases: process CPU time (every thread of the process,
// workers included), which the rates are computed from and which other
// programs on the machine do not inflate. The wall time is printed beside
// it. On the calling thread the two are the same work; through the service
// the CPU time includes the handing over between threads. Allocations per
// operation count the benchmark's thread only (the cases on the calling
// thread show the work's own).

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "async/completion.h"
#include "bench_support.h"
#include "async/items_providing_work.h"
#include "async/quantum_work_adaptor.h"
#include "async/start_work.h"
#include "gtob/gct/item_iterator.h"
#include "gtob/gxt/item_consumer.h"
#include "host/async_service.h"

namespace {

constexpr int kItemsPerWork = 10000;

/// The cheapest item there is, so that the figures show the work's cost.
class TrivialItem final : public Gtob::Gxt::Item {
 public:
  Gtob::Gxt::ItemKey GetKey() const override { return {}; }
  Gtob::Gxt::ItemID GetId() const override { return {}; }
  std::u16string GetName() const override { return {}; }
  std::shared_ptr<const Por::View::Unit> GetAttributes() const override { return nullptr; }
  std::vector<Gtob::Gxt::ItemKey> GetParentKeys() const override { return {}; }
  std::unique_ptr<Gtob::Gxt::Item> Clone() const override { return std::make_unique<TrivialItem>(); }
};

class TrivialIterator final : public Gtob::Gct::ItemIterator {
 public:
  explicit TrivialIterator(int count) : left_(count) {}
  Common::Error Next(std::unique_ptr<Gtob::Gxt::Item>& item) override {
    item.reset();
    if (left_ > 0) {
      --left_;
      item = std::make_unique<TrivialItem>();
    }
    return Common::Error();
  }

 private:
  int left_;
};

/// Takes every item and drops it at once.
class DroppingConsumer final : public Gtob::Gxt::ItemConsumer {
 public:
  bool Consume(std::unique_ptr<Gtob::Gxt::Item>&& item) override {
    benchmark::DoNotOptimize(item.get());
    item.reset();
    return false;
  }
};

/// Counts completions and lets the benchmark wait for a number of them.
class Countdown final : public Async::Completion {
 public:
  void Reset(int expected) {
    std::lock_guard<std::mutex> lock(mutex_);
    left_ = expected;
  }
  void Complete(const Common::Error& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error) failed_ = true;
    if (--left_ == 0) done_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return left_ == 0; });
    return !failed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int left_ = 0;
  bool failed_ = false;
};

void BM_DirectLoop(benchmark::State& state) {
  DroppingConsumer consumer;
  BenchSupport::AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    TrivialIterator iterator(kItemsPerWork);
    std::unique_ptr<Gtob::Gxt::Item> item;
    while (!iterator.Next(item) && item) {
      if (consumer.Consume(std::move(item))) break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kItemsPerWork);
}
BENCHMARK(BM_DirectLoop)->MeasureProcessCPUTime();

void BM_WorkOnCallingThread(benchmark::State& state) {
  DroppingConsumer consumer;
  BenchSupport::AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    Gtob::Gct::ItemsProvidingWork work(std::make_unique<TrivialIterator>(kItemsPerWork), consumer);
    Async::Detail::QuantumWorkAdaptor adaptor(&work);
    if (adaptor.Execute()) state.SkipWithError("work failed");
  }
  state.SetItemsProcessed(state.iterations() * kItemsPerWork);
}
BENCHMARK(BM_WorkOnCallingThread)->MeasureProcessCPUTime();

// Arguments: workers of the service, concurrent works per iteration.
void BM_WorkOnService(benchmark::State& state) {
  const auto workers = static_cast<std::size_t>(state.range(0));
  const auto works = static_cast<int>(state.range(1));
  Host::AsyncService service(workers);
  std::vector<DroppingConsumer> consumers(works);
  Countdown completion;
  for (auto _ : state) {
    completion.Reset(works);
    for (int i = 0; i < works; ++i) {
      Async::StartWork(service,
                       std::make_unique<Gtob::Gct::ItemsProvidingWork>(
                           std::make_unique<TrivialIterator>(kItemsPerWork), consumers[i]),
                       completion);
    }
    if (!completion.Wait()) state.SkipWithError("work failed");
  }
  state.SetItemsProcessed(state.iterations() * works * kItemsPerWork);
}
BENCHMARK(BM_WorkOnService)
    ->ArgNames({"workers", "works"})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({2, 1})
    ->Args({2, 2})
    ->MeasureProcessCPUTime();

/// The fixed cost of one request: schedule an empty work, wait for its
/// completion.
void BM_EmptyWorkRoundTrip(benchmark::State& state) {
  Host::AsyncService service(static_cast<std::size_t>(state.range(0)));
  DroppingConsumer consumer;
  Countdown completion;
  for (auto _ : state) {
    completion.Reset(1);
    Async::StartWork(service,
                     std::make_unique<Gtob::Gct::ItemsProvidingWork>(
                         std::make_unique<TrivialIterator>(0), consumer),
                     completion);
    completion.Wait();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyWorkRoundTrip)->ArgName("workers")->Arg(1)->Arg(2)->MeasureProcessCPUTime();

}  // namespace
