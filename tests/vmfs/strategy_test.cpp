// The VMFS resolve strategy and the file-system strategy base beneath it:
// item types of VFS objects, the key <-> path mapping, item types and
// their description units, parent keys and the one-root-key invariant.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gtob/gxt/item_type_visitor.h"
#include "por/in_memory_unit_factory.h"
#include "por/print_unit.h"
#include "runtime/safe_assert.h"
#include "runtime/strings.h"
#include "uri/uri.h"
#include "vmfs/composite_item_attribute_builder.h"
#include "vmfs/fake_vfs_object.h"
#include "vmfs/vmfs_resolve_strategy.h"

namespace {

using GctFileItemProvider::VmfsResolveStrategy;
using Gtob::Gxt::ItemKey;
using VmfsTest::FakeVfsObject;
using VmfsTest::MakeObject;

// Assertions report only to the event sink a test installs. Settings are
// read at the first assertion of the process.
[[maybe_unused]] const bool kQuietAssertions = (setenv("CORVANT_SAFE_ASSERT", "event", 1), true);
// The sink lambda captures nothing, so it reaches the test's vector through this pointer. Outside
// the root-keys test the pointer is null and assertion texts are dropped.
std::vector<std::string>* assertionTexts = nullptr;

const ItemKey kRootKey(u"", "mms::vm::machine");
constexpr const char16_t* kMachine = u"5A0C6B2E-3F41-4D8E-9C7A-1B2D3E4F5A6B";

// Shared by every strategy MakeStrategy builds and by the MakeItemType calls.
Por::Construction::InMemoryUnitFactory factory;

// Every strategy uses "zvfs:/vmfile" as its root path. Passing anything other than exactly one
// root key triggers the size assertion in the base constructor.
std::shared_ptr<VmfsResolveStrategy> MakeStrategy(std::vector<ItemKey> rootKeys = {kRootKey}) {
  return std::make_shared<VmfsResolveStrategy>(
      factory, rootKeys, u"zvfs:/vmfile",
      std::make_shared<Gtob::Gct::CompositeItemAttributeBuilder>());
}

std::string U8(const std::u16string& text) { return Common::ConvertToUtf8(text); }

// Reaches the protected system-root test.
struct SystemRootProbe : VmfsResolveStrategy {
  using VmfsResolveStrategy::IsSystemRoot;
};

struct SystemRootCase {
  std::uint32_t kind;
  const char16_t* nativePath;
  bool systemRoot;
};

// A native path of exactly "/" is a system root whatever the kind, and kinds 130 to 133 are system
// roots whatever the path. "//", "\\" and "/ " do not count, and neither do kinds 129, 134 or 138
// at other paths.
TEST(IsSystemRoot, IsTheVolumeRootPathOrKinds130To133) {
  const SystemRootCase cases[] = {
      {0, u"/", true},    {127, u"/", true},   {130, u"x", true},  {131, u"/a/b", true},
      {133, u"", true},   {129, u"x", false},  {134, u"x", false}, {0, u"//", false},
      {138, u"", false},  {128, u"/ ", false}, {0, u"\\", false},
  };
  for (const SystemRootCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " '" << U8(c.nativePath) << "'");
    EXPECT_EQ(SystemRootProbe::IsSystemRoot(c.kind, c.nativePath), c.systemRoot);
  }
}

struct ItemTypeCase {
  std::uint32_t kind;
  const char16_t* nativePath;
  const char* type;
};

