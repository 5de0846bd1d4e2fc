// Paged listings: pages of 100 through the first job and the subscription,
// the end of a listing, and a Subscribe that comes while a page is still
// being delivered.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "async/cancellation.h"
#include "async/test_support.h"
#include "fake_vfs.h"
#include "item_provider/file_item_provider.h"
#include "item_provider/paged_item_iterator.h"
#include "runtime/error_source.h"
#include "test_strategy.h"

VMFS_ERROR_SOURCE("tests/item_provider/paging_test", 0x7600ull);

namespace {

using namespace ItemProviderTest;
using AsyncTest::RecordingCompletion;
using AsyncTest::RecordingConsumer;
using Gtob::Gxt::ItemKey;

class PagingTest : public ::testing::Test {
 protected:
  PagingTest()
      : fs_(std::make_shared<FakeFileSystem>()),
        provider_(service_, factory_, std::make_shared<TestStrategy>()) {
    provider_.RegisterVfs(std::make_shared<FakeVfs>(0, fs_));
  }

  /// Starts the paged listing of a folder of `children` files.
  std::shared_ptr<Async::Job> List(int children) {
    fs_->AddFolder(u"zvfs:/d", children);
    return provider_.GetChildrenWithSubscription(ItemKey(u"zvfs:/d", kDirType), nullptr, first_,
                                                 subscription_, firstDone_);
  }

