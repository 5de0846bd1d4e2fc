// Recursive locks under contention. Run under ThreadSanitizer too: the
// counters below are plain ints, so any hole in the locking is a race.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/critical_section.h"
#include "runtime/mutex.h"

namespace {

// One face for the three locks under test.
struct PlainCriticalSection {
  Common::CriticalSection lock;
  void Acquire() { lock.Enter(); }
  void Release() { lock.Leave(); }
};

struct IdleReleasingCriticalSection {
  Common::CriticalSection lock{true};
  void Acquire() { lock.Enter(); }
  void Release() { lock.Leave(); }
};

struct RecursiveMutex {
  Common::Mutex lock;
  void Acquire() { lock.Lock(); }
  void Release() { lock.Unlock(); }
};

template <class Lock>
class RecursiveLockTest : public ::testing::Test {
 protected:
  Lock lock_;
};

using LockTypes = ::testing::Types<PlainCriticalSection, IdleReleasingCriticalSection, RecursiveMutex>;
TYPED_TEST_SUITE(RecursiveLockTest, LockTypes);

// A short grace period in which a wrongly admitted thread would get in.
void LetOthersRun() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

TYPED_TEST(RecursiveLockTest, OwnerMustLeaveAsOftenAsItEntered) {
  this->lock_.Acquire();
  this->lock_.Acquire();
  std::atomic<bool> otherIn{false};
  std::thread other([&] {
    this->lock_.Acquire();
    otherIn = true;
    this->lock_.Release();
  });
  LetOthersRun();
  EXPECT_FALSE(otherIn);
  this->lock_.Release();
  LetOthersRun();
  EXPECT_FALSE(otherIn) << "a thread got in while the owner still held the lock once";
  this->lock_.Release();
  other.join();
  EXPECT_TRUE(otherIn);
}

TYPED_TEST(RecursiveLockTest, SerialisesManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        this->lock_.Acquire();
        if (i % 2 == 0) {
          this->lock_.Acquire();  // nested entry on every other round
          ++counter;
          this->lock_.Release();
        } else {
          ++counter;
        }
        this->lock_.Release();
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(counter, long{kThreads} * kRounds);
}

// Contended and uncontended phases alternate, so an idle-releasing lock
// destroys and recreates its semaphore while others may be arriving.
TYPED_TEST(RecursiveLockTest, SurvivesAlternatingContention) {
  constexpr int kRounds = 300;
  long counter = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::thread a([&] {
      for (int i = 0; i < 50; ++i) {
        this->lock_.Acquire();
        ++counter;
        this->lock_.Release();
      }
    });
    std::thread b([&] {
      for (int i = 0; i < 50; ++i) {
        this->lock_.Acquire();
        ++counter;
        this->lock_.Release();
      }
    });
    a.join();
    b.join();
    this->lock_.Acquire();  // uncontended
    ++counter;
    this->lock_.Release();
  }
  EXPECT_EQ(counter, long{kRounds} * 101);
}

TEST(LockGuards, HoldForTheScope) {
  Common::CriticalSection section;
  Common::Mutex mutex;
  std::atomic<int> inside{0};
  std::vector<std::thread> threads;
  int maxInside = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        Common::CriticalSectionLock sectionLock(section);
        Common::MutexLock mutexLock(mutex);
        const int now = ++inside;
        if (now > maxInside) {
          maxInside = now;
        }
        --inside;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(maxInside, 1);
}

}  // namespace
