// The file item provider over the reference host's local VFS and its
// asynchronous-work service: real folders, the children limit, pages, and
// every VFS operation failing in turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "async/cancellation.h"
#include "host/async_service.h"
#include "host/fault_injecting_vfs.h"
#include "item_provider/error_item.h"
#include "local_vfs_fixture.h"
#include "runtime/error_source.h"
#include "unit_reading.h"

VMFS_ERROR_SOURCE("tests/item_provider/provider_local_vfs_test", 0x7700ull);

namespace {

using namespace ItemProviderTest;
using Gtob::Gxt::ItemKey;
using Host::VfsOperation;

// The code of every injected failure. Error items are later checked to carry it.
constexpr std::uint32_t kInjectedCode = 0x7E570060;

class LocalProviderTest : public ::testing::Test {
 protected:
  // The machine folder holds 6000 + 250 + 3 = 6253 files, so it is built once for the whole suite
  // and removed when the suite ends.
  static void SetUpTestSuite() { machine_ = new LocalMachine(); }
  static void TearDownTestSuite() {
    delete machine_;
    machine_ = nullptr;
  }

  // Each test gets a fresh local VFS with the suite's machine added. It is wrapped in the
  // fault-injecting VFS, so each test arms its own failures. A false error from AddMachine means
  // success.
  LocalProviderTest() : provider_(service_, factory_, std::make_shared<LocalStrategy>()) {
    auto local = std::make_shared<Host::LocalVfs>();
    EXPECT_FALSE(local->AddMachine(machine_->Guid(), machine_->Folder()));
    faults_ = std::make_shared<Host::FaultInjectingVfs>(local);
    provider_.RegisterVfs(faults_);
  }

  static ItemKey Folder(const std::u16string& relative) {
    return ItemKey(machine_->Path(relative), kDir);
  }
  // An error item is recognised only by its fixed id and type.
  static bool IsErrorItem(const ItemKey& key) { return key == ItemKey(u"DMS_ERROR", "dms::error"); }

