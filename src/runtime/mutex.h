#pragma once
// A recursive POSIX mutex that can live in static storage: it is constant
// initialised, so it works before (and during) dynamic initialisation of
// other statics.

#include <pthread.h>

namespace Common {

class Mutex {
 public:
  constexpr Mutex() noexcept : handle_(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP) {}
  ~Mutex() { pthread_mutex_destroy(&handle_); }

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  /// The owning thread may lock again; it unlocks as often as it locked.
  void Lock();
  /// Unlocking from a thread that does not own the mutex is a broken
  /// invariant and raises a safe assertion.
  void Unlock();

 private:
  pthread_mutex_t handle_;
};

/// Holds a Mutex for the lifetime of the scope.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() { mutex_.Unlock(); }

  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace Common
