// The item model: file item identifiers, the attribute rules, item types
// and clones.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_vfs.h"
#include "gtob/gxt/item_type.h"
#include "item_provider/file_item.h"
#include "runtime/error_source.h"
#include "test_strategy.h"
#include "unit_reading.h"

VMFS_ERROR_SOURCE("tests/item_provider/item_model_test", 0x7100ull);

namespace {

using namespace ItemProviderTest;
using FileManagement::Addon::VfsTime;
using GctFileItemProvider::EncodeFileItemId;

// Expected ids show the rule: letters, digits and -._~!$&'()*+,:=?| pass through, and every other
// code unit becomes lowercase %xx of its UTF-8 bytes. Surrogate pairs are joined first, so U+1F600
// gives four bytes (%f0%9f%98%80) rather than two encoded halves, and U+00E4 gives %c3%a4. An
// empty name gives an empty id.
TEST(FileItemId, EncodesEverythingButTheUnreservedBytes) {
  struct Case {
    std::u16string name;
    std::u16string id;
  };
  const Case cases[] = {
      {u"a b%c", u"a%20b%25c"},
      {u"", u""},
      {u"AZaz09-._~!$&'()*+,:=?|", u"AZaz09-._~!$&'()*+,:=?|"},
      {u"/\\%;@# \"<>[]{}^`", u"%2f%5c%25%3b%40%23%20%22%3c%3e%5b%5d%7b%7d%5e%60"},
      {u"\u00e4", u"%c3%a4"},
      {u"\U0001F600", u"%f0%9f%98%80"},
      {std::u16string(u"a\0b", 3), u"a%00b"},
      {u"\x7f\x01", u"%7f%01"},
  };
  for (const Case& c : cases) {
    // The failing case is identified by its expected id narrowed to char, which loses nothing
    // because every expected id here is ASCII.
    EXPECT_EQ(EncodeFileItemId(c.name), c.id) << std::string(c.id.begin(), c.id.end());
  }
}

// Builds file items whose parent is the kDirType key for zvfs:/parent, with a TestStrategy and an
// in-memory unit factory owned by the fixture.
class FileItemTest : public ::testing::Test {
 protected:
  FileItemTest() : strategy_(std::make_shared<TestStrategy>()) {}

  GctFileItemProvider::FileItemContext Context() {
    return {Gtob::Gxt::ItemKey(u"zvfs:/parent", kDirType), strategy_, &factory_};
  }
  std::unique_ptr<Gtob::Gxt::Item> Make(FakeObject& object) {
    // Every item is made with kFileType, so these tests check the type the caller asks for, not
    // one computed from the object's kind.
    return GctFileItemProvider::MakeFileItem(Context(), object, kFileType, Gtob::Gxt::ItemKey());
  }