// The checks run in this order: system root first, so 138 at "/" gives sys_root; then 138
// elsewhere gives machine; then kinds above 127 give dir and kinds 127 and below give file. For
// example, 128 and 0xFFFFFFFF give dir, while 127, 0 and 1 give file.
TEST(GetItemType, SystemRootThenMachineThenThe127Boundary) {
  const ItemTypeCase cases[] = {
      {0, u"/", "mms::vm::sys_root"},
      {138, u"/", "mms::vm::sys_root"},  // the system-root test comes first
      {131, u"/vmfs/volumes/datastore1", "mms::vm::sys_root"},
      {130, u"/vmfs/volumes/datastore1", "mms::vm::sys_root"},
      {138, u"/vmfs/volumes", "mms::vm::machine"},
      {128, u"/vmfs/volumes/datastore1/vm", "mms::vm::dir"},
      {134, u"/vmfs/volumes/datastore1/x", "mms::vm::dir"},
      {129, u"x", "mms::vm::dir"},
      {0xFFFFFFFF, u"x", "mms::vm::dir"},
      {127, u"x", "mms::vm::file"},
      {0, u"/vmfs/volumes/datastore1/vm/vm.vmx", "mms::vm::file"},
      {1, u"/vmfs/volumes/datastore1/link", "mms::vm::file"},
  };
  const auto strategy = MakeStrategy();
  for (const ItemTypeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " '" << U8(c.nativePath) << "'");
    // The path is set so that the machine branch, which reads it, can succeed.
    auto object = MakeObject(c.kind, c.nativePath, u"zvfs:/vmfile");
    EXPECT_EQ(strategy->GetItemType(*object), c.type);
  }
}

// Failures of GetKind and GetNativePath are thrown as Common::Error with the object's own code.
// The path is read only for kind 138, so a folder whose GetPath fails still types as dir.
TEST(GetItemType, ThrowsTheFailuresOfTheObject) {
  const auto strategy = MakeStrategy();
  const Common::Error failure(0xABC001, "object failed", Common::ErrorLocation{});

  auto noKind = MakeObject(128, u"x");
  noKind->kindError = failure;
  auto noNativePath = MakeObject(128, u"x");
  noNativePath->nativePathError = failure;
  auto machineWithoutPath = MakeObject(138, u"/vmfs/volumes");
  machineWithoutPath->pathError = failure;
  auto folderWithoutPath = MakeObject(128, u"x");  // its path is not needed
  folderWithoutPath->pathError = failure;

  for (FakeVfsObject* object : {noKind.get(), noNativePath.get(), machineWithoutPath.get()}) {
    try {
      strategy->GetItemType(*object);
      ADD_FAILURE() << "no exception";
    } catch (const Common::Error& error) {
      EXPECT_EQ(error.Code(), 0xABC001u);
    }
  }
  EXPECT_EQ(strategy->GetItemType(*folderWithoutPath), "mms::vm::dir");
}

// The comparison is exact: a change of case, a trailing space or a prefix is rejected, and so is
// the empty string.
TEST(IsContainerType, DirectoriesAndSystemRootsByteForByte) {
  const auto strategy = MakeStrategy();
  EXPECT_TRUE(strategy->IsContainerType("mms::vm::dir"));
  EXPECT_TRUE(strategy->IsContainerType("mms::vm::sys_root"));
  for (const char* type : {"mms::vm::file", "mms::vm::machine", "MMS::VM::DIR",
                           "mms::vm::dir ", "mms::vm::di", ""}) {
    EXPECT_FALSE(strategy->IsContainerType(type)) << type;
  }
}

// An empty path maps to the root key as well. KeyToPath looks only at the id, so an empty id gives
// the root path whatever the type.
TEST(KeyAndPath, TheRootKeyIsExactlyTheRootPathAndBack) {
  const auto strategy = MakeStrategy();
  EXPECT_EQ(strategy->VfsPathFromKey(kRootKey), u"zvfs:/vmfile");
  EXPECT_EQ(strategy->KeyFromVfsPath(u"zvfs:/vmfile"), kRootKey);
  EXPECT_EQ(strategy->KeyFromVfsPath(u""), kRootKey);
  // Only the id counts; the generic strategy uses the root path for root keys.
  EXPECT_EQ(strategy->KeyToPath(ItemKey(u"", "mms::vm::machine")), u"zvfs:/vmfile");
}

// A datastore path as the host's virtual file system writes it: the inner
// "file:" URI of the machine and path, as the text of the outer query.
std::u16string DatastorePath(const std::u16string& machine, const std::u16string& path) {
  const std::u16string inner = Common::UnparseUri(u"file", u"", machine, -1, path, u"", u"");
  return Common::UnparseUri(u"zvfs", u"", u"", -1, u"/vmfile", inner, u"");
}

