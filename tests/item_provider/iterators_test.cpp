// The children and resolve iterators: items, vanished entries, error items
// and how errors are worded for the user.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_vfs.h"
#include "item_provider/error_item.h"
#include "item_provider/item_iterators.h"
#include "runtime/error_source.h"
#include "test_strategy.h"
#include "unit_reading.h"

VMFS_ERROR_SOURCE("tests/item_provider/iterators_test", 0x7300ull);

namespace {

using namespace ItemProviderTest;
using Gtob::Gxt::Item;
using Gtob::Gxt::ItemKey;

class IteratorTest : public ::testing::Test {
 protected:
  // The table tests replace fs_ for each case. Children and Resolver read fs_ when called, so the
  // iterator must be made after the replacement.
  IteratorTest() : fs_(std::make_shared<FakeFileSystem>()), strategy_(std::make_shared<TestStrategy>()) {}

  std::unique_ptr<GctFileItemProvider::ChildrenIterator> Children(const ItemKey& key) {
    // A listing passes the strategy's path for the key, while a resolve passes key.id as the path
    // unchanged.
    return strategy_->CreateChildrenIterator(fs_, factory_, key, strategy_->KeyToPath(key));
  }
  std::unique_ptr<GctFileItemProvider::ResolveChildIterator> Resolver(const ItemKey& key) {
    return strategy_->CreateResolveIterator(fs_, factory_, key.id, key);
  }
  /// Every item until the end; fails the test on an error result.
  static std::vector<std::unique_ptr<Item>> Drain(Gtob::Gct::ItemIterator& iterator) {
    std::vector<std::unique_ptr<Item>> items;
    // The guard stops a runaway iterator. The end is a null item with no error. A failing result
    // is reported but does not stop the loop.
    for (int guard = 0; guard < 10000; ++guard) {
      std::unique_ptr<Item> item;
      const Common::Error result = iterator.Next(item);
      EXPECT_FALSE(result) << result.Code();
      if (!item) break;
      items.push_back(std::move(item));
    }
    return items;
  }
  static void ExpectErrorItem(const Item& item, const ItemKey& requestKey, std::uint32_t code) {
    // Every error item has this fixed key, id and name. Only the parent, which is the request key,
    // and the Code attribute, which is the outer error's code, vary.
    EXPECT_EQ(item.GetKey(), ItemKey(u"DMS_ERROR", "dms::error"));
    EXPECT_EQ(item.GetId(), u"Error");
    EXPECT_EQ(item.GetName(), u"A DMS error.");
    EXPECT_EQ(item.GetParentKeys(), std::vector<ItemKey>{requestKey});
    ASSERT_NE(item.GetAttributes(), nullptr);
    EXPECT_EQ(Get<unsigned int>(*item.GetAttributes(), "Code"), code);
  }

  Por::Construction::InMemoryUnitFactory factory_;
  std::shared_ptr<FakeFileSystem> fs_;
  std::shared_ptr<TestStrategy> strategy_;
};

// Null children are skipped wherever they are: first, several in a row, or between items. Here
// kind 128 gives kDirType and kind 0 gives kFileType.
TEST_F(IteratorTest, ListsTheChildrenSkippingVanishedEntries) {
  auto folder = fs_->Add(u"zvfs:/d", u"d", 128);
  folder->children = {nullptr, std::make_shared<FakeObject>(u"zvfs:/d/sub", u"sub", 128), nullptr,
                      nullptr, std::make_shared<FakeObject>(u"zvfs:/d/f", u"f", 0)};
  const ItemKey key(u"zvfs:/d", kDirType);
  auto iterator = Children(key);

  const auto items = Drain(*iterator);

  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->GetKey(), ItemKey(u"zvfs:/d/sub", kDirType));
  EXPECT_EQ(items[1]->GetKey(), ItemKey(u"zvfs:/d/f", kFileType));
  EXPECT_EQ(items[1]->GetId(), u"f");
  EXPECT_EQ(items[1]->GetParentKeys(), std::vector<ItemKey>{key});
  EXPECT_TRUE(Get<bool>(*items[1]->GetAttributes(), "Built"));
  // The end is asked of the enumerator again, not remembered.
  const int moves = folder->moveNexts.load();
  std::unique_ptr<Item> item;
  EXPECT_FALSE(iterator->Next(item));
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(folder->moveNexts.load(), moves + 1);
}