  // Queued work runs only when a test calls RunAll, so a test can check Pending() and the state
  // between scheduling a page and delivering it.
  ManualService service_;
  Por::Construction::InMemoryUnitFactory factory_;
  std::shared_ptr<FakeFileSystem> fs_;
  GctFileItemProvider::FileItemProvider provider_;
  RecordingConsumer first_;
  RecordingCompletion firstDone_;
  std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription> subscription_;
};

// pages[0] is what the first job delivers. Each further entry is what one Subscribe delivers.
// After the last entry, a Subscribe schedules nothing.
struct PageCase {
  const char* name;
  int children;
  std::vector<int> pages;  // items per page; the listing then turns idle
};

class PageSequence : public PagingTest, public ::testing::WithParamInterface<PageCase> {};

// Walks the whole listing one Subscribe at a time, checking the count of each page and the name of
// every item beyond the first page.
TEST_P(PageSequence, DeliversPagesThenTurnsIdle) {
  const PageCase& c = GetParam();
  ASSERT_NE(List(c.children), nullptr);
  ASSERT_NE(subscription_, nullptr);
  service_.RunAll();
  EXPECT_EQ(firstDone_.Calls(), 1);
  EXPECT_FALSE(firstDone_.Last());
  EXPECT_EQ(first_.Offered(), c.pages[0]);

  // next is the index of the name expected next. For TwoHundredFifty it starts at 100, then runs
  // through file100..file249 over the pages of 100 and 50, and ends at 250.
  int next = c.pages[0];
  for (std::size_t page = 1; page < c.pages.size(); ++page) {
    SCOPED_TRACE(page);
    RecordingConsumer consumer;
    RecordingCompletion done;
    ASSERT_NE(subscription_->Subscribe(consumer, done), nullptr);
    // Each accepted Subscribe schedules exactly one page job, which is still queued at this point.
    EXPECT_EQ(service_.Pending(), 1u);
    service_.RunAll();
    EXPECT_EQ(done.Calls(), 1);
    EXPECT_FALSE(done.Last());
    ASSERT_EQ(consumer.Offered(), c.pages[page]);
    for (const std::u16string& name : consumer.Names()) {
      const std::string text = "file" + std::to_string(next++);
      EXPECT_EQ(name, std::u16string(text.begin(), text.end()));
    }
  }
  // The listing never goes past 5000 children. MoreThanTheLimit (5050 files) ends with next at
  // 5000, while smaller folders end with next equal to their file count.
  EXPECT_EQ(next, std::min(c.children, 5000));

  // Idle from now on: no work, no completion until cancelled.
  RecordingConsumer consumer;
  RecordingCompletion done;
  // A listing that has ended still hands out a job, but it queues no work. Only Cancel completes
  // it, synchronously, with the canceled code.
  auto job = subscription_->Subscribe(consumer, done);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(service_.Pending(), 0u);
  EXPECT_EQ(done.Calls(), 0);
  job->Cancel();
  EXPECT_EQ(done.Calls(), 1);
  EXPECT_EQ(done.Last().Code(), Async::kCanceledErrorCode);
}

// ExactlyOnePage shows that a full first page does not reveal the end: one more Subscribe delivers
// 0 items and still succeeds. Empty has only its first page of 0, so the first Subscribe is
// already idle.
INSTANTIATE_TEST_SUITE_P(
    Paging, PageSequence,
    ::testing::Values(PageCase{"TwoHundredFifty", 250, {100, 100, 50}},
                      PageCase{"ExactlyOnePage", 100, {100, 0}},
                      PageCase{"Empty", 0, {0}},
                      // The restrained end is read by one more, empty, page.
                      PageCase{"MoreThanTheLimit", 5050, [] {
                                 // Fifty pages of 100 reach the 5000 limit exactly: the first
                                 // job's page plus 49 Subscribe pages.
                                 std::vector<int> pages(50, 100);
                                 pages.push_back(0);
                                 return pages;
                               }()}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// Only one page job may exist at a time. A Subscribe made while one is queued is refused at once,
// and the queued job is left alone.
TEST_F(PagingTest, ASubscribeWhileAPageIsDeliveredIsRefused) {
  List(250);
  RecordingConsumer consumer;
  // A refusal returns a null handle, completes synchronously exactly once with that code and
  // message, and leaves the single queued page as the only pending work.
  auto expectRefused = [&] {
    RecordingCompletion refused;
    EXPECT_EQ(subscription_->Subscribe(consumer, refused), nullptr);
    ASSERT_EQ(refused.Calls(), 1);
    EXPECT_EQ(refused.Last().Code(), 0x1C30007u);
    EXPECT_EQ(refused.Last().Message(), u"A page of this listing is still being delivered.");
    EXPECT_EQ(service_.Pending(), 1u);  // nothing new scheduled
  };

  expectRefused();  // the first page is still queued
  service_.RunAll();
  EXPECT_EQ(first_.Offered(), 100);

  RecordingCompletion second;
  // After the first page has run, the next Subscribe is accepted and queues the second page.
  ASSERT_NE(subscription_->Subscribe(consumer, second), nullptr);
  expectRefused();  // the second page is still queued
  service_.RunAll();
  EXPECT_EQ(second.Calls(), 1);
  // The same consumer was passed to both refused calls and to the accepted one, so 100 items means
  // the refusals delivered nothing.
  EXPECT_EQ(consumer.Offered(), 100);  // the refused calls delivered nothing

  RecordingCompletion third;
  ASSERT_NE(subscription_->Subscribe(consumer, third), nullptr);
  service_.RunAll();
  // The third page adds the remaining 50 to the same consumer: 100 + 50 = 150.
  EXPECT_EQ(consumer.Offered(), 150);
}

TEST_F(PagingTest, ACancelledPageLosesNoItem) {
  List(250);
  service_.RunAll();

  RecordingConsumer consumer;
  RecordingCompletion cancelled;
  auto job = subscription_->Subscribe(consumer, cancelled);
  // The job is cancelled while still queued. When RunAll runs it, it completes with the canceled
  // code and takes nothing from the listing.
  job->Cancel();
  service_.RunAll();
  EXPECT_EQ(cancelled.Last().Code(), Async::kCanceledErrorCode);
  EXPECT_EQ(consumer.Offered(), 0);

  RecordingCompletion resumed;
  ASSERT_NE(subscription_->Subscribe(consumer, resumed), nullptr);
  service_.RunAll();
  ASSERT_EQ(consumer.Offered(), 100);
  // The next page starts at file100, right after the first page, so the cancelled page neither
  // dropped nor skipped any item.
  EXPECT_EQ(consumer.Names().front(), u"file100");
}

TEST_F(PagingTest, AStoppingConsumerCannotCutAPageShort) {
  List(250);
  service_.RunAll();
  RecordingConsumer stopper(/*stopAt=*/1);
  RecordingCompletion done;
  subscription_->Subscribe(stopper, done);
  service_.RunAll();
  // The consumer asks to stop at its first item, yet it receives the full page of 100.
  EXPECT_EQ(stopper.Offered(), 100);
}

// Page size 2 over 5 inner items, with the inner failure coming between item1 and item2. The
// failure yields no item and does not count toward a page, so the next page still holds item2 and
// item3, and item4 comes last.
TEST(PagedItemIterator, AnInnerErrorIsReturnedAndCountsNothing) {
  std::atomic<int> live{0};
  const Common::Error failure(0x7E570050, u"inner failed", VMFS_HERE);
  auto pages = std::make_shared<GctFileItemProvider::PagedItemIterator>(
      std::make_unique<AsyncTest::CountingIterator>(5, live, /*failAt=*/3, failure), 2);
  std::vector<std::u16string> seen;
  auto next = [&]() {
    std::unique_ptr<Gtob::Gxt::Item> item;
    const Common::Error result = pages->Next(item);
    if (item) seen.push_back(item->GetName());
    return result;
  };

  EXPECT_FALSE(next());
  EXPECT_FALSE(next());
  EXPECT_TRUE(pages->IsPageComplete());
  EXPECT_FALSE(next());  // the page is over: the end, inner untouched
  pages->ResetPage();
  // The first call after the reset returns the inner failure itself, compared by frame, and leaves
  // the page open.
  EXPECT_EQ(next().Frame(), failure.Frame());
  EXPECT_FALSE(pages->IsPageComplete());
  EXPECT_TRUE(pages->HasMore());
  // These two calls deliver item2 and item3, which fill the page of two.
  EXPECT_FALSE(next());
  EXPECT_FALSE(next());
  pages->ResetPage();
  // Delivers item4. The call after it meets the inner end, which leaves HasMore false.
  EXPECT_FALSE(next());
  EXPECT_FALSE(next());  // the inner end
  EXPECT_FALSE(pages->HasMore());
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"item0", u"item1", u"item2", u"item3", u"item4"}));
}

// ClaimPage grants one claim at a time. A moved claim keeps holding the slot until it is released.
TEST(PagedItemIterator, OneClaimAtATime) {
  std::atomic<int> live{0};
  auto pages = std::make_shared<GctFileItemProvider::PagedItemIterator>(
      std::make_unique<AsyncTest::CountingIterator>(0, live), 100);
  GctFileItemProvider::PageClaim claim = pages->ClaimPage();
  ASSERT_TRUE(claim);
  EXPECT_FALSE(pages->ClaimPage());
  GctFileItemProvider::PageClaim moved = std::move(claim);
  EXPECT_FALSE(pages->ClaimPage());
  // Releasing the moved-to claim frees the slot. The second Release is expected to change nothing.
  moved.Release();
  moved.Release();
  EXPECT_TRUE(pages->ClaimPage());  // released again at the end of the statement
  EXPECT_TRUE(pages->ClaimPage());
}

}  // namespace
