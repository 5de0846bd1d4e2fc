// The file item provider under load: many listings, resolves and paged
// subscriptions at once on the reference host's work service, and host
// threads racing to subscribe for the next page of one listing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/async_service.h"
#include "local_vfs_fixture.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("tests/item_provider/provider_threads_test", 0x7800ull);

namespace {

using namespace ItemProviderTest;
using Gtob::Gxt::ItemKey;

class ProviderThreadsTest : public ::testing::Test {
 protected:
  // The machine is built once for the whole suite, so every test and every thread reads the same
  // folder tree. TearDownTestSuite deletes it and resets the pointer.
  static void SetUpTestSuite() { machine_ = new LocalMachine(); }
  static void TearDownTestSuite() {
    delete machine_;
    machine_ = nullptr;
  }

  // Each test gets its own provider and its own LocalVfs, which knows the shared machine.
  // EXPECT_FALSE expects AddMachine to report nothing for the machine's guid and folder before the
  // VFS is registered.
  ProviderThreadsTest() : provider_(service_, factory_, std::make_shared<LocalStrategy>()) {
    auto local = std::make_shared<Host::LocalVfs>();
    EXPECT_FALSE(local->AddMachine(machine_->Guid(), machine_->Folder()));
    provider_.RegisterVfs(local);
  }

  // Builds a directory key from a path relative to the machine's folder; the listings below use it
  // for ds1/pages.
  static ItemKey Folder(const std::u16string& relative) {
    return ItemKey(machine_->Path(relative), kDir);
  }

  /// Delivers a whole paged listing of ds1/pages; the number of items.
  std::size_t PagedListing() {
    // Starts a subscribed listing, then subscribes for the next page round after round, all into
    // the one consumer, until a round adds nothing.
    SafeConsumer consumer;
    WaitableCompletion firstDone;
    std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription> subscription;
    provider_.GetChildrenWithSubscription(Folder(u"ds1/pages"), nullptr, consumer, subscription,
                                          firstDone);
    if (!firstDone.Wait()) return 0;
    // The loop stops when a round leaves Count unchanged, that is, when no new page arrived.
    // Because before starts at 0, a second round runs only if the first page delivered something.
    for (std::size_t before = 0; consumer.Count() != before;) {
      before = consumer.Count();
      WaitableCompletion done;
      auto job = subscription->Subscribe(consumer, done);
      // The last page leaves the subscription idle: nothing more arrives.
      if (!done.Wait(std::chrono::milliseconds(consumer.Count() == 250 ? 0 : 60000))) {
        // Cancel the idle job, then wait again so its completion has fired before done goes out of
        // scope at the end of the round.
        job->Cancel();
        done.Wait();
      }
    }
    // A set overlapped flag on the consumer makes the result 0, so a caller that compares against
    // 250 fails.
    return consumer.overlapped ? 0 : consumer.Count();
  }

  static LocalMachine* machine_;
  Por::Construction::InMemoryUnitFactory factory_;
  GctFileItemProvider::FileItemProvider provider_;
  Host::AsyncService service_{4};
};

LocalMachine* ProviderThreadsTest::machine_ = nullptr;

// Six threads run four rounds each against one provider. Each round fires three requests at once:
// the paged folder, the machine root and a resolve of one file. It then runs a full paged listing.
// Failures are counted in an atomic and checked once, after every thread has joined.
TEST_F(ProviderThreadsTest, ManyRequestsAtOnceEachGetTheirOwnAnswer) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 4;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        SafeConsumer listing, root, resolved;
        WaitableCompletion listingDone, rootDone, resolvedDone;
        provider_.GetChildren(Folder(u"ds1/pages"), nullptr, listing, listingDone);
        provider_.GetChildren(ItemKey(u"", kMachine), nullptr, root, rootDone);
        // (t + round) % 3 picks one of three files, so threads resolve the same files
        // concurrently. For example, t=2 and round=3 give 5 % 3 = 2, which makes file00002.vmdk.
        const std::u16string file = u"ds1/small/file0000" + std::u16string(1, u'0' + (t + round) % 3) + u".vmdk";
        provider_.Resolve(ItemKey(machine_->Path(file), kFile), nullptr, resolved, resolvedDone);
        // Every wait must succeed and every Last() must be falsy. The listing must hold 250 items,
        // the root 2, and the resolve one item whose id is the requested path. Because &&
        // short-circuits, PagedListing runs only when all of that held.
        const bool ok = listingDone.Wait() && rootDone.Wait() && resolvedDone.Wait() &&
                        !listingDone.Last() && !rootDone.Last() && !resolvedDone.Last() &&
                        listing.Count() == 250 && root.Count() == 2 && resolved.Count() == 1 &&
                        resolved.Keys()[0].id == machine_->Path(file) && PagedListing() == 250;
        if (!ok) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

// Four threads race to subscribe for the pages after the first one, all on one subscription. A
// refused Subscribe returns no job and must carry one fixed code. Accepted ones must never deliver
// two pages at once, and the remaining items must arrive exactly once.
TEST_F(ProviderThreadsTest, RacingSubscribesNeverRunTwoPagesAtOnce) {
  SafeConsumer first;
  WaitableCompletion firstDone;
  std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription> subscription;
  provider_.GetChildrenWithSubscription(Folder(u"ds1/pages"), nullptr, first, subscription,
                                        firstDone);

  SafeConsumer pages;  // shared by every accepted Subscribe
  // The first page holds 100 of the 250 items (checked below), which leaves 150 for Subscribe.
  constexpr std::size_t kRest = 150;
  std::atomic<int> refused{0};
  std::atomic<int> wrongCodes{0};
  std::mutex mutex;
  std::vector<std::unique_ptr<WaitableCompletion>> accepted;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Count is read without the mutex. A thread can therefore start one more Subscribe after the
      // target is reached, and that job is the idle one cancelled in the inner loop.
      while (pages.Count() < kRest) {
        auto done = std::make_unique<WaitableCompletion>();
        auto job = subscription->Subscribe(pages, *done);
        // A null job means the subscription refused. done has then already completed, and the code
        // in its Last() must be 0x1C30007.
        if (!job) {
          ++refused;
          if (done->Last().Code() != 0x1C30007) ++wrongCodes;
          std::this_thread::yield();
          continue;
        }
        // A page completes by itself; an idle job (the listing is over)
        // only when cancelled.
        while (!done->Wait(std::chrono::milliseconds(5))) {
          if (pages.Count() >= kRest) job->Cancel();
        }
        // Accepted completions are kept so that each can be checked, after the threads join, to
        // have fired exactly once.
        std::lock_guard<std::mutex> lock(mutex);
        accepted.push_back(std::move(done));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(firstDone.Wait());
  // The service is shut down before the counts and names are read.
  service_.Shutdown();

  EXPECT_EQ(first.Count(), 100u);
  EXPECT_FALSE(pages.overlapped.load());
  EXPECT_EQ(wrongCodes.load(), 0);
  const auto names = pages.Names();
  EXPECT_EQ(names.size(), kRest);
  // The set drops duplicates, so equal sizes mean no name arrived twice.
  EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()).size(), names.size());
  for (const auto& done : accepted) EXPECT_EQ(done->Calls(), 1);
  EXPECT_EQ(firstDone.Calls(), 1);
}

}  // namespace
