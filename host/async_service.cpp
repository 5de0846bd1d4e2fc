/*
 * Runs scheduled Async::Work objects on worker threads that share one AsyncServiceState. Schedule
 * pushes a Task onto the mutex-guarded queue and wakes one worker; WorkerLoop pops tasks in order
 * and runs them with the lock released. A popped task ends through Run, and a task that is never
 * run ends through Drop; both call its completion. SetWorkerCount and Shutdown hold the control
 * mutex while they swap out and join the thread vector, and both refuse to run on a worker of the
 * same service. The process-wide instance is created lazily under its own mutex.
 */
#include "host/async_service.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "async/cancellation_error.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("host/async_service", 0x510E527FADE682D1ull);

namespace Host {
namespace {

constexpr std::uint32_t kOutOfMemoryCode = 0x40006;
constexpr std::uint32_t kStandardExceptionCode = 0x14B0001;

/// The handle of a scheduled work. It reaches the work only while the
/// service holds it, so a late Cancel() is harmless.
class ScheduledJob final : public Async::Job {
 public:
  // Only a weak_ptr is held, so once Run or Drop has reset the service's reference and no one else
  // owns the work, lock() fails and Cancel does nothing.
  ScheduledJob(std::uint64_t id, std::weak_ptr<Async::Work> work)
      : id_(id), work_(std::move(work)) {}

  Async::Description Describe() const override {
    // Message may return null; the description then carries an empty text.
    const char16_t* text = Common::Message(Msg::kAsyncUnidentifiedJob);
    return {VMFS_AT_FN("Describe", __LINE__), text ? text : u""};
  }
  std::uint64_t GetId() const override { return id_; }
  void Cancel() override {
    if (std::shared_ptr<Async::Work> work = work_.lock()) {
      work->Cancel();
    }
  }

 private:
  const std::uint64_t id_;
  const std::weak_ptr<Async::Work> work_;
};

struct Task {
  std::shared_ptr<Async::Work> work;
  Async::Completion* completion;
};

// Turns every exception from Execute into an Error, because Run is noexcept and an escaping
// exception would terminate the process; for std::bad_alloc the standard-exception error becomes
// the inner cause of the out-of-memory error.
Common::Error ExecuteCatching(Async::Work& work) {
  try {
    return work.Execute();
  } catch (const Common::Error& error) {
    return error;
  } catch (const std::bad_alloc& exception) {
    return Common::Error(kOutOfMemoryCode, "Not enough memory to complete the operation.",
                         VMFS_AT_FN("Execute", __LINE__),
                         Common::Error(kStandardExceptionCode, exception.what(),
                                       VMFS_AT_FN("Execute", __LINE__)));
  } catch (const std::exception& exception) {
    return Common::Error(kStandardExceptionCode, exception.what(), VMFS_AT_FN("Execute", __LINE__));
  } catch (...) {
    return Common::Error(kStandardExceptionCode, "Unknown exception.",
                         VMFS_AT_FN("Execute", __LINE__));
  }
}

/// A work the service will not run: it learns so, and its request ends.
void Drop(Task task, const Common::ErrorLocation& where) noexcept {
  // The work is told first, then released, and only then does the request end, so Complete runs
  // after the service has let go of the work.
  task.work->Cancel();
  task.work.reset();
  task.completion->Complete(Async::MakeCancellationError(where));
}

void Run(Task task) noexcept {
  Common::Error result = ExecuteCatching(*task.work);
  // Released before Complete for the same reason as in Drop.
  task.work.reset();
  task.completion->Complete(result);
}

/// The service whose worker the current thread is, if any.
thread_local const void* t_workerOf = nullptr;

// Compares the thread-local mark set in WorkerLoop with this service's state, so a worker of
// another service may still resize or shut this one down.
void EnsureNotWorker(const void* state, const char* operation) {
  if (t_workerOf == state) {
    throw std::logic_error(std::string(operation) +
                           " called on a worker thread of the same service");
  }
}

}  // namespace

namespace Detail {

struct AsyncServiceState {
  std::mutex mutex;  // guards everything below but `control`
  std::condition_variable wake;
  std::deque<Task> queue;
  std::vector<std::thread> threads;
  std::size_t workerCount = 0;
  bool stopping = false;  // shut down: nothing is accepted any more
  bool retiring = false;  // the current threads leave after their work

  std::mutex control;  // one thread replaces or joins the workers at a time
  std::atomic<std::uint64_t> lastJobId{0};

