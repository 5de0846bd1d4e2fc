// The file item provider over the in-memory VFS: listings and their limit,
// resolves, the synchronous answers and the errors that end a request
// before it starts.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "async/cancellation.h"
#include "async/test_support.h"
#include "fake_vfs.h"
#include "item_provider/file_item_provider.h"
#include "item_provider/idle_subscription.h"
#include "item_provider/restraining_item_consumer.h"
#include "runtime/error_source.h"
#include "test_strategy.h"

VMFS_ERROR_SOURCE("tests/item_provider/provider_test", 0x7500ull);

namespace {

using namespace ItemProviderTest;
using AsyncTest::RecordingCompletion;
using AsyncTest::RecordingConsumer;
using Gtob::Gxt::ItemKey;

/// Hands out fixed credentials and records the paths it was asked about.
class CredentialedProvider : public GctFileItemProvider::FileItemProvider {
 public:
  using FileItemProvider::FileItemProvider;
  // Records every path it is asked about and returns fixed credentials, which the fake VFS keeps
  // in seen.
  FileManagement::Addon::Credentials GetAccessData(const std::u16string& path,
                                                   const Por::View::Unit*) override {
    paths.push_back(path);
    return {u"user", u"secret"};
  }
  std::vector<std::u16string> paths;
};

class ProviderTest : public ::testing::Test {
 protected:
  ProviderTest()
      : fs_(std::make_shared<FakeFileSystem>()),
        vfs_(std::make_shared<FakeVfs>(0, fs_)),
        provider_(service_, factory_, std::make_shared<TestStrategy>()) {
    provider_.RegisterVfs(vfs_);
  }

