/*
 * Checks that a TLS key allocated with a destructor holds a separate value in each thread, and
 * that the destructor runs at thread exit only for threads that stored a non-null value.
 */
#include "runtime/tls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<int> destroyed{0};
std::atomic<void*> destroyedValue{nullptr};

void CountDestruction(void* value) {
  destroyedValue = value;
  ++destroyed;
}

TEST(Tls, ValuesArePerThreadAndDestroyedAtThreadExit) {
  destroyed = 0;
  const std::uint32_t key = Common::TlsAlloc(&CountDestruction);
  ASSERT_NE(key, Common::Tls::OUT_OF_INDEXES);

  int mine = 1;
  int theirs = 2;
  ASSERT_TRUE(Common::TlsSet(key, &mine));
  std::thread other([&] {
    EXPECT_EQ(Common::TlsGet(key), nullptr);
    EXPECT_TRUE(Common::TlsSet(key, &theirs));
    EXPECT_EQ(Common::TlsGet(key), &theirs);
  });
  other.join();
  // join means the other thread has exited, so its destructor has already run with that thread's
  // value.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(destroyedValue, &theirs);
  EXPECT_EQ(Common::TlsGet(key), &mine);

  // Clearing the main thread's value before freeing the key leaves nothing for the destructor to
  // run on.
  ASSERT_TRUE(Common::TlsSet(key, nullptr));
  EXPECT_TRUE(Common::TlsFree(key));
}

TEST(Tls, ThreadWithoutValueIsNotDestroyed) {
  destroyed = 0;
  const std::uint32_t key = Common::TlsAlloc(&CountDestruction);
  ASSERT_NE(key, Common::Tls::OUT_OF_INDEXES);
  std::thread([] {}).join();
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(Common::TlsFree(key));
}

}  // namespace