  static LocalMachine* machine_;
  Por::Construction::InMemoryUnitFactory factory_;
  std::shared_ptr<Host::FaultInjectingVfs> faults_;
  GctFileItemProvider::FileItemProvider provider_;
  // Two worker threads run the requests, so consumers and completions are called from other
  // threads. That is why this file uses SafeConsumer and a completion whose Wait blocks.
  Host::AsyncService service_{2};  // last: shut down (drained) first
};

LocalMachine* LocalProviderTest::machine_ = nullptr;

// The 6000-file folder is cut at 5000 with a successful completion. The zero-padded names arrive
// from file00000 through file04999.
TEST_F(LocalProviderTest, AListingOfManyFilesStopsAtTheLimit) {
  SafeConsumer consumer;
  WaitableCompletion completion;
  ASSERT_NE(provider_.GetChildren(Folder(u"ds1/big"), nullptr, consumer, completion), nullptr);
  ASSERT_TRUE(completion.Wait());
  EXPECT_FALSE(completion.Last()) << completion.Last().Code();
  const auto names = consumer.Names();
  ASSERT_EQ(names.size(), 5000u);
  EXPECT_EQ(names.front(), u"file00000.vmdk");
  EXPECT_EQ(names.back(), u"file04999.vmdk");
  EXPECT_EQ(consumer.Keys().front(), ItemKey(machine_->Path(u"ds1/big/file00000.vmdk"), kFile));
}

// A consumer that stops at its first item ends the listing with success and exactly one item.
TEST_F(LocalProviderTest, AConsumerStoppingAtTheFirstItemGetsOne) {
  SafeConsumer consumer(/*stopAt=*/1);
  WaitableCompletion completion;
  provider_.GetChildren(Folder(u"ds1/big"), nullptr, consumer, completion);
  ASSERT_TRUE(completion.Wait());
  EXPECT_FALSE(completion.Last());
  EXPECT_EQ(consumer.Count(), 1u);
}

// Listing the machine key yields one item per datastore in the machine folder, typed sys_root by
// LocalStrategy's kind mapping.
TEST_F(LocalProviderTest, TheRootListsDatastoresWithTheirReadiness) {
  SafeConsumer consumer;
  WaitableCompletion completion;
  provider_.GetChildren(ItemKey(u"", kMachine), nullptr, consumer, completion);
  ASSERT_TRUE(completion.Wait());
  ASSERT_EQ(consumer.Names(), (std::vector<std::u16string>{u"ds1", u"ds2"}));
  const auto ds1 = consumer.Attributes(0);
  const auto ds2 = consumer.Attributes(1);
  EXPECT_EQ(Get<std::u16string>(*ds1, "VolumeLabel"), u"ds1");
  EXPECT_TRUE(Get<bool>(*ds1, "MediaIsReady"));
  EXPECT_FALSE(Get<bool>(*ds2, "MediaIsReady"));  // empty
  EXPECT_EQ(consumer.Keys()[0].type, kSysRoot);
}

TEST_F(LocalProviderTest, AResolvedFileHangsBelowItsFolder) {
  SafeConsumer consumer;
  WaitableCompletion completion;
  const ItemKey key(machine_->Path(u"ds1/small/file00001.vmdk"), kFile);
  provider_.Resolve(key, nullptr, consumer, completion);
  ASSERT_TRUE(completion.Wait());
  ASSERT_EQ(consumer.Count(), 1u);
  EXPECT_EQ(consumer.Keys()[0], key);
  // The size is 1 because Fill wrote the file's index, "1", as its only byte.
  EXPECT_EQ(Get<unsigned long long>(*consumer.Attributes(0), "Size"), 1u);
}

// With 250 files the pages hold 100, 100 and 50. The next Subscribe is idle.
TEST_F(LocalProviderTest, APagedListingDeliversPagesThenTurnsIdle) {
  SafeConsumer first;
  WaitableCompletion firstDone;
  std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription> subscription;
  provider_.GetChildrenWithSubscription(Folder(u"ds1/pages"), nullptr, first, subscription,
                                        firstDone);
  ASSERT_TRUE(firstDone.Wait());
  EXPECT_EQ(first.Count(), 100u);

  for (const std::size_t expected : {100u, 50u}) {
    SafeConsumer consumer;
    WaitableCompletion done;
    ASSERT_NE(subscription->Subscribe(consumer, done), nullptr);
    ASSERT_TRUE(done.Wait());
    EXPECT_FALSE(done.Last());
    EXPECT_EQ(consumer.Count(), expected);
  }
  SafeConsumer idle;
  WaitableCompletion idleDone;
  auto job = subscription->Subscribe(idle, idleDone);
  ASSERT_NE(job, nullptr);
  // Cancel completes the idle job synchronously, so the call count is read without waiting.
  job->Cancel();
  EXPECT_EQ(idleDone.Calls(), 1);
  EXPECT_EQ(idleDone.Last().Code(), Async::kCanceledErrorCode);
  EXPECT_EQ(idle.Count(), 0u);
}

/// What a request ends with: a failed completion (and a null handle), or a
/// successful one after some items, the last of them possibly an error item
/// that carries the injected failure.
struct Outcome {
  // A nonzero code means the completion failed and the request must have returned a null handle.
  std::uint32_t completionCode;  // 0: success
  std::size_t items;
  bool errorItem;
};
// Fails expects a failed completion with no items. Items expects success with that many plain
// items. ErrorItem expects success with a single error item.
Outcome Fails(std::uint32_t code) { return {code, 0, false}; }
Outcome Items(std::size_t items) { return {0, items, false}; }
Outcome ErrorItem() { return {0, 1, true}; }

// One VFS operation fails on every call, with the expected outcome for each of the three requests
// below.
struct FaultCase {
  const char* name;
  VfsOperation operation;
  Outcome listFolder;  // ds1/small: three files
  Outcome listRoot;    // two datastores
  Outcome resolve;     // one file
};

class EveryOperationFailing : public LocalProviderTest,
                              public ::testing::WithParamInterface<FaultCase> {};

// Runs all three requests against the same armed operation, re-arming it before each one.
TEST_P(EveryOperationFailing, EndsTheRequestAsTheProviderPromises) {
  const FaultCase& c = GetParam();
  const Common::Error injected(kInjectedCode, u"injected", VMFS_HERE);
  struct Request {
    const char* name;
    Outcome expected;
    std::function<std::shared_ptr<Async::Job>(SafeConsumer&, WaitableCompletion&)> start;
  };
  const ItemKey file(machine_->Path(u"ds1/small/file00001.vmdk"), kFile);
  const Request requests[] = {
      {"ListFolder", c.listFolder,
       [&](SafeConsumer& s, WaitableCompletion& w) {
         return provider_.GetChildren(Folder(u"ds1/small"), nullptr, s, w);
       }},
      {"ListRoot", c.listRoot,
       [&](SafeConsumer& s, WaitableCompletion& w) {
         return provider_.GetChildren(ItemKey(u"", kMachine), nullptr, s, w);
       }},
      {"Resolve", c.resolve,
       [&](SafeConsumer& s, WaitableCompletion& w) { return provider_.Resolve(file, nullptr, s, w); }},
  };
  for (const Request& request : requests) {
    SCOPED_TRACE(request.name);
    faults_->FailNth(c.operation, 0, injected);  // every call
    SafeConsumer consumer;
    WaitableCompletion completion;

    const auto job = request.start(consumer, completion);

    // Blocks until the first completion call arrives from a service thread.
    ASSERT_TRUE(completion.Wait());
    const Outcome& expected = request.expected;
    EXPECT_EQ(completion.Last().Code(), expected.completionCode);
    if (expected.completionCode) {
      EXPECT_EQ(job, nullptr);
    }
    ASSERT_EQ(consumer.Count(), expected.items);
    // The error item must be the last one delivered. Its Error attribute must contain the injected
    // code, though the top-level code may differ.
    if (expected.errorItem) {
      ASSERT_TRUE(IsErrorItem(consumer.Keys().back()));
      const auto stored = Get<Common::Error>(*consumer.Attributes(expected.items - 1), "Error");
      EXPECT_TRUE(stored.Contains(kInjectedCode)) << stored.Code();
    } else {
      for (const ItemKey& key : consumer.Keys()) EXPECT_FALSE(IsErrorItem(key));
    }
  }
  faults_->Reset();
}

// Enumerate failing spoils both listings but not the resolve of a single file. GetParent failing
// leaves the listings whole but spoils the resolve, which needs the parent key. MoveNext failing
// turns each listing into an empty success.
INSTANTIATE_TEST_SUITE_P(
    LocalProvider, EveryOperationFailing,
    ::testing::Values(
        // No instance: no file system serves the path.
        FaultCase{"CreateInstance", VfsOperation::CreateInstance, Fails(0x92001E), Fails(0x92001E),
                  Fails(0x92001E)},
        FaultCase{"OpenFileSystem", VfsOperation::OpenFileSystem, Fails(kInjectedCode),
                  Fails(kInjectedCode), Fails(kInjectedCode)},
        FaultCase{"Open", VfsOperation::Open, ErrorItem(), ErrorItem(), ErrorItem()},
        FaultCase{"GetPath", VfsOperation::GetPath, ErrorItem(), ErrorItem(), ErrorItem()},
        FaultCase{"GetName", VfsOperation::GetName, ErrorItem(), ErrorItem(), ErrorItem()},
        // Only an attribute is lost.
        FaultCase{"GetNativePath", VfsOperation::GetNativePath, Items(3), Items(2), Items(1)},
        // The strategy needs the kind for the type (of the parent, in a resolve).
        FaultCase{"GetKind", VfsOperation::GetKind, ErrorItem(), ErrorItem(), ErrorItem()},
        FaultCase{"GetProperties", VfsOperation::GetProperties, Items(3), Items(2), Items(1)},
        FaultCase{"Enumerate", VfsOperation::Enumerate, ErrorItem(), ErrorItem(), Items(1)},
        FaultCase{"GetParent", VfsOperation::GetParent, Items(3), Items(2), ErrorItem()},
        // A failing step of an enumerator is its end.
        FaultCase{"MoveNext", VfsOperation::MoveNext, Items(0), Items(0), Items(1)}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Each operation is failed once, at each of its first eight calls, for each of three requests.
// Every request must still end exactly once.
TEST_F(LocalProviderTest, AFailureAtAnyCallEndsEveryRequestOnce) {
  const Common::Error injected(kInjectedCode, u"injected", VMFS_HERE);
  const VfsOperation operations[] = {
      VfsOperation::CreateInstance, VfsOperation::OpenFileSystem, VfsOperation::Open,
      VfsOperation::GetPath,        VfsOperation::GetName,        VfsOperation::GetNativePath,
      VfsOperation::GetKind,        VfsOperation::GetProperties,  VfsOperation::Enumerate,
      VfsOperation::GetParent,      VfsOperation::MoveNext};
  // Completions and consumers are held by unique_ptr in vectors so their addresses stay fixed.
  // Service threads may still call them until the Shutdown at the end.
  std::vector<std::unique_ptr<WaitableCompletion>> completions;
  std::vector<std::unique_ptr<SafeConsumer>> consumers;
  std::vector<std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription>> subscriptions;
  for (const VfsOperation operation : operations) {
    for (std::uint64_t n = 1; n <= 8; ++n) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(operation) << " #" << n);
      for (int request = 0; request < 3; ++request) {
        faults_->FailNth(operation, n, injected);
        consumers.push_back(std::make_unique<SafeConsumer>());
        completions.push_back(std::make_unique<WaitableCompletion>());
        SafeConsumer& consumer = *consumers.back();
        WaitableCompletion& completion = *completions.back();
        std::shared_ptr<Async::Job> job;
        if (request == 0) {
          job = provider_.GetChildren(ItemKey(u"", kMachine), nullptr, consumer, completion);
        } else if (request == 1) {
          job = provider_.Resolve(ItemKey(machine_->Path(u"ds1/small/file00002.vmdk"), kFile),
                                  nullptr, consumer, completion);
        } else {
          // Each subscribed listing gets its own slot, kept alive with the other objects.
          subscriptions.emplace_back();
          try {
            job = provider_.GetChildrenWithSubscription(Folder(u"ds1/small"), nullptr, consumer,
                                                        subscriptions.back(), completion);
          } catch (const Common::Error&) {
            // Making the listing failed: thrown, never completed.
            EXPECT_EQ(subscriptions.back(), nullptr);
            // A listing that throws is never completed by the provider. Completing it here keeps
            // the Wait and the final check of one call valid for it.
            completion.Complete(Common::Error());
          }
        }
        // A null handle: the request was over before it returned.
        if (!job) {
          EXPECT_EQ(completion.Calls(), 1);
        }
        ASSERT_TRUE(completion.Wait());
        const auto keys = consumer.Keys();
        // Only the last item may be an error item. No request here yields more than three items:
        // two datastores, one file, or the three files of ds1/small.
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) EXPECT_FALSE(IsErrorItem(keys[i]));
        EXPECT_LE(keys.size(), 3u);
      }
    }
  }
  service_.Shutdown();  // nothing of the requests runs any more
  // Once the service has drained, each completion must have been called exactly once, never a
  // second time by late work.
  for (const auto& completion : completions) EXPECT_EQ(completion->Calls(), 1);
}

}  // namespace