  ManualService service_;
  Por::Construction::InMemoryUnitFactory factory_;
  std::shared_ptr<FakeFileSystem> fs_;
  std::shared_ptr<FakeVfs> vfs_;
  CredentialedProvider provider_;
  RecordingCompletion completion_;
};

// 5001 files give 5000 items, ending at file4999. The names are unpadded here. Credentials are
// requested once, for the listed folder, and passed to the VFS.
TEST_F(ProviderTest, AListingStopsAtTheChildrenLimit) {
  fs_->AddFolder(u"zvfs:/big", 5001);
  RecordingConsumer consumer;

  auto job = provider_.GetChildren(ItemKey(u"zvfs:/big", kDirType), nullptr, consumer, completion_);
  ASSERT_NE(job, nullptr);
  service_.RunAll();

  EXPECT_EQ(consumer.Offered(), 5000);
  EXPECT_EQ(consumer.Names().back(), u"file4999");
  EXPECT_EQ(completion_.Calls(), 1);
  EXPECT_FALSE(completion_.Last());
  EXPECT_EQ(vfs_->seen.at(0), (FileManagement::Addon::Credentials{u"user", u"secret"}));
  EXPECT_EQ(provider_.paths, std::vector<std::u16string>{u"zvfs:/big"});
}

TEST_F(ProviderTest, AConsumerThatStopsGetsNoFurtherItem) {
  fs_->AddFolder(u"zvfs:/d", 10);
  RecordingConsumer consumer(/*stopAt=*/1);
  provider_.GetChildren(ItemKey(u"zvfs:/d", kDirType), nullptr, consumer, completion_);
  service_.RunAll();
  EXPECT_EQ(consumer.Offered(), 1);
  EXPECT_EQ(completion_.Calls(), 1);
  EXPECT_FALSE(completion_.Last());
}

// A machine-type key lists kRootPath, whatever its id says.
TEST_F(ProviderTest, ListingTheRootKeyListsTheRootPath) {
  fs_->AddFolder(kRootPath, 2);
  RecordingConsumer consumer;
  provider_.GetChildren(ItemKey(u"whatever", kMachineType), nullptr, consumer, completion_);
  service_.RunAll();
  EXPECT_EQ(consumer.Offered(), 2);
}

// Dropping the handle before RunAll does not stop the work, and all three items still arrive.
// Cancelling through the handle before RunAll delivers nothing and completes with the canceled
// code.
TEST_F(ProviderTest, TheHandleMayBeDroppedAndCancels) {
  fs_->AddFolder(u"zvfs:/d", 3);
  {
    RecordingConsumer consumer;
    RecordingCompletion completion;
    provider_.GetChildren(ItemKey(u"zvfs:/d", kDirType), nullptr, consumer, completion).reset();
    service_.RunAll();  // the work keeps what it needs
    EXPECT_EQ(consumer.Offered(), 3);
    EXPECT_EQ(completion.Calls(), 1);
  }
  RecordingConsumer consumer;
  auto job = provider_.GetChildren(ItemKey(u"zvfs:/d", kDirType), nullptr, consumer, completion_);
  ASSERT_NE(job, nullptr);
  job->Cancel();
  service_.RunAll();
  EXPECT_EQ(consumer.Offered(), 0);
  EXPECT_EQ(completion_.Calls(), 1);
  EXPECT_EQ(completion_.Last().Code(), Async::kCanceledErrorCode);
}

// A file-type parent is not a container, and a provider with no VFS registered has no file system
// for the path. Either way, GetChildren completes synchronously and returns no handle.
TEST_F(ProviderTest, PreparationFailuresCompleteAtOnceWithANullHandle) {
  struct Case {
    const char* name;
    ItemKey key;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"ForeignParentType", ItemKey(u"zvfs:/d", kFileType), 0x14B0015},
      {"NoFileSystemForThePath", ItemKey(u"zvfs:/d", kDirType), 0x92001E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CredentialedProvider provider(service_, factory_, std::make_shared<TestStrategy>());
    // Only the case that has no file system leaves this fresh provider without the VFS.
    if (c.code != 0x92001E) provider.RegisterVfs(vfs_);
    RecordingConsumer consumer;
    RecordingCompletion completion;
    std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription> subscription;

    EXPECT_EQ(provider.GetChildren(c.key, nullptr, consumer, completion), nullptr);
    EXPECT_EQ(completion.Calls(), 1);
    EXPECT_EQ(completion.Last().Code(), c.code);

    // With a subscription the same failures are thrown and the slot stays.
    auto kept = std::make_unique<Gtob::Gct::IdleSubscription>();
    auto* keptRaw = kept.get();
    subscription = std::move(kept);
    try {
      provider.GetChildrenWithSubscription(c.key, nullptr, consumer, subscription, completion);
      ADD_FAILURE() << "no error";
    } catch (const Common::Error& error) {
      EXPECT_EQ(error.Code(), c.code);
    }
    EXPECT_EQ(subscription.get(), keptRaw);
    // Still one call: the throwing form never completed, and it scheduled nothing.
    EXPECT_EQ(completion.Calls(), 1);
    EXPECT_EQ(consumer.Offered(), 0);
    EXPECT_EQ(service_.Pending(), 0u);
  }
}

// An existing file resolves to its own item. A missing one resolves to one error item named "A DMS
// error.". Both complete with success, and each path is asked for credentials.
TEST_F(ProviderTest, ResolveDeliversTheItemOrAnErrorItem) {
  fs_->Add(u"zvfs:/d/f", u"f", 0);
  struct Case {
    std::u16string id;
    std::u16string name;
  };
  for (const Case& c : {Case{u"zvfs:/d/f", u"f"}, Case{u"zvfs:/d/missing", u"A DMS error."}}) {
    RecordingConsumer consumer;
    RecordingCompletion completion;
    ASSERT_NE(provider_.Resolve(ItemKey(c.id, kFileType), nullptr, consumer, completion), nullptr);
    service_.RunAll();
    ASSERT_EQ(consumer.Offered(), 1);
    EXPECT_EQ(consumer.Names()[0], c.name);
    EXPECT_EQ(completion.Calls(), 1);
    EXPECT_FALSE(completion.Last());
  }
  EXPECT_EQ(provider_.paths, (std::vector<std::u16string>{u"zvfs:/d/f", u"zvfs:/d/missing"}));
}

TEST_F(ProviderTest, ResolveWithSubscriptionLeavesAnIdleSubscription) {
  fs_->Add(u"zvfs:/d/f", u"f", 0);
  RecordingConsumer consumer;
  std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription> subscription;

  provider_.ResolveWithSubscription(ItemKey(u"zvfs:/d/f", kFileType), nullptr, consumer,
                                    subscription, completion_);
  // The subscription slot is filled once the resolve job has run.
  service_.RunAll();
  ASSERT_NE(subscription, nullptr);
  EXPECT_EQ(consumer.Offered(), 1);
  EXPECT_EQ(completion_.Calls(), 1);

  // Idle: nothing is delivered, and only a cancellation completes it, once.
  RecordingConsumer later;
  RecordingCompletion idle;
  auto job = subscription->Subscribe(later, idle);
  ASSERT_NE(job, nullptr);
  service_.RunAll();
  EXPECT_EQ(idle.Calls(), 0);
  job->Cancel();
  // A second Cancel does not complete the idle job again.
  job->Cancel();
  EXPECT_EQ(idle.Calls(), 1);
  EXPECT_EQ(idle.Last().Code(), Async::kCanceledErrorCode);
  EXPECT_EQ(later.Offered(), 0);
}

// FindChild fails synchronously with a null handle. Its error carries its own function, source
// file and line.
TEST_F(ProviderTest, FindChildIsNotImplemented) {
  RecordingConsumer consumer;
  EXPECT_EQ(provider_.FindChild(ItemKey(u"zvfs:/d", kDirType), u"f", nullptr, consumer, completion_),
            nullptr);
  ASSERT_EQ(completion_.Calls(), 1);
  const Common::Error error = completion_.Last();
  EXPECT_EQ(error.Code(), 0x1C30005u);
  EXPECT_EQ(error.Message(), u"Method is not implemented.");
  EXPECT_STREQ(error.Function(), "FindChild");
  EXPECT_STREQ(error.File(),
               "managers/gtob/providers/file_item_provider/common/impl/file_item_provider");
  EXPECT_EQ(error.Line(), 144u);
  EXPECT_EQ(consumer.Offered(), 0);
}

// No handle is returned. The visitor is filled and the completion called before EnumerateItemTypes
// returns, with no RunAll needed.
TEST_F(ProviderTest, ItemTypesAreEnumeratedSynchronously) {
  struct Collector : Gtob::Gxt::ItemTypeVisitor {
    std::vector<std::string> names;
    void Add(std::shared_ptr<const Gtob::Gxt::ItemType> type) override {
      names.push_back(type->GetName());
    }
  } visitor;
  EXPECT_EQ(provider_.EnumerateItemTypes(visitor, completion_), nullptr);
  EXPECT_EQ(visitor.names, (std::vector<std::string>{kDirType, kFileType}));
  EXPECT_EQ(completion_.Calls(), 1);
  EXPECT_FALSE(completion_.Last());
}

// With a limit of 5000, each of the first 5000 items is taken (moved from) and Consume returns
// false. Each later item is declined with true and left with the caller, so the inner consumer
// sees exactly 5000.
TEST(RestrainingItemConsumer, PassesTheLimitThenDeclines) {
  RecordingConsumer inner;
  Gtob::Gxt::RestrainingItemConsumer restrained(5000, inner);
  std::atomic<int> live{0};
  for (int i = 0; i < 5000; ++i) {
    std::unique_ptr<Gtob::Gxt::Item> item = std::make_unique<AsyncTest::CountedItem>(u"x", live);
    ASSERT_FALSE(restrained.Consume(std::move(item)));
    EXPECT_EQ(item, nullptr);
  }
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<Gtob::Gxt::Item> item = std::make_unique<AsyncTest::CountedItem>(u"y", live);
    EXPECT_TRUE(restrained.Consume(std::move(item)));
    EXPECT_NE(item, nullptr);  // still the caller's
  }
  EXPECT_EQ(inner.Offered(), 5000);
}

}  // namespace