// A failure yields the items produced so far plus one error item, whose code kDecoratedCode shows
// the error went through the file system's DecorateError. With NameUnreadable, child 0 comes out
// before child 1 fails. With AttributesFail, children 0 and 1 come out before child 2 fails.
TEST_F(IteratorTest, AListingThatFailsEndsWithOneErrorItem) {
  struct Case {
    const char* name;
    std::function<void(FakeFileSystem&)> setUp;
    std::size_t itemsBefore;
  };
  const Common::Error other(0x7E570030, u"broken", VMFS_HERE);
  const Case cases[] = {
      {"FolderMissing", [](FakeFileSystem&) {}, 0},
      {"CannotEnumerate",
       [&](FakeFileSystem& fs) { fs.AddFolder(u"zvfs:/d", 2)->enumerateError = other; }, 0},
      {"NameUnreadable",
       [&](FakeFileSystem& fs) { fs.AddFolder(u"zvfs:/d", 3)->children[1]->nameError = other; }, 1},
      {"AttributesFail",  // a listing reports what a resolve would swallow
       [&](FakeFileSystem& fs) {
         auto& child = *fs.AddFolder(u"zvfs:/d", 3)->children[2];
         child.kind = 0x82;
         child.enumerateError = other;
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh file system keeps one case's objects and recorded decorations out of the next.
    fs_ = std::make_shared<FakeFileSystem>();
    c.setUp(*fs_);
    const ItemKey key(u"zvfs:/d", kDirType);
    auto iterator = Children(key);

    const auto items = Drain(*iterator);

    ASSERT_EQ(items.size(), c.itemsBefore + 1);
    ExpectErrorItem(*items.back(), key, kDecoratedCode);
    EXPECT_TRUE(Drain(*iterator).empty());  // finished
  }
}

// A resolve keeps the requested key, type included, and gives the item the machine key (empty id,
// kMachineType) as its parent.
TEST_F(IteratorTest, ResolveYieldsOneItemOnce) {
  auto object = fs_->Add(u"zvfs:/d/f", u"f", 0);
  object->properties["Size"] = std::uint64_t{42};
  const ItemKey key(u"zvfs:/d/f", "as::requested");
  auto iterator = Resolver(key);

  const auto items = Drain(*iterator);

  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->GetKey(), key);
  EXPECT_EQ(items[0]->GetParentKeys(), std::vector<ItemKey>{ItemKey(u"", kMachineType)});
  EXPECT_EQ(Get<unsigned long long>(*items[0]->GetAttributes(), "Size"), 42u);
  EXPECT_TRUE(Drain(*iterator).empty());
}

TEST_F(IteratorTest, ResolveTakesAComputedTypeFromTheObject) {
  fs_->Add(u"zvfs:/d", u"d", 128);
  // With computed types, the object's kind 128 replaces the requested type with kDirType.
  strategy_->computeTypes = true;
  const auto items = Drain(*Resolver(ItemKey(u"zvfs:/d", "as::requested")));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->GetKey().type, kDirType);
}

// Unlike a listing, which would end with an error item, a resolve returns the item with null
// attributes.
TEST_F(IteratorTest, ResolveKeepsAnItemWhoseAttributesFail) {
  auto object = fs_->Add(u"zvfs:/v", u"v", 0x82);
  object->enumerateError = Common::Error(0x7E570031, u"broken", VMFS_HERE);
  const auto items = Drain(*Resolver(ItemKey(u"zvfs:/v", kDirType)));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->GetName(), u"v");
  EXPECT_EQ(items[0]->GetAttributes(), nullptr);
}

