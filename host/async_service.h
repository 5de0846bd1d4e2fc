#pragma once
// The reference host's asynchronous-work service: a fixed pool of worker
// threads running Async::Work objects in the order they were scheduled.
//
// Threading contract
// - Schedule() may be called from any thread, works and completions
//   included. It never runs the work on the calling thread and never waits
//   for running works.
// - Each scheduled work has its Execute() called at most once, on one worker
//   thread. Works run concurrently up to the number of workers.
// - The completion of every scheduled work is called exactly once:
//     with the result of Execute();
//     with the thrown Common::Error, or an error wrapping a standard
//     exception (0x14B0001 with its what() text; 0x40006 for std::bad_alloc),
//     when Execute() throws;
//     with the cancellation error 0xF90002 when the service drops the work
//     unrun (at shutdown, or when scheduled after shutdown; the work gets
//     Cancel() first and Execute() never).
//   It is called on the worker thread that ran the work, or on the thread
//   that drops it (Shutdown(), Schedule()). The service releases its
//   reference to the work before calling it, so when Complete() runs the
//   service no longer touches anything of the request. Complete() must not
//   throw.
// - Job::Cancel() may be called from any thread at any time, also after the
//   request has completed or the service is gone; while the service still
//   holds the work it calls the work's Cancel(). A work cancelled while
//   queued still reaches its Execute(), which is expected to return quickly
//   (a quantum work returns the cancellation error without running). The
//   handle does not keep the work alive.
// - Shutdown() stops accepting works, drops the queued ones (see above;
//   their completions run on the calling thread with no lock held, so they
//   may schedule or shut down again), waits for the running ones to finish
//   (it does not cancel them) and joins the threads. It is idempotent; the
//   destructor calls it. Shut a service down before unloading a module whose
//   works it may still hold.
// - SetWorkerCount() lets the running works finish, then replaces the
//   threads; queued works stay queued and run on the new threads. A
//   Shutdown() that arrives meanwhile wins: no new threads are started.
// - Shutdown() and SetWorkerCount() wait for worker threads, so they must
//   not be called from inside a work or from a completion called on a
//   worker thread; they throw std::logic_error if they are.

#include <cstddef>
#include <memory>

#include "async/service.h"
#include "host_api.h"

namespace Host {

namespace Detail {
struct AsyncServiceState;
}  // namespace Detail

class VMFS_HOST_API AsyncService final : public Async::Service {
 public:
  /// The number of hardware threads, at least 1.
  static std::size_t DefaultWorkerCount();

  /// Starts `workers` threads; throws std::invalid_argument for 0.
  explicit AsyncService(std::size_t workers = DefaultWorkerCount());
  ~AsyncService() override;

  /// Queues `work` and returns its job. After shutdown the work is dropped
  /// at once (its completion gets the cancellation error) and the handle is
  /// null. A null `work` throws std::invalid_argument; completion is then
  /// not called.
  std::shared_ptr<Async::Job> Schedule(std::shared_ptr<Async::Work> work,
                                       Async::Completion& completion) override;

  std::size_t WorkerCount() const;
  /// Throws std::invalid_argument for 0 and std::logic_error after shutdown.
  void SetWorkerCount(std::size_t workers);
  void Shutdown();

 private:
  std::unique_ptr<Detail::AsyncServiceState> state_;
};

/// The process-wide service that GetAsyncService hands out, created on first
/// use with DefaultWorkerCount() threads. It lives until the process exits,
/// so pointers to it stay valid; it is shut down at exit.
VMFS_HOST_API AsyncService& GlobalAsyncService();

/// Sets the size of the process-wide service: creates it with `workers`
/// threads, or resizes it when it exists. Call it from a host thread, not
/// from a work.
VMFS_HOST_API void ConfigureAsyncService(std::size_t workers);

}  // namespace Host