// Common::Error is no std::exception: say what was thrown.
#define EXPECT_NO_VMFS_ERROR(statement)                                        \
  try {                                                                        \
    statement;                                                                 \
  } catch (const Common::Error& error) {                                       \
    ADD_FAILURE() << std::hex << error.Code() << " " << U8(error.Message());   \
  }

// Whatever follows the machine in the path, including spaces, %, #, ?, non-ASCII text or ":;@",
// the key's id is the machine alone and its type is mms::vm::machine.
TEST(KeyAndPath, APathOfTheTreeNamesItsMachine) {
  const auto strategy = MakeStrategy();
  const std::u16string machine = kMachine;
  for (const char16_t* path :
       {u"/", u"/datastore1", u"/datastore1/my vm/my vm.vmx", u"/datastore1/100% #x?y&z=1",
        u"/datastore1/\u00DCberwachung/\u76EE\u5F55", u"/datastore1/a:b;c@d"}) {
    SCOPED_TRACE(U8(path));
    EXPECT_NO_VMFS_ERROR(EXPECT_EQ(strategy->KeyFromVfsPath(DatastorePath(machine, path)),
                                   ItemKey(machine, "mms::vm::machine")));
  }
}

// Round trip: each id, whether it has percent escapes, another scheme, or is a relative or
// absolute path, must map to a path under "zvfs:/vmfile?" with no bare '#' or space, and then back
// to the same id.
TEST(KeyAndPath, AnIdWithASchemeTravelsWholeInTheInnerHost) {
  const auto strategy = MakeStrategy();
  for (const std::u16string& id :
       {std::u16string(u"file://") + kMachine + u"/datastore1/vm",
        std::u16string(u"file://") + kMachine + u"/data%20store/a%25b%23c%3Fd&e=f",
        std::u16string(u"nfs://server/export/%C3%9Cberwachung"),
        std::u16string(u"relative/path"), std::u16string(u"/absolute path")}) {
    SCOPED_TRACE(U8(id));
    EXPECT_NO_VMFS_ERROR({
      const std::u16string path = strategy->VfsPathFromKey(ItemKey(id, "mms::vm::machine"));
      EXPECT_EQ(path.rfind(u"zvfs:/vmfile?", 0), 0u) << U8(path);
      // The inner URI's text is encoded once more in the query, so no
      // separator of the id is left bare.
      EXPECT_EQ(path.find(u'#'), std::u16string::npos) << U8(path);
      EXPECT_EQ(path.find(u' '), std::u16string::npos) << U8(path);
      EXPECT_EQ(strategy->KeyFromVfsPath(path).id, id) << U8(path);
    });
  }
}

// Each text either maps without throwing or throws a Common::Error with a nonzero code. Any other
// exception, or a crash, fails the test.
TEST(KeyAndPath, HostileTextFailsAsAnErrorOrMapsToAKey) {
  const auto strategy = MakeStrategy();
  const std::u16string hostile[] = {
      u"::::",           u"zvfs:/vmfile?%",         u"zvfs:/vmfile?file://[::1]/x",
      u"//\\\\server",   std::u16string(100000, u'a'),
      u"zvfs:/vmfile?" + std::u16string(50000, u'%'),
      u"zvfs:/vmfile?" + std::u16string(1, char16_t(0xD800)) + u"x",
  };
  for (const std::u16string& text : hostile) {
    try {
      strategy->KeyFromVfsPath(text);
      strategy->VfsPathFromKey(ItemKey(text, "mms::vm::machine"));
    } catch (const Common::Error& error) {
      EXPECT_NE(error.Code(), 0u);
    }
  }
}

// Keeps the types in the order they are visited, so tests can index them.
class CollectingVisitor : public Gtob::Gxt::ItemTypeVisitor {
 public:
  void Add(std::shared_ptr<const Gtob::Gxt::ItemType> type) override {
    types.push_back(std::move(type));
  }
  std::vector<std::shared_ptr<const Gtob::Gxt::ItemType>> types;
};

