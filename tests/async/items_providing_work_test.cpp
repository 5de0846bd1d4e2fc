// The items-providing work: draining an iterator into a consumer, one item
// per quantum, through the cancellable adaptor.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "async/cancellation.h"
#include "async/items_providing_work.h"
#include "async/quantum_work_adaptor.h"
#include "async/test_support.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("tests/async/items_providing_work_test", 0x2000ull);

namespace {

using AsyncTest::CountingIterator;
using AsyncTest::ItemName;
using AsyncTest::RecordingConsumer;

struct DrainCase {
  const char* name;
  int items;
  int stopAt;      // consumer stops at this item (1-based), 0 never
  int failAt;      // Next fails at this call (1-based), 0 never
  bool takes;      // the consumer keeps what it is given
  int offered;     // items the consumer sees
  int nextCalls;   // calls of Next
  bool fails;      // Execute returns the Next failure
};

class DrainTest : public ::testing::TestWithParam<DrainCase> {};

TEST_P(DrainTest, HandsEachItemToTheConsumerUntilTheSequenceEnds) {
  const DrainCase& c = GetParam();
  std::atomic<int> live{0};
  const Common::Error failure(0x12340010, u"Next failed", VMFS_HERE);
  auto iterator = std::make_unique<CountingIterator>(c.items, live, c.failAt, failure);
  // The iterator's unique_ptr moves into the work below, so Calls() is read through this pointer
  // after Execute, while `work` is still in scope.
  CountingIterator* raw = iterator.get();
  RecordingConsumer consumer(c.stopAt, c.takes);
  Gtob::Gct::ItemsProvidingWork work(std::move(iterator), consumer);
  // The adaptor only holds the work's address, so `work` is declared first and outlives it.
  Async::Detail::QuantumWorkAdaptor adaptor(&work);

  const Common::Error result = adaptor.Execute();

  // A failing row expects the very error the iterator returned; the other rows expect a falsy
  // (success) error, and the code is printed if one arrives.
  if (c.fails) {
    EXPECT_EQ(result.Frame(), failure.Frame());  // returned unchanged
  } else {
    EXPECT_FALSE(result) << result.Code();
  }
  EXPECT_EQ(consumer.Offered(), c.offered);
  EXPECT_EQ(raw->Calls(), c.nextCalls);
  // Names are checked by position, so the consumer must see the items in the order the iterator
  // made them: item0, item1, and so on.
  for (int i = 0; i < consumer.Offered(); ++i) {
    EXPECT_EQ(consumer.Names()[i], ItemName(i));
  }
  // Items the consumer declined were destroyed by the work.
  EXPECT_EQ(live.load(), static_cast<int>(consumer.Kept().size()));
}

// Each row is traced through the fakes. In "DrainsEverything", 5 items take 5 Next calls and a 6th
// call yields nothing and ends the drain. In "ConsumerStopsAtTheThird", Consume returns true at
// position 3, so Next is called 3 times and never a 4th. In "ThirdNextFails", calls 1 and 2 give
// item0 and item1 and call 3 returns the failure, so 2 items are offered after 3 calls. The last
// lambda names each generated test after the row's `name`.
INSTANTIATE_TEST_SUITE_P(
    ItemsProvidingWork, DrainTest,
    ::testing::Values(
        DrainCase{"EmptyIterator", 0, 0, 0, true, 0, 1, false},
        DrainCase{"DrainsEverything", 5, 0, 0, true, 5, 6, false},
        DrainCase{"ConsumerStopsAtTheThird", 5, 3, 0, true, 3, 3, false},
        DrainCase{"StopOnTheLastItemReadsNoFurther", 3, 3, 0, true, 3, 3, false},
        DrainCase{"DecliningConsumer", 4, 0, 0, false, 4, 5, false},
        DrainCase{"FirstNextFails", 5, 0, 1, true, 0, 1, true},
        DrainCase{"ThirdNextFails", 5, 0, 3, true, 2, 3, true}),
    [](const ::testing::TestParamInfo<DrainCase>& info) { return std::string(info.param.name); });

// Cancelling from inside the consumer lets the current item through but stops the drain. The
// result is the adaptor's cancellation error, not the work's success.
TEST(ItemsProvidingWork, CancelWhileConsumingKeepsThatItemAndReadsNoFurther) {
  std::atomic<int> live{0};
  // The shared_ptr constructor is used here, so the test keeps its own reference and reads Calls()
  // directly.
  auto iterator = std::make_shared<CountingIterator>(5, live);
  RecordingConsumer consumer;
  Gtob::Gct::ItemsProvidingWork work(iterator, consumer);
  Async::Detail::QuantumWorkAdaptor adaptor(&work);
  // onConsume runs before Consume stores the item, so the item being consumed when Cancel is
  // called at position 2 (item1) is still kept.
  consumer.onConsume = [&](int position) {
    if (position == 2) adaptor.Cancel();
  };

  const Common::Error result = adaptor.Execute();

  EXPECT_EQ(result.Code(), Async::kCanceledErrorCode);
  EXPECT_STREQ(result.File(), "common/async/service/detail/quantum_work_adaptor");
  EXPECT_EQ(result.Line(), 66u);
  ASSERT_EQ(consumer.Kept().size(), 2u);
  EXPECT_EQ(consumer.Kept()[1]->GetName(), ItemName(1));
  // Only two Next calls happened: no third read followed the cancel.
  EXPECT_EQ(iterator->Calls(), 2);
}

// Both constructor overloads must throw Common::Error for a null iterator. Each case carries the
// position its own overload reports, so the two checks stay distinct.
TEST(ItemsProvidingWork, ANullIteratorIsRefused) {
  struct Case {
    const char* name;
    std::function<void(Gtob::Gxt::ItemConsumer&)> construct;
    std::uint32_t line;
  };
  const Case cases[] = {
      {"shared",
       [](Gtob::Gxt::ItemConsumer& consumer) {
         // The temporary is built only to make the constructor throw; it is never used.
         Gtob::Gct::ItemsProvidingWork(std::shared_ptr<Gtob::Gct::ItemIterator>(), consumer);
       },
       70},
      {"unique",
       [](Gtob::Gxt::ItemConsumer& consumer) {
         Gtob::Gct::ItemsProvidingWork(std::unique_ptr<Gtob::Gct::ItemIterator>(), consumer);
       },
       80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingConsumer consumer;
    try {
      c.construct(consumer);
      // Reached only when construction returned instead of throwing.
      ADD_FAILURE() << "no error";
    } catch (const Common::Error& error) {
      EXPECT_EQ(error.Code(), 0x1C30006u);
      EXPECT_TRUE(error.Message().empty());
      EXPECT_STREQ(error.Function(), "ItemsProvidingWork");
      EXPECT_STREQ(error.File(), "managers/gtob/providers/common/impl/item_providing_work");
      EXPECT_EQ(error.Line(), c.line);
    }
  }
}

/// A derived work that filters the stream in its own ConsumeItem.
class OddItemsWork : public Gtob::Gct::ItemsProvidingWork {
 public:
  using ItemsProvidingWork::ItemsProvidingWork;

  // seen_ counts every item the drain offers. Even counts (the 2nd, 4th, ...) return success
  // without passing the item on, so its unique_ptr is destroyed when this function returns. Odd
  // counts go to the base ConsumeItem, which hands the item to the consumer.
  Common::Error ConsumeItem(std::unique_ptr<Gtob::Gxt::Item> item, bool& stop) override {
    if (++seen_ % 2 == 0) {
      return Common::Error();
    }
    return ItemsProvidingWork::ConsumeItem(std::move(item), stop);
  }

 private:
  // Starts at 0, so the first item is counted as 1 and forwarded.
  int seen_ = 0;
};

// With 5 items, counts 1, 3 and 5 pass, which gives item0, item2 and item4. The other two are
// destroyed, leaving 3 live items, all held by the consumer.
TEST(ItemsProvidingWork, ADerivedConsumeItemReplacesTheBaseOne) {
  std::atomic<int> live{0};
  RecordingConsumer consumer;
  OddItemsWork work(std::make_unique<CountingIterator>(5, live), consumer);
  Async::Detail::QuantumWorkAdaptor adaptor(&work);
  EXPECT_FALSE(adaptor.Execute());
  ASSERT_EQ(consumer.Names(), (std::vector<std::u16string>{ItemName(0), ItemName(2), ItemName(4)}));
  EXPECT_EQ(live.load(), 3);
}

}  // namespace