  void WorkerLoop() {
    t_workerOf = this;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return retiring || stopping || !queue.empty(); });
      // A retiring worker leaves at once and leaves queued tasks for the replacement threads; a
      // stopping worker leaves only when the queue is empty, which Shutdown has made so by
      // swapping it out.
      if (retiring || queue.empty()) {
        return;
      }
      Task task = std::move(queue.front());
      queue.pop_front();
      // Unlocked while the work runs so Schedule and the other workers are not blocked.
      lock.unlock();
      Run(std::move(task));
      lock.lock();
    }
  }

  /// Called with `mutex` held.
  void StartWorkers(std::size_t count) {
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      threads.emplace_back(&AsyncServiceState::WorkerLoop, this);
      // Updated after each thread starts, so if emplace_back throws, the count matches the threads
      // that exist.
      workerCount = threads.size();
    }
  }
};

}  // namespace Detail

std::size_t AsyncService::DefaultWorkerCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when it cannot tell.
  return cores > 0 ? cores : 1;
}

AsyncService::AsyncService(std::size_t workers)
    : state_(std::make_unique<Detail::AsyncServiceState>()) {
  if (workers == 0) {
    throw std::invalid_argument("an asynchronous-work service needs at least one worker");
  }
  try {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->StartWorkers(workers);
  } catch (...) {
    // Joins the threads already started before rethrowing; the destructor will not run, and
    // destroying a joinable std::thread would call std::terminate.
    Shutdown();
    throw;
  }
}

AsyncService::~AsyncService() { Shutdown(); }

std::shared_ptr<Async::Job> AsyncService::Schedule(std::shared_ptr<Async::Work> work,
                                                   Async::Completion& completion) {
  if (!work) {
    throw std::invalid_argument("a null work cannot be scheduled");
  }
  // fetch_add returns the previous value, so the first id is 1; a work dropped after shutdown also
  // uses up an id.
  auto job = std::make_shared<ScheduledJob>(state_->lastJobId.fetch_add(1) + 1, work);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->stopping) {
      state_->queue.push_back(Task{std::move(work), &completion});
      state_->wake.notify_one();
      return job;
    }
  }
  // Dropped after the lock is released, so the completion may schedule again or shut the service
  // down.
  Drop(Task{std::move(work), &completion}, VMFS_AT_FN("Schedule", __LINE__));
  return nullptr;
}

std::size_t AsyncService::WorkerCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->workerCount;
}

void AsyncService::SetWorkerCount(std::size_t workers) {
  if (workers == 0) {
    throw std::invalid_argument("an asynchronous-work service needs at least one worker");
  }
  EnsureNotWorker(state_.get(), "SetWorkerCount");
  // Held across the join so that a concurrent Shutdown waits before taking the thread vector.
  std::lock_guard<std::mutex> control(state_->control);
  std::vector<std::thread> old;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping) {
      throw std::logic_error("the asynchronous-work service is shut down");
    }
    // The flag and the swap happen under one lock, so every thread in `old` sees retiring when it
    // is woken.
    state_->retiring = true;
    old.swap(state_->threads);
  }
  state_->wake.notify_all();
  for (std::thread& thread : old) {
    thread.join();
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  // The count stays 0 when a shutdown has won, matching the empty thread vector.
  state_->retiring = false;
  state_->workerCount = 0;
  if (!state_->stopping) {  // a shutdown that came meanwhile wins
    state_->StartWorkers(workers);
  }
}

void AsyncService::Shutdown() {
  EnsureNotWorker(state_.get(), "Shutdown");
  std::deque<Task> dropped;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->queue);
  }
  state_->wake.notify_all();
  // No lock is held here: a completion may schedule (and be dropped too) or
  // even shut the service down itself.
  for (Task& task : dropped) {
    Drop(std::move(task), VMFS_AT_FN("Shutdown", __LINE__));
  }
  // Taken only after the drops, so completions run without it; it waits for a SetWorkerCount in
  // progress, then joins whatever threads are left, each finishing its running work first.
  std::lock_guard<std::mutex> control(state_->control);
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    threads.swap(state_->threads);
    state_->workerCount = 0;
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}

namespace {

std::mutex g_globalMutex;
std::unique_ptr<AsyncService> g_global;

}  // namespace

AsyncService& GlobalAsyncService() {
  std::lock_guard<std::mutex> lock(g_globalMutex);
  if (!g_global) {
    g_global = std::make_unique<AsyncService>();
  }
  return *g_global;
}

void ConfigureAsyncService(std::size_t workers) {
  AsyncService* service = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_globalMutex);
    if (!g_global) {
      g_global = std::make_unique<AsyncService>(workers);
      return;
    }
    // The raw pointer stays valid because g_global is never reset.
    service = g_global.get();
  }
  // Outside the lock: a running work may ask for the service meanwhile.
  service->SetWorkerCount(workers);
}

}  // namespace Host

// Hands the lazily created global service out through its Async::Service base.
extern "C" VMFS_HOST_API void GetAsyncService(Async::Service** service) {
  *service = &Host::GlobalAsyncService();
}
