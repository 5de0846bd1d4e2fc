// The reference host's asynchronous-work service, and module works running
// on it from several threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "async/cancellation.h"
#include "async/idle_action.h"
#include "async/items_providing_work.h"
#include "async/quantum_processor.h"
#include "async/quantum_ref_adaptor.h"
#include "async/start_work.h"
#include "async/test_support.h"
#include "host/async_service.h"
#include "host_api.h"
#include "runtime/error_source.h"

// Error source for the errors this file builds with VMFS_HERE.
VMFS_ERROR_SOURCE("tests/async/async_service_test", 0x3000ull);

namespace {

using AsyncTest::CountingIterator;
using AsyncTest::RecordingCompletion;
using AsyncTest::RecordingConsumer;

/// A one-shot signal between threads.
class Gate {
 public:
  // Sets the flag under the mutex before notifying, so a waiter cannot miss it between its check
  // and its sleep.
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Returns false if still closed after 30 seconds, so a broken test fails instead of hanging; the
  // predicate also catches an Open that came before Wait.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

/// A plain work whose Execute runs `body`; counts its calls.
class FunctionWork : public Async::Work {
 public:
  explicit FunctionWork(std::function<Common::Error()> body) : body_(std::move(body)) {}
  // The call is counted before the body runs, so a body that throws still counts.
  Common::Error Execute() override {
    ++executions;
    return body_();
  }
  // Only counts; the running body is not interrupted.
  void Cancel() override { ++cancels; }

  std::atomic<int> executions{0};
  std::atomic<int> cancels{0};

 private:
  std::function<Common::Error()> body_;
};

// The lambda captures its own copy of result and returns it on every call.
std::shared_ptr<FunctionWork> Returning(Common::Error result) {
  return std::make_shared<FunctionWork>([result] { return result; });
}

TEST(AsyncService, CompletesWithWhatExecuteReturnsOrThrows) {
  const Common::Error failure(0x12340020, u"work failed", VMFS_HERE);
  struct Case {
    const char* name;
    std::function<Common::Error()> body;
    std::uint32_t code;
    std::uint32_t causeCode;
  };
  // A thrown Common::Error is reported like a returned one; a standard exception becomes
  // 0x14B0001, and bad_alloc becomes 0x40006 with 0x14B0001 as its cause.
  const Case cases[] = {
      {"success", [] { return Common::Error(); }, 0, 0},
      {"failure", [&] { return failure; }, 0x12340020, 0},
      {"thrown error", [&]() -> Common::Error { throw failure; }, 0x12340020, 0},
      {"standard exception", []() -> Common::Error { throw std::runtime_error("boom"); },
       0x14B0001, 0},
      {"allocation failure", []() -> Common::Error { throw std::bad_alloc(); }, 0x40006,
       0x14B0001},
  };
  // The cases run one after another, because each waits for its completion before the next is
  // scheduled.
  Host::AsyncService service(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCompletion completion;
    // A job handle is expected while the service accepts work.
    const auto job = service.Schedule(std::make_shared<FunctionWork>(c.body), completion);
    ASSERT_TRUE(job);
    ASSERT_TRUE(completion.Wait());
    EXPECT_EQ(completion.Last().Code(), c.code);
    EXPECT_EQ(completion.Last().Cause().Code(), c.causeCode);
  }
  // The exception's what() text becomes the error message.
  RecordingCompletion completion;
  service.Schedule(std::make_shared<FunctionWork>([]() -> Common::Error {
                     throw std::runtime_error("boom");
                   }),
                   completion);
  ASSERT_TRUE(completion.Wait());
  EXPECT_EQ(completion.Last().Message(), u"boom");
}

TEST(AsyncService, CancelOnTheJobReachesTheRunningWork) {
  Host::AsyncService service(1);
  Gate started;
  std::atomic<bool> cancelled{false};
  class StoppableWork : public Async::Work {
   public:
    StoppableWork(Gate& started, std::atomic<bool>& cancelled)
        : started_(started), cancelled_(cancelled) {}
    Common::Error Execute() override {
      started_.Open();
      while (!cancelled_) std::this_thread::yield();
      return Common::Error(Async::kCanceledErrorCode, VMFS_HERE);
    }
    void Cancel() override { cancelled_ = true; }

   private:
    Gate& started_;
    std::atomic<bool>& cancelled_;
  };
  RecordingCompletion completion;
  const auto job = service.Schedule(std::make_shared<StoppableWork>(started, cancelled), completion);
  ASSERT_TRUE(started.Wait());
  // Cancelled only after started opened, so the work is running at this point.
  job->Cancel();
  ASSERT_TRUE(completion.Wait());
  EXPECT_EQ(completion.Last().Code(), Async::kCanceledErrorCode);
  job->Cancel();  // after the end: reaches nothing, completes nothing
  EXPECT_EQ(completion.Calls(), 1);
}

/// One worker held busy by a blocking work, with `queued` works behind it.
struct BusyService {
  // Holds the only worker with blocker and waits until it runs, then queues the rest, so every
  // queued work sits behind it.
  explicit BusyService(int queued) {
    // The lambda captures this, so the object must not move while the blocker can run.
    blocker = std::make_shared<FunctionWork>([this] {
      running.Open();
      release.Wait();
      return Common::Error();
    });
    service.Schedule(blocker, blockerDone);
    // Without this wait the queued works could be scheduled before the blocker starts.
    running.Wait();
    for (int i = 0; i < queued; ++i) {
      works.push_back(Returning(Common::Error()));
      completions.push_back(std::make_unique<RecordingCompletion>());
      service.Schedule(works.back(), *completions.back());
    }
  }
  // The destructor body runs before any member is destroyed, so the blocker is released before the
  // service shuts down and waits for it.
  ~BusyService() { release.Open(); }