// The file system starts empty, so every Open fails with kNotFoundCode. For a zvfs:/vmfile query,
// the text shown is the percent-decoded query (a%20b gives "a b"). Other schemes, plain paths and
// a query that cannot be decoded are shown whole. A machine key returns the raw not-found error
// and asks for no decoration.
TEST_F(IteratorTest, ErrorsAreWordedByTheFileSystemExceptForTheMachine) {
  struct Case {
    const char* name;
    std::u16string id;
    std::string type;
    bool decorated;
    std::u16string shown;
  };
  const Case cases[] = {
      {"ZvfsShowsItsQuery", u"zvfs:/vmfile?file://HOST/ds/a%20b", kDirType, true,
       u"file://HOST/ds/a b"},
      {"OtherSchemeInFull", u"file:///ds/x", kFileType, true, u"file:///ds/x"},
      {"PlainPathInFull", u"/ds/x", kFileType, true, u"/ds/x"},
      {"UnparsableInFull", u"zvfs:/vmfile?a%ff", kFileType, true, u"zvfs:/vmfile?a%ff"},
      {"MachineUndecorated", u"zvfs:/vmfile?file://HOST/", kMachineType, false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs_ = std::make_shared<FakeFileSystem>();
    const ItemKey key(c.id, c.type);

    const auto items = Drain(*Resolver(key));

    ASSERT_EQ(items.size(), 1u);
    ExpectErrorItem(*items[0], key, c.decorated ? kDecoratedCode : kNotFoundCode);
    if (!c.decorated) {
      EXPECT_TRUE(fs_->decorations.empty());
      continue;
    }
    ASSERT_EQ(fs_->decorations.size(), 1u);
    EXPECT_EQ(fs_->decorations[0].text, c.shown);
    EXPECT_EQ(fs_->decorations[0].function, "DecorateError");
    EXPECT_EQ(fs_->decorations[0].line, 224u);
    EXPECT_EQ(fs_->decorations[0].file,
              "managers/gtob/providers/file_item_provider/common/impl/item_iterators");
  }
}

TEST(ErrorItem, CarriesTheErrorAndABoundedListOfCauses) {
  Por::Construction::InMemoryUnitFactory factory;
  for (const int depth : {0, 1, 3, 64, 65, 200}) {
    SCOPED_TRACE(depth);
    Common::Error error;
    // The chain is built inside out, so the outer error has code 0x7E570100 and message "level a",
    // and depth d gives d causes. For example, depth 3 gives causes 0x7E570101 to 0x7E570103,
    // outermost first. The letter wraps modulo 26, so depth 200 still yields letters.
    for (int i = depth; i >= 0; --i) {
      error = Common::Error(0x7E570100 + i, u"level " + std::u16string(1, u'a' + i % 26),
                            VMFS_HERE, error);
    }
    const ItemKey requestKey(u"zvfs:/d", kDirType);

    const auto item = GctFileItemProvider::MakeErrorItem(error, requestKey, factory);

    ASSERT_NE(item->GetAttributes(), nullptr);
    const Por::View::Unit& unit = *item->GetAttributes();
    EXPECT_EQ(Get<unsigned int>(unit, "Code"), 0x7E570100u);
    EXPECT_EQ(Get<std::u16string>(unit, "Message"), u"level a");
    // Besides Code and Message, the whole outer error is stored under "Error".
    const Common::Error stored = Get<Common::Error>(unit, "Error");
    EXPECT_EQ(stored.Code(), 0x7E570100u);
    EXPECT_EQ(stored.Message(), u"level a");
    const auto causes = Elements(unit, "Causes");
    // Deep chains are cut to kMaxErrorItemCauses causes, keeping the outermost ones.
    ASSERT_EQ(causes.size(), std::min<std::size_t>(depth, GctFileItemProvider::kMaxErrorItemCauses));
    for (std::size_t i = 0; i < causes.size(); ++i) {
      EXPECT_EQ(Get<unsigned int>(*causes[i], "Code"), 0x7E570101u + i);  // outermost first
      EXPECT_EQ(Get<std::u16string>(*causes[i], "Message"),
                u"level " + std::u16string(1, u'a' + (i + 1) % 26));
    }
  }
}

}  // namespace