  Por::Construction::InMemoryUnitFactory factory_;
  std::shared_ptr<TestStrategy> strategy_;
};

// The key keeps the raw full path, while the id is the same encoding as in the table above, so "a
// b%c" gives "a%20b%25c".
TEST_F(FileItemTest, KeyHoldsTheFullPathWhileTheIdIsTheEncodedName) {
  FakeObject object(u"zvfs:/parent/a b%c", u"a b%c", 0);
  const std::unique_ptr<Gtob::Gxt::Item> item = Make(object);

  EXPECT_EQ(item->GetKey(), Gtob::Gxt::ItemKey(u"zvfs:/parent/a b%c", kFileType));
  EXPECT_EQ(item->GetId(), u"a%20b%25c");
  EXPECT_EQ(item->GetName(), u"a b%c");
  ASSERT_EQ(item->GetParentKeys().size(), 1u);
  EXPECT_EQ(item->GetParentKeys()[0], Gtob::Gxt::ItemKey(u"zvfs:/parent", kDirType));

  // A clone shares the unit and, as a plain item, answers the stored id.
  const std::unique_ptr<Gtob::Gxt::Item> clone = item->Clone();
  // This is asserted first so that the pointer comparison below cannot pass just because both
  // sides are null.
  ASSERT_NE(item->GetAttributes(), nullptr);
  EXPECT_EQ(clone->GetAttributes().get(), item->GetAttributes().get());
  EXPECT_EQ(clone->GetId(), u"zvfs:/parent/a b%c");
  EXPECT_EQ(clone->GetKey(), item->GetKey());
  EXPECT_EQ(clone->GetName(), item->GetName());
  EXPECT_EQ(clone->GetParentKeys(), item->GetParentKeys());
}

// A failing name read is thrown as a Common::Error rather than returned. Comparing frames checks
// that the object's own error comes out, not a wrapped one.
TEST_F(FileItemTest, AnUnreadableNameMakesNoItem) {
  FakeObject object(u"zvfs:/parent/x", u"x", 0);
  object.nameError = Common::Error(0x7E570010, u"no name", VMFS_HERE);
  try {
    Make(object);
    // This is reached only if Make returns normally instead of throwing.
    FAIL() << "no error";
  } catch (const Common::Error& error) {
    EXPECT_EQ(error.Frame(), object.nameError.Frame());
  }
}

// Building attributes on its own throws when a media-kind object cannot be enumerated.
// MakeFileItem catches that and still yields an item that has a name but null attributes.
TEST_F(FileItemTest, AFailingAttributeBuildLeavesTheItemWithoutAttributes) {
  FakeObject object(u"zvfs:/parent/vol", u"vol", GctFileItemProvider::kMediaKindCode);
  object.enumerateError = Common::Error(0x7E570011, u"broken", VMFS_HERE);

  EXPECT_THROW(GctFileItemProvider::BuildFileItemAttributes(Context(), Gtob::Gxt::ItemKey(),
                                                            object, Gtob::Gxt::ItemKey()),
               Common::Error);
  const std::unique_ptr<Gtob::Gxt::Item> item = Make(object);
  EXPECT_EQ(item->GetAttributes(), nullptr);
  EXPECT_EQ(item->GetName(), u"vol");
}

// name becomes the gtest suffix for the case (see the name generator at the end of the suite), so
// it must be unique. setUp may be null. check runs after the assertions shared by all cases.
struct AttributeCase {
  const char* name;
  std::uint32_t kind;
  std::function<void(FakeObject&)> setUp;
  std::function<void(const Por::View::Unit&, const FakeObject&)> check;
};

class AttributeRules : public FileItemTest,
                       public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(AttributeRules, FollowTheObject) {
  const AttributeCase& c = GetParam();
  FakeObject object(u"zvfs:/parent/n", u"n", c.kind);
  // A native path is set in every case, so a missing NativePath can only come from nativePathError
  // and not from an empty value.
  object.nativePath = u"/vmfs/volumes/ds/n";
  if (c.setUp) c.setUp(object);

  const std::unique_ptr<Gtob::Gxt::Item> item = Make(object);
  ASSERT_NE(item->GetAttributes(), nullptr);
  const Por::View::Unit& unit = *item->GetAttributes();
  // Always there, whatever the object.
  ASSERT_TRUE(Has(unit, "ModificationTime"));
  ASSERT_TRUE(Has(unit, "Size"));
  // Exactly one alternative name is kept, and it is the object's name.
  const auto names = Elements(unit, "AlternativeNames");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(Por::Util::GetValue<std::u16string>(*names[0]), u"n");
  EXPECT_TRUE(Get<bool>(unit, "Built"));  // the strategy's builder ran last
  c.check(unit, object);
}

// An enumerate error with kMediaNotReadyCode anywhere in its chain only makes MediaIsReady false.
// Any other enumerate error on a media object fails the whole build, as the test above shows.
const Common::Error kNotReady(GctFileItemProvider::kMediaNotReadyCode, u"not ready",
                              Common::ErrorLocation{});
const Common::Error kFails(0x7E570012, u"fails", Common::ErrorLocation{});

INSTANTIATE_TEST_SUITE_P(
    FileItem, AttributeRules,
    ::testing::Values(
        AttributeCase{"Defaults", 0, nullptr,
                      [](const Por::View::Unit& u, const FakeObject&) {
                        // With no properties, time and size fall back to 0 and no VolumeLabel is
                        // added. FileType is still the kind, and kind 0 gets no readiness entry.
                        EXPECT_EQ(Get<long long>(u, "ModificationTime"), 0);
                        EXPECT_EQ(Get<unsigned long long>(u, "Size"), 0u);
                        EXPECT_FALSE(Has(u, "VolumeLabel"));
                        EXPECT_EQ(Get<unsigned int>(u, "FileType"), 0u);
                        EXPECT_FALSE(Has(u, "MediaIsReady"));
                        EXPECT_EQ(Get<std::u16string>(u, "NativePath"), u"/vmfs/volumes/ds/n");
                      }},
        AttributeCase{"ValuesOfTheirAlternatives", 128,
                      [](FakeObject& o) {
                        // Each property counts only as one alternative: VfsTime for the time,
                        // uint64 for the size and u16string for the label. Values pass through
                        // unchanged, including a negative time and a size above 32 bits
                        // (0xFFFFFFFFFF is 1099511627775).
                        o.properties["ModificationTime"] = VfsTime{-1234567890123};
                        o.properties["Size"] = std::uint64_t{0xFFFFFFFFFFull};
                        o.properties["volume_label"] = std::u16string(u"datastore1");
                      },
                      [](const Por::View::Unit& u, const FakeObject&) {
                        EXPECT_EQ(Get<long long>(u, "ModificationTime"), -1234567890123);
                        EXPECT_EQ(Get<unsigned long long>(u, "Size"), 0xFFFFFFFFFFull);
                        EXPECT_EQ(Get<std::u16string>(u, "VolumeLabel"), u"datastore1");
                        EXPECT_EQ(Get<unsigned int>(u, "FileType"), 128u);
                      }},
        AttributeCase{"OtherAlternativesGiveDefaults", 0,
                      [](FakeObject& o) {
                        // The same keys holding other alternatives are not converted: a uint64
                        // time of 5 gives 0, an int64 size of 7 gives 0, and a narrow-string label
                        // is dropped.
                        o.properties["ModificationTime"] = std::uint64_t{5};
                        o.properties["Size"] = std::int64_t{7};
                        o.properties["volume_label"] = std::string("narrow");
                      },
                      [](const Por::View::Unit& u, const FakeObject&) {
                        EXPECT_EQ(Get<long long>(u, "ModificationTime"), 0);
                        EXPECT_EQ(Get<unsigned long long>(u, "Size"), 0u);
                        EXPECT_FALSE(Has(u, "VolumeLabel"));
                      }},
        AttributeCase{"EmptyLabelIsLeftOut", 0,
                      [](FakeObject& o) { o.properties["volume_label"] = std::u16string(); },
                      [](const Por::View::Unit& u, const FakeObject&) {
                        EXPECT_FALSE(Has(u, "VolumeLabel"));
                      }},
        AttributeCase{"UnreadablePropertiesGiveDefaults", 0,
                      [](FakeObject& o) {
                        // When GetProperties fails, even the Size of 9 set here is ignored. All
                        // property values take their defaults, and the error does not reach the
                        // caller.
                        o.properties["Size"] = std::uint64_t{9};
                        o.propertiesError = kFails;
                      },
                      [](const Por::View::Unit& u, const FakeObject&) {
                        EXPECT_EQ(Get<unsigned long long>(u, "Size"), 0u);
                      }},
        AttributeCase{"UnreadableKindDropsTypeAndReadiness", 0x82,
                      [](FakeObject& o) { o.kindError = kFails; },
                      [](const Por::View::Unit& u, const FakeObject&) {
                        // Readiness depends on the kind, so losing the kind drops both entries.
                        // NativePath is still read, which shows that one failed getter does not
                        // stop the others.
                        EXPECT_FALSE(Has(u, "FileType"));
                        EXPECT_FALSE(Has(u, "MediaIsReady"));
                        EXPECT_TRUE(Has(u, "NativePath"));
                      }},
        AttributeCase{"UnreadableNativePathIsLeftOut", 0,
                      [](FakeObject& o) { o.nativePathError = kFails; },
                      [](const Por::View::Unit& u, const FakeObject&) {
                        EXPECT_FALSE(Has(u, "NativePath"));
                      }},
        AttributeCase{"MediaWithAChildIsReady", 0x82,
                      [](FakeObject& o) {
                        o.children.push_back(std::make_shared<FakeObject>(u"c", u"c", 0));
                      },
                      [](const Por::View::Unit& u, const FakeObject& o) {
                        EXPECT_EQ(Get<unsigned int>(u, "FileType"), 0x82u);
                        EXPECT_TRUE(Get<bool>(u, "MediaIsReady"));
                        // Readiness needs only one MoveNext, so a media object with many children
                        // is not walked in full.
                        EXPECT_EQ(o.moveNexts.load(), 1);  // advanced once
                      }},
        AttributeCase{"EmptyMediaIsNotReady", 0x82, nullptr,
                      [](const Por::View::Unit& u, const FakeObject&) {
                        EXPECT_FALSE(Get<bool>(u, "MediaIsReady"));
                      }},
        AttributeCase{"MediaWhoseFirstEntryVanishedIsNotReady", 0x82,
                      [](FakeObject& o) { o.children.push_back(nullptr); },
                      [](const Por::View::Unit& u, const FakeObject&) {
                        // A null first entry counts the same as no entry.
                        EXPECT_FALSE(Get<bool>(u, "MediaIsReady"));
                      }},
        AttributeCase{"NotReadyMediaIsNotReady", 0x82,
                      [](FakeObject& o) { o.enumerateError = kNotReady; },
                      [](const Por::View::Unit& u, const FakeObject&) {
                        EXPECT_FALSE(Get<bool>(u, "MediaIsReady"));
                      }},
        AttributeCase{"NotReadyDeepInTheChainCounts", 0x82,
                      [](FakeObject& o) {
                        // The not-ready code sits two causes deep here, so the check must look
                        // through the whole cause chain, not just the outer code.
                        o.enumerateError = Common::Error(
                            0x7E570013, u"outer", Common::ErrorLocation{},
                            Common::Error(0x7E570014, u"middle", Common::ErrorLocation{},
                                          kNotReady));
                      },
                      [](const Por::View::Unit& u, const FakeObject&) {
                        EXPECT_FALSE(Get<bool>(u, "MediaIsReady"));
                      }},
        AttributeCase{"OtherKindsCarryNoReadiness", 128,
                      [](FakeObject& o) {
                        o.children.push_back(std::make_shared<FakeObject>(u"c", u"c", 0));
                        o.enumerateError = kFails;  // never asked
                      },
                      [](const Por::View::Unit& u, const FakeObject&) {
                        EXPECT_FALSE(Has(u, "MediaIsReady"));
                      }}),
    [](const ::testing::TestParamInfo<AttributeCase>& info) { return std::string(info.param.name); });

// A recursive type adds its own name after its given parents unless an exact, case-sensitive match
// is already there, in which case the order stays as given. A non-recursive type keeps its parents
// untouched.
TEST(ItemType, ARecursiveTypeJoinsItsOwnParentsOnce) {
  struct Case {
    bool recursive;
    std::vector<std::string> parents;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {true, {"a", "t"}, {"a", "t"}},
      {true, {"a"}, {"a", "t"}},
      {false, {"a"}, {"a"}},
      {true, {"T"}, {"T", "t"}},  // exact comparison
  };
  for (const Case& c : cases) {
    const Gtob::Gxt::ItemType type("t", c.recursive, c.parents, nullptr);
    EXPECT_EQ(type.GetParentTypes(), c.expected);
    EXPECT_EQ(type.GetName(), "t");
  }
}

}  // namespace