  Gate running, release;
  std::shared_ptr<FunctionWork> blocker;
  RecordingCompletion blockerDone;
  std::vector<std::shared_ptr<FunctionWork>> works;
  std::vector<std::unique_ptr<RecordingCompletion>> completions;
  Host::AsyncService service{1};  // last: shut down before the rest goes
};

TEST(AsyncService, ShutdownDropsQueuedWorksAndWaitsForTheRunningOne) {
  BusyService busy(3);
  // Shutdown runs on its own thread because it does not return while the blocker runs.
  auto shutdown = std::async(std::launch::async, [&] { busy.service.Shutdown(); });
  for (auto& completion : busy.completions) {
    ASSERT_TRUE(completion->Wait());
    // The queued works are dropped with the cancellation code while the blocker still runs.
    EXPECT_EQ(completion->Last().Code(), Async::kCanceledErrorCode);
  }
  // Still pending after 50 ms, so Shutdown is waiting on the running blocker.
  EXPECT_EQ(shutdown.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(busy.blockerDone.Calls(), 0);
  busy.release.Open();
  shutdown.get();
  EXPECT_EQ(busy.blockerDone.Calls(), 1);
  // The blocker was not cancelled: it ran to its end and reports success.
  EXPECT_FALSE(busy.blockerDone.Last());
  for (const auto& work : busy.works) {
    EXPECT_EQ(work->executions, 0);
    // Each dropped work got one Cancel and was never executed.
    EXPECT_EQ(work->cancels, 1);
  }
}

TEST(AsyncService, ACompletionOfADroppedWorkMayShutTheServiceDownAgain) {
  Host::AsyncService service(1);
  Gate running, release;
  RecordingCompletion blockerDone;
  service.Schedule(std::make_shared<FunctionWork>([&] {
                     running.Open();
                     release.Wait();
                     return Common::Error();
                   }),
                   blockerDone);
  ASSERT_TRUE(running.Wait());
  class ShuttingDown : public Async::Completion {
   public:
    ShuttingDown(Host::AsyncService& service, Gate& release) : service_(service), release_(release) {}
    // Called from the first Shutdown while it drops queued works; release is opened first, so the
    // nested Shutdown can wait for the blocker without deadlock.
    void Complete(const Common::Error& error) override {
      code = error.Code();
      release_.Open();
      service_.Shutdown();  // waits for the blocker, which it just released
    }
    std::uint32_t code = 0;

   private:
    Host::AsyncService& service_;
    Gate& release_;
  } completion(service, release);
  service.Schedule(Returning(Common::Error()), completion);
  // Drops the queued work; its completion shuts the service down again, and both calls return once
  // the blocker ends.
  service.Shutdown();
  EXPECT_EQ(completion.code, Async::kCanceledErrorCode);
  EXPECT_EQ(blockerDone.Calls(), 1);
}

TEST(AsyncService, AQuantumWorkCancelledWhileQueuedNeverRuns) {
  BusyService busy(0);
  std::atomic<int> executions{0};
  class CountingWork : public Async::QuantumWork {
   public:
    explicit CountingWork(std::atomic<int>& executions) : executions_(executions) {}
    Common::Error Execute(Async::QuantumProcessor&) override {
      ++executions_;
      return Common::Error();
    }

   private:
    std::atomic<int>& executions_;
  };
  RecordingCompletion cancelled, kept;
  // Both works wait behind the blocker, so the Cancel below lands while the first is still queued.
  const auto job = Async::StartWork(busy.service, std::make_unique<CountingWork>(executions),
                                    cancelled);
  Async::StartWork(busy.service, std::make_unique<CountingWork>(executions), kept);
  job->Cancel();
  busy.release.Open();
  ASSERT_TRUE(cancelled.Wait() && kept.Wait());
  EXPECT_EQ(cancelled.Last().Code(), Async::kCanceledErrorCode);
  // Pins the source line stored in the cancellation error.
  EXPECT_EQ(cancelled.Last().Line(), 49u);
  EXPECT_FALSE(kept.Last());
  // Only the work that was not cancelled ran.
  EXPECT_EQ(executions.load(), 1);
}

TEST(AsyncService, ScheduleAfterShutdownCompletesAtOnceWithoutRunning) {
  Host::AsyncService service(1);
  service.Shutdown();
  service.Shutdown();  // idempotent
  RecordingCompletion completion;
  const auto work = Returning(Common::Error());
  // After shutdown, Schedule returns no job and completes at once, before it returns, with the
  // cancellation code.
  EXPECT_EQ(service.Schedule(work, completion), nullptr);
  EXPECT_EQ(completion.Calls(), 1);
  EXPECT_EQ(completion.Last().Code(), Async::kCanceledErrorCode);
  EXPECT_EQ(work->executions, 0);
  // A stopped service cannot be resized.
  EXPECT_THROW(service.SetWorkerCount(2), std::logic_error);
}

TEST(AsyncService, ResizingKeepsTheQueue) {
  BusyService busy(3);
  // Resized from another thread while the blocker still holds the worker; the three queued works
  // must survive the resize and all succeed.
  auto resize = std::async(std::launch::async, [&] { busy.service.SetWorkerCount(2); });
  busy.release.Open();
  resize.get();
  EXPECT_EQ(busy.service.WorkerCount(), 2u);
  for (auto& completion : busy.completions) {
    ASSERT_TRUE(completion->Wait());
    EXPECT_FALSE(completion->Last());
  }
  EXPECT_EQ(busy.blockerDone.Calls(), 1);
}

TEST(AsyncService, RunsAsManyWorksAtOnceAsItHasWorkers) {
  Host::AsyncService service(2);
  Gate first, second;
  RecordingCompletion a, b;
  // Each waits for the other: only two threads finish this.
  service.Schedule(std::make_shared<FunctionWork>([&] {
                     first.Open();
                     // Wait's timeout turns a missing second worker into error 1 instead of a
                     // hang.
                     return second.Wait() ? Common::Error() : Common::Error(1, VMFS_HERE);
                   }),
                   a);
  service.Schedule(std::make_shared<FunctionWork>([&] {
                     second.Open();
                     return first.Wait() ? Common::Error() : Common::Error(1, VMFS_HERE);
                   }),
                   b);
  ASSERT_TRUE(a.Wait() && b.Wait());
  EXPECT_FALSE(a.Last());
  EXPECT_FALSE(b.Last());
}

TEST(AsyncService, RefusesToWaitForItselfAndRefusesBadInput) {
  Host::AsyncService service(1);
  RecordingCompletion completion;
  service.Schedule(std::make_shared<FunctionWork>([&] {
                     // Shutdown from inside a work would wait for that very work; the service
                     // throws logic_error instead, and success reports that it did.
                     try {
                       service.Shutdown();
                     } catch (const std::logic_error&) {
                       return Common::Error();
                     }
                     return Common::Error(1, VMFS_HERE);
                   }),
                   completion);
  ASSERT_TRUE(completion.Wait());
  EXPECT_FALSE(completion.Last());
  // A null work, zero workers and a service built with zero workers are all rejected.
  EXPECT_THROW(service.Schedule(nullptr, completion), std::invalid_argument);
  EXPECT_THROW(service.SetWorkerCount(0), std::invalid_argument);
  EXPECT_THROW(Host::AsyncService(0), std::invalid_argument);
}

TEST(AsyncService, GetAsyncServiceHandsOutTheConfigurableGlobalService) {
  Async::Service* service = nullptr;
  // The host API hands out the same object that GlobalAsyncService returns.
  GetAsyncService(&service);
  EXPECT_EQ(service, &Host::GlobalAsyncService());
  // Reconfiguring keeps the same object, so the pointer obtained above still schedules work.
  Host::ConfigureAsyncService(3);
  EXPECT_EQ(Host::GlobalAsyncService().WorkerCount(), 3u);
  RecordingCompletion completion;
  service->Schedule(Returning(Common::Error()), completion);
  ASSERT_TRUE(completion.Wait());
}

// Fifty rounds of four racing Cancel calls on one idle action; each round must complete exactly
// once.
TEST(IdleAction, ConcurrentCancelsCompleteOnce) {
  for (int round = 0; round < 50; ++round) {
    RecordingCompletion completion;
    const auto job = Async::IdleAction().Start(completion);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { job->Cancel(); });
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(completion.Calls(), 1);
  }
}

TEST(ItemsProvidingWorkOnTheService, CancelWhileTheConsumerHoldsAnItem) {
  Host::AsyncService service(2);
  std::atomic<int> live{0};
  // An iterator over ten items; live tracks the items it has handed out that are still alive.
  auto iterator = std::make_shared<CountingIterator>(10, live);
  RecordingConsumer consumer;
  Gate consuming, cancelled;
  // Blocks inside the consumer at position 2 until the test has cancelled the job.
  consumer.onConsume = [&](int position) {
    if (position == 2) {
      consuming.Open();
      cancelled.Wait();
    }
  };
  RecordingCompletion completion;
  const auto job = Async::StartWork(
      service, std::make_unique<Gtob::Gct::ItemsProvidingWork>(iterator, consumer), completion);
  ASSERT_TRUE(consuming.Wait());
  job->Cancel();
  cancelled.Open();
  ASSERT_TRUE(completion.Wait());
  EXPECT_EQ(completion.Last().Code(), Async::kCanceledErrorCode);
  // Two items kept and two iterator calls: after the cancellation nothing more is kept or fetched.
  EXPECT_EQ(consumer.Kept().size(), 2u);
  EXPECT_EQ(iterator->Calls(), 2);
}

/// A quantum work of a few empty quanta that yields between them, so that
/// cancellations land before, during and after it.
class YieldingWork : public Async::QuantumWork {
 public:
  explicit YieldingWork(std::atomic<int>& executions) : executions_(executions) {}
  // A quantum that returns an error, such as a cancellation, ends Execute early with that error.
  Common::Error Execute(Async::QuantumProcessor& processor) override {
    ++executions_;
    auto step = [] {
      std::this_thread::yield();
      return Common::Error();
    };
    // The adaptor refers to step, which lives until the end of Execute.
    Async::QuantumRefAdaptor<decltype(step)> quantum(step);
    for (int i = 0; i < 3; ++i) {
      if (Common::Error error = processor.ProcessQuantum(quantum)) return error;
    }
    return Common::Error();
  }

