// Recursive critical section: an atomic count for the fast path and a
// lazily created semaphore for the waiters.

#include "runtime/critical_section.h"

#include <sched.h>

#include <new>

namespace Common {
namespace {

// Marks the semaphore slot while an owner decides whether to destroy it.
sem_t* const kReplacing = reinterpret_cast<sem_t*>(~std::uintptr_t{0});

sem_t* NewSemaphore() {
  sem_t* semaphore = new (std::nothrow) sem_t;
  if (semaphore != nullptr && sem_init(semaphore, 0, 0) != 0) {
    delete semaphore;
    semaphore = nullptr;
  }
  return semaphore;
}

void DeleteSemaphore(sem_t* semaphore) {
  sem_destroy(semaphore);
  delete semaphore;
}

}  // namespace

CriticalSection::~CriticalSection() {
  sem_t* semaphore = semaphore_.load();
  if (semaphore != nullptr && semaphore != kReplacing) {
    DeleteSemaphore(semaphore);
  }
}

void CriticalSection::Enter() {
  const pthread_t self = pthread_self();
  if (lockCount_.fetch_add(1) == 0) {
    recursion_ = 1;
    owner_.exchange(self);
  } else if (pthread_equal(owner_.load(), self)) {
    ++recursion_;
  } else {
    sem_t* semaphore = ObtainSemaphore();
    while (sem_wait(semaphore) != 0) {
      // Interrupted by a signal: keep waiting.
    }
    recursion_ = 1;
    owner_.exchange(self);
  }
  if (releaseSemaphoreWhenIdle_) {
    ReleaseSemaphoreIfIdle();
  }
}

void CriticalSection::Leave() {
  if (--recursion_ > 0) {
    lockCount_.fetch_sub(1);
    return;
  }
  owner_.exchange(0);
  if (lockCount_.fetch_sub(1) > 1) {
    sem_post(ObtainSemaphore());
  }
}

sem_t* CriticalSection::ObtainSemaphore() {
  for (;;) {
    sem_t* current = semaphore_.load();
    if (current == kReplacing) {
      sched_yield();  // the owner is deciding; it takes a few instructions
      continue;
    }
    if (current != nullptr) {
      return current;
    }
    sem_t* fresh = NewSemaphore();
    if (fresh == nullptr) {
      sched_yield();  // no memory or no semaphores; nothing else to wait on
      continue;
    }
    sem_t* expected = nullptr;
    if (semaphore_.compare_exchange_strong(expected, fresh)) {
      return fresh;
    }
    DeleteSemaphore(fresh);  // another thread installed one first
  }
}

void CriticalSection::ReleaseSemaphoreIfIdle() {
  if (semaphore_.load() == nullptr) {
    return;
  }
  // Only the owner gets here, so no one else swaps the marker in. Waiters
  // that counted themselves before the check below find the semaphore put
  // back; later ones see the marker and then null, and make a new one.
  sem_t* semaphore = semaphore_.exchange(kReplacing);
  if (recursion_ < lockCount_.load()) {
    semaphore_.store(semaphore);
    return;
  }
  semaphore_.store(nullptr);
  if (semaphore != nullptr) {
    DeleteSemaphore(semaphore);
  }
}

}  // namespace Common
