// The resolve strategy base: served parent types, key-to-path translation,
// the attribute builder and the iterators it makes.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_vfs.h"
#include "item_provider/item_iterators.h"
#include "item_provider/resolve_strategy_base.h"
#include "item_provider/vfs_registry_helper.h"
#include "runtime/error_source.h"
#include "test_strategy.h"
#include "unit_reading.h"

VMFS_ERROR_SOURCE("tests/item_provider/resolve_strategy_test", 0x7200ull);

namespace {

using namespace ItemProviderTest;
using Gtob::Gxt::ItemKey;

// Both root keys have kMachineType. That type is accepted without calling IsContainerType, so
// containerChecks stays 0, while kDirType costs exactly one call. The test expects any VFS path to
// map to the first root key.
TEST(ResolveStrategyBase, RootTypesAreServedWithoutAskingTheDerivedStrategy) {
  TestStrategy strategy({ItemKey(u"", kMachineType), ItemKey(u"other", kMachineType)});

  EXPECT_TRUE(strategy.EnsureParentTypeSupported(kMachineType));
  EXPECT_EQ(strategy.containerChecks.load(), 0);
  EXPECT_EQ(strategy.GetRootKeys().size(), 2u);
  EXPECT_EQ(strategy.KeyFromVfsPath(u"anything"), ItemKey(u"", kMachineType));

  EXPECT_TRUE(strategy.EnsureParentTypeSupported(kDirType));
  EXPECT_EQ(strategy.containerChecks.load(), 1);
}

// Each type that is not a root type goes to IsContainerType exactly once, then is refused. This
// includes kFileType, which is known but is no container, and the empty name. The refusal carries
// code 0x14B0015 and a message quoting the type.
TEST(ResolveStrategyBase, AForeignTypeIsRefusedByName) {
  TestStrategy strategy;
  // Differs from the root type in letter case only: not a root type.
  for (const std::string& type : {std::string("MMS::VM::MACHINE"), std::string(kFileType),
                                 std::string("")}) {
    SCOPED_TRACE(type);
    const int checksBefore = strategy.containerChecks.load();
    try {
      strategy.EnsureParentTypeSupported(type);
      // Reached only if EnsureParentTypeSupported returned instead of throwing.
      FAIL() << "accepted";
    } catch (const Common::Error& error) {
      EXPECT_EQ(error.Code(), 0x14B0015u);
      EXPECT_EQ(error.Message(),
                u"Cannot find GXT item type '" + std::u16string(type.begin(), type.end()) + u"'.");
      EXPECT_STREQ(error.Function(), "EnsureParentTypeSupported");
      // The error carries the function, file and line where the base class raised it; the test
      // pins all three.
      EXPECT_STREQ(error.File(),
                   "managers/gtob/providers/file_item_provider/common/impl/resolve_strategy_base");
      EXPECT_EQ(error.Line(), 72u);
    }
    EXPECT_EQ(strategy.containerChecks.load(), checksBefore + 1);
  }
}

// A key of the root type maps to the root path whatever its id, even an empty one. Any other type,
// including one that differs from it only in letter case, keeps its id as the path.
TEST(ResolveStrategyBase, KeyToPathMapsRootKeysToTheRootPath) {
  TestStrategy strategy;
  EXPECT_EQ(strategy.KeyToPath(ItemKey(u"ignored", kMachineType)), kRootPath);
  EXPECT_EQ(strategy.KeyToPath(ItemKey(u"", kMachineType)), kRootPath);
  EXPECT_EQ(strategy.KeyToPath(ItemKey(u"zvfs:/vmfile?x", kDirType)), u"zvfs:/vmfile?x");
  EXPECT_EQ(strategy.KeyToPath(ItemKey(u"zvfs:/vmfile?x", "Mms::vm::machine")), u"zvfs:/vmfile?x");
}

// TestStrategy hands the base a MarkingBuilder, whose Build reads only the unit. Default keys are
// therefore enough to see Built=true appear.
TEST(ResolveStrategyBase, BuildAttributesRunsTheBuilder) {
  TestStrategy strategy;
  Por::Construction::InMemoryUnitFactory factory;
  auto unit = factory.CreateComposite();
  strategy.BuildAttributes(ItemKey(), ItemKey(), *unit, factory);
  EXPECT_TRUE(Get<bool>(*unit, "Built"));
}

// The error set on the fake folder's enumeration comes out unchanged, with the same Frame, rather
// than wrapped.
TEST(ResolveStrategyBase, OpenEnumeratorThrowsTheObjectsFailure) {
  TestStrategy strategy;
  FakeObject folder(u"p", u"p", 128);
  folder.enumerateError = Common::Error(0x7E570020, u"cannot list", VMFS_HERE);
  try {
    strategy.OpenEnumerator(u"p", folder);
    FAIL() << "no error";
  } catch (const Common::Error& error) {
    EXPECT_EQ(error.Frame(), folder.enumerateError.Frame());
  }
}

// std::bad_weak_ptr is what shared_from_this throws for an object that no shared_ptr owns. So a
// strategy on the stack cannot make iterators, and one made by make_shared can.
TEST(ResolveStrategyBase, IteratorsNeedAStrategyOwnedBySharedPointer) {
  Por::Construction::InMemoryUnitFactory factory;
  auto fs = std::make_shared<FakeFileSystem>();
  TestStrategy unshared;
  EXPECT_THROW(unshared.CreateChildrenIterator(fs, factory, ItemKey(), u"p"), std::bad_weak_ptr);
  EXPECT_THROW(unshared.CreateResolveIterator(fs, factory, u"p", ItemKey()), std::bad_weak_ptr);

  auto shared = std::make_shared<TestStrategy>();
  EXPECT_NE(shared->CreateChildrenIterator(fs, factory, ItemKey(), u"p"), nullptr);
  EXPECT_NE(shared->CreateResolveIterator(fs, factory, u"p", ItemKey()), nullptr);
}

// The fake VFS accepts only the wanted path. OpenVfs returns its file system and passes the
// credentials through once. Any other path finds no VFS and throws.
TEST(ResolveStrategyBase, OpenVfsAsksTheRegistryForTheId) {
  auto fs = std::make_shared<FakeFileSystem>();
  FileManagement::Addon::VfsRegistryHelper registry;
  auto vfs = std::make_shared<FakeVfs>(0, fs, [](const std::u16string& path) {
    return path == u"zvfs:/vmfile?wanted";
  });
  registry.RegisterVfs(vfs);
  TestStrategy strategy;

  EXPECT_EQ(strategy.OpenVfs(registry, u"zvfs:/vmfile?wanted", {u"user", u"pw"}), fs);
  ASSERT_EQ(vfs->seen.size(), 1u);
  EXPECT_EQ(vfs->seen[0], (FileManagement::Addon::Credentials{u"user", u"pw"}));
  EXPECT_THROW(strategy.OpenVfs(registry, u"zvfs:/vmfile?other", {}), Common::Error);
}

}  // namespace