 private:
  std::atomic<int>& executions_;
};

/// Counts its calls without locks; the stress test checks them at the end.
class CountingCompletion : public Async::Completion {
 public:
  // The code is stored before finished is incremented, so a reader that sees the count also finds
  // the code.
  void Complete(const Common::Error& error) override {
    code.store(error.Code());
    calls.fetch_add(1);
    finished->fetch_add(1);
  }
  std::atomic<int> calls{0};
  std::atomic<std::uint32_t> code{0};
  // Shared by all completions and set before any work is scheduled.
  std::atomic<int>* finished = nullptr;
};

TEST(AsyncServiceStress, EveryCompletionIsCalledExactlyOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 1500;
  Host::AsyncService service(2);
  std::atomic<int> executions{0};
  std::atomic<int> finished{0};
  // Built up front and never resized, so the addresses handed to the service stay valid.
  std::vector<CountingCompletion> completions(kThreads * kPerThread);
  for (auto& completion : completions) completion.finished = &finished;
  // char rather than bool, so threads write separate elements instead of shared bits of
  // vector<bool>.
  std::vector<char> cancelled(completions.size(), 0);

  std::vector<std::thread> schedulers;
  for (int t = 0; t < kThreads; ++t) {
    schedulers.emplace_back([&, t] {
      // Seeded by thread number, so each run makes the same choices.
      std::mt19937 random(t);
      std::vector<std::shared_ptr<Async::Job>> jobs;
      for (int i = 0; i < kPerThread; ++i) {
        const std::size_t index = t * kPerThread + i;
        auto job = Async::StartWork(service, std::make_unique<YieldingWork>(executions),
                                    completions[index]);
        // About a quarter of the works are cancelled at once and a quarter later; the rest are
        // left alone.
        switch (random() % 4) {
          case 0:  // at once, most likely before it starts
            job->Cancel();
            cancelled[index] = 1;
            break;
          case 1:  // a little later, possibly while it runs, and twice
            jobs.push_back(job);
            cancelled[index] = 1;
            break;
          default:
            break;
        }
        // Once nine jobs are deferred, each is cancelled twice, so a second Cancel must complete
        // nothing more.
        if (jobs.size() > 8) {
          for (auto& pending : jobs) {
            pending->Cancel();
            pending->Cancel();
          }
          jobs.clear();
        }
      }
      // Deferred jobs left over at the end are cancelled once.
      for (auto& pending : jobs) pending->Cancel();
    });
  }
  for (auto& thread : schedulers) thread.join();

  // Waits up to 60 seconds for all completions before shutdown, so Shutdown does not drop works
  // still queued; the checks then catch any that never completed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (finished.load() < static_cast<int>(completions.size()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  service.Shutdown();
  for (std::size_t i = 0; i < completions.size(); ++i) {
    ASSERT_EQ(completions[i].calls.load(), 1) << "work " << i;
    const std::uint32_t code = completions[i].code.load();
    if (cancelled[i]) {
      // A Cancel may come after the work has ended, so success is accepted too.
      EXPECT_TRUE(code == 0 || code == Async::kCanceledErrorCode) << "work " << i;
    } else {
      EXPECT_EQ(code, 0u) << "work " << i;
    }
  }
  // Cancelled works may never start, so executions is at most one per work.
  EXPECT_LE(executions.load(), static_cast<int>(completions.size()));
}

TEST(AsyncServiceStress, ShutdownWhileOthersScheduleDropsOrRunsEachWorkOnce) {
  constexpr int kThreads = 3;
  constexpr int kPerThread = 1000;
  for (int round = 0; round < 3; ++round) {
    // A fresh service each round; the scheduler threads reach it through the pointer.
    auto service = std::make_unique<Host::AsyncService>(2);
    std::atomic<int> executions{0};
    std::atomic<int> finished{0};
    std::vector<CountingCompletion> completions(kThreads * kPerThread);
    for (auto& completion : completions) completion.finished = &finished;
    std::vector<std::thread> schedulers;
    for (int t = 0; t < kThreads; ++t) {
      schedulers.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          Async::StartWork(*service, std::make_unique<YieldingWork>(executions),
                           completions[t * kPerThread + i]);
        }
      });
    }
    // Delays of 0, 1 and 2 ms make Shutdown land at different points in the scheduling.
    std::this_thread::sleep_for(std::chrono::milliseconds(round));
    service->Shutdown();
    for (auto& thread : schedulers) thread.join();
    for (std::size_t i = 0; i < completions.size(); ++i) {
      // Whether dropped, run, or scheduled after Shutdown, each work completes exactly once.
      ASSERT_EQ(completions[i].calls.load(), 1) << "work " << i;
    }
    EXPECT_EQ(finished.load(), static_cast<int>(completions.size()));
  }
}

}  // namespace
