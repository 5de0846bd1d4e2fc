// The read-only item the works stream: fields fixed at construction,
// clones that share the attribute unit and forget derived behaviour.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "gtob/gxt/read_only_item.h"

namespace {

using Gtob::Gxt::Item;
using Gtob::Gxt::ItemKey;
using Gtob::Gxt::ReadOnlyItem;

/// Only its identity matters here.
class OpaqueUnit : public Por::View::Unit {
 public:
  void Accept(Por::View::UnitReader&) const override {}
  const Por::View::Traits& GetTraits() const override { std::abort(); }
};

/// Like the file provider's items: answers GetId() from its name.
class NamedIdItem : public ReadOnlyItem {
 public:
  using ReadOnlyItem::ReadOnlyItem;
  Gtob::Gxt::ItemID GetId() const override { return GetName(); }
};

const ItemKey kKey(u"zvfs:/vmfile?file://host/ds1/dir/a%20b", "mms::vm::file");
const ItemKey kParent(u"zvfs:/vmfile?file://host/ds1/dir", "mms::vm::dir");

TEST(ReadOnlyItem, AnswersFromItsFields) {
  const ReadOnlyItem plain(kKey, {kParent}, u"a b", nullptr);
  EXPECT_EQ(plain.GetKey(), kKey);
  EXPECT_EQ(plain.GetId(), kKey.id);  // taken from the key
  EXPECT_EQ(plain.GetName(), u"a b");
  EXPECT_EQ(plain.GetParentKeys(), std::vector<ItemKey>{kParent});
  EXPECT_EQ(plain.GetAttributes(), nullptr);

  const ReadOnlyItem separate(kKey, u"own id", {}, u"a b", nullptr);
  EXPECT_EQ(separate.GetId(), u"own id");
  EXPECT_EQ(separate.GetKey().id, kKey.id);
}

TEST(ReadOnlyItem, CloneSharesTheAttributeUnitAndKeepsTheStoredId) {
  auto unit = std::make_unique<OpaqueUnit>();
  const Por::View::Unit* raw = unit.get();
  const NamedIdItem item(kKey, {kParent}, u"a b", std::move(unit));
  ASSERT_EQ(item.GetId(), u"a b");

  const std::unique_ptr<Item> clone = item.Clone();
  EXPECT_EQ(clone->GetAttributes().get(), raw);  // the same unit, not a copy
  EXPECT_EQ(clone->GetId(), kKey.id);           // a plain item now
  EXPECT_EQ(clone->GetKey(), kKey);
  EXPECT_EQ(clone->GetName(), u"a b");
  EXPECT_EQ(clone->GetParentKeys(), std::vector<ItemKey>{kParent});
}

TEST(ItemKey, ComparesEveryFieldExactly) {
  ItemKey other = kKey;
  EXPECT_EQ(other, kKey);
  other.type = "mms::vm::File";
  EXPECT_NE(other, kKey);
  other = kKey;
  other.extra = "x";
  EXPECT_NE(other, kKey);
}

}  // namespace