// All three types share one description. Its ResolveRoots entry comes from the root key's type,
// mms::vm::machine.
TEST(ItemTypes, SysRootDirAndFileWithTheirParentsAndDescriptions) {
  const auto strategy = MakeStrategy();
  CollectingVisitor visitor;
  strategy->EnumerateItemTypes(visitor);
  ASSERT_EQ(visitor.types.size(), 3u);

  using testing::ElementsAre;
  EXPECT_EQ(visitor.types[0]->GetName(), "mms::vm::sys_root");
  EXPECT_THAT(visitor.types[0]->GetParentTypes(), ElementsAre("mms::vm::machine"));
  EXPECT_EQ(visitor.types[1]->GetName(), "mms::vm::dir");  // recursive: lists itself
  EXPECT_THAT(visitor.types[1]->GetParentTypes(), ElementsAre("mms::vm::sys_root", "mms::vm::dir"));
  EXPECT_EQ(visitor.types[2]->GetName(), "mms::vm::file");
  EXPECT_THAT(visitor.types[2]->GetParentTypes(), ElementsAre("mms::vm::dir", "mms::vm::sys_root"));

  // Each list is written as the POR format writes a std::list.
  const std::string expected =
      "Root (Composite)\n"
      "  AlternativeNames (Array)\n"
      "    [IsContainer] (Common::String) = list\n"
      "    0 (Common::String) = vm_file\n"
      "  ResolveRoots (Array)\n"
      "    [IsContainer] (Common::String) = list\n"
      "    0 (Common::String) = mms::vm::machine\n";
  for (const auto& type : visitor.types) {
    SCOPED_TRACE(type->GetName());
    ASSERT_NE(type->GetDescription(), nullptr);
    EXPECT_EQ(Por::Util::UnitToString(*type->GetDescription()), expected);
  }
}

// The type's own name is appended only when the type is recursive and the name is not already
// listed. For example, {"a","t"} stays as it is, {"a"} becomes {"a","t"}, and a non-recursive type
// is left unchanged.
TEST(ItemTypes, MakeItemTypeAddsTheNameOfARecursiveTypeOnce) {
  using testing::ElementsAre;
  auto make = [](bool recursive, std::vector<std::string> parents) {
    return VmfsResolveStrategy::MakeItemType("t", recursive, parents, factory)->GetParentTypes();
  };
  EXPECT_THAT(make(true, {"a", "t"}), ElementsAre("a", "t"));
  EXPECT_THAT(make(true, {"a"}), ElementsAre("a", "t"));
  EXPECT_THAT(make(false, {"a"}), ElementsAre("a"));
}

struct ParentCase {
  const char* what;
  std::shared_ptr<FakeVfsObject> parent;  // null: the object has none
  ItemKey expected;
};

// With no parent, or a parent of kind 138 away from "/", the result is the root key whatever the
// parent's path. Otherwise the result is the parent's path with the parent's item type.
TEST(GetParentKey, TheRootKeyAtTheTopOtherwiseTheParentsPathAndType) {
  const std::u16string datastore = std::u16string(u"zvfs:/vmfile?file://") + kMachine + u"/ds";
  const ParentCase cases[] = {
      {"no parent", nullptr, kRootKey},
      {"machine-level parent", MakeObject(138, u"/vmfs/volumes", u"zvfs:/vmfile"), kRootKey},
      {"machine-level parent with a machine path",
       MakeObject(138, u"/vmfs/volumes", datastore), kRootKey},
      {"datastore", MakeObject(130, u"/vmfs/volumes/ds", datastore),
       ItemKey(datastore, "mms::vm::sys_root")},
      {"folder", MakeObject(128, u"/vmfs/volumes/ds/vm", datastore + u"/vm"),
       ItemKey(datastore + u"/vm", "mms::vm::dir")},
  };
  const auto strategy = MakeStrategy();
  for (const ParentCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto child = MakeObject(0, u"/vmfs/volumes/ds/vm/vm.vmx", datastore + u"/vm/vm.vmx");
    child->parent = c.parent;
    EXPECT_EQ(strategy->GetParentKey(*child), c.expected);
  }
}

