#pragma once
// A recursive lock that costs one atomic operation when uncontended and
// creates its semaphore only when two threads first meet on it.

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>

namespace Common {

class CriticalSection {
 public:
  /// With `releaseSemaphoreWhenIdle` the semaphore is destroyed again each
  /// time the lock is entered uncontended, for locks that are contended
  /// rarely and live long. Constant initialised, so a static instance works
  /// before dynamic initialisation.
  constexpr explicit CriticalSection(bool releaseSemaphoreWhenIdle = false) noexcept
      : releaseSemaphoreWhenIdle_(releaseSemaphoreWhenIdle) {}
  ~CriticalSection();

  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  /// The owner may enter again; it leaves as often as it entered.
  void Enter();
  void Leave();

 private:
  sem_t* ObtainSemaphore();
  void ReleaseSemaphoreIfIdle();

  // Threads holding or waiting, each owner's re-entries counted too.
  std::atomic<std::int64_t> lockCount_{0};
  // Touched only by the owner; ownership hand-over orders the accesses.
  std::int64_t recursion_ = 0;
  std::atomic<pthread_t> owner_{0};
  std::atomic<sem_t*> semaphore_{nullptr};
  const bool releaseSemaphoreWhenIdle_;
};

/// Holds a CriticalSection for the lifetime of the scope.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : section_(section) {
    section_.Enter();
  }
  ~CriticalSectionLock() { section_.Leave(); }

  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& section_;
};

}  // namespace Common