TEST(GetParentKey, ThrowsTheFailuresOfTheObjectAndItsParent) {
  const auto strategy = MakeStrategy();
  const Common::Error failure(0xABC002, "object failed", Common::ErrorLocation{});
  auto parentless = MakeObject(0, u"x");
  parentless->parentError = failure;
  auto kindless = MakeObject(0, u"x");
  kindless->parent = MakeObject(128, u"y");
  // The cast is needed because parent is declared as shared_ptr<VfsObject>, while MakeObject built
  // a FakeVfsObject.
  static_cast<FakeVfsObject&>(*kindless->parent).kindError = failure;
  auto pathless = MakeObject(0, u"x");
  pathless->parent = MakeObject(128, u"y");
  static_cast<FakeVfsObject&>(*pathless->parent).pathError = failure;

  // A failure of GetParent, or of the parent's GetKind or GetPath, reaches the caller with its
  // original code.
  for (FakeVfsObject* object : {parentless.get(), kindless.get(), pathless.get()}) {
    try {
      strategy->GetParentKey(*object);
      ADD_FAILURE() << "no exception";
    } catch (const Common::Error& error) {
      EXPECT_EQ(error.Code(), 0xABC002u);
    }
  }
}

TEST(GetNodePath, IsTheObjectsPathAndThrowsItsFailure) {
  const auto strategy = MakeStrategy();
  auto object = MakeObject(0, u"x", u"zvfs:/vmfile?file://M/ds/a");
  // The node path is the object's path, returned verbatim.
  EXPECT_EQ(strategy->GetNodePath(*object), u"zvfs:/vmfile?file://M/ds/a");
  object->pathError = Common::Error(0xABC003, "no path", Common::ErrorLocation{});
  EXPECT_THROW(strategy->GetNodePath(*object), Common::Error);
}

// The size assertion fires once, during construction. With two keys, the extra root type is still
// accepted as a parent, maps to the root path, and joins sys_root's parent list. With none, the
// root path still maps to the machine root key.
TEST(RootKeys, OtherThanOneRootKeyAssertsOnceAndTheStrategyStillWorks) {
  std::vector<std::string> texts;
  assertionTexts = &texts;
  Common::SetSafeAssertEventSink([](const char* text) {
    if (assertionTexts != nullptr && text != nullptr) assertionTexts->push_back(text);
  });
  const std::string kAssertion =
      "Assertion failed: rootItemKeysList.size() == 1 && \"Currently only the one root item "
      "should be available\", file "
      "managers/gtob/providers/file_item_provider/local/fs_resolve_strategy_base, line 51";

  MakeStrategy();
  EXPECT_TRUE(texts.empty());

  const auto two = MakeStrategy({kRootKey, ItemKey(u"other", "other::root")});
  EXPECT_THAT(texts, testing::ElementsAre(kAssertion));
  EXPECT_TRUE(two->EnsureParentTypeSupported("other::root"));
  EXPECT_EQ(two->KeyToPath(ItemKey(u"", "other::root")), u"zvfs:/vmfile");
  CollectingVisitor visitor;
  two->EnumerateItemTypes(visitor);
  ASSERT_EQ(visitor.types.size(), 3u);
  EXPECT_THAT(visitor.types[0]->GetParentTypes(),
              testing::ElementsAre("mms::vm::machine", "other::root"));

  texts.clear();
  const auto none = MakeStrategy({});
  EXPECT_THAT(texts, testing::ElementsAre(kAssertion));
  EXPECT_EQ(none->KeyFromVfsPath(u"zvfs:/vmfile"), kRootKey);

  // The sink stays installed; clearing the pointer makes it drop the texts of later assertions.
  assertionTexts = nullptr;
}

}  // namespace
