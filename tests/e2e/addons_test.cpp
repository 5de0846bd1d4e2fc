// The built module, loaded through the reference host: the add-ons it
// registers, Initialize, traces reaching the host, a language switch and a
// clean unload.

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/dynamic_caster.h"
#include "core/addon.h"
#include "core/addon_loader_provider.h"
#include "core/addons_loader.h"
#include "core/component_registry.h"
#include "common/guid.h"
#include "gtob/gct/protection_addon.h"
#include "gtob/gct/protector.h"
#include "gtob/gxt/item_provider_addon.h"
#include "host/module_host.h"
#include "host/resource_library.h"
#include "host/tracer.h"
#include "runtime/strings.h"

namespace {

// Assertions report as events only, one trace each. The module reads the
// setting at its first assertion after each load.
[[maybe_unused]] const bool kQuietAssertions = (setenv("CORVANT_SAFE_ASSERT", "event", 1), true);

// The module's path is supplied by the build.
constexpr const char* kModulePath = VMFS_MODULE_PATH;
// The key passed to Addon::Cast to ask for the item-provider interface; the next constant does the
// same for protection.
constexpr const char* kItemProviderKey = "PN4Gtob3Gxt17ItemProviderAddOnE";
constexpr const char* kProtectionKey = "PN4Gtob3Gct15ProtectionAddonE";
// The full text of the trace emitted when the global loader provider is replaced. Assertions()
// counts only records with exactly this text.
constexpr const char* kReplacedProviderAssertion =
    "Assertion failed: !\"AddonLoaderProviderClient: global instance is being set more than "
    "once.\", file core/addons/impl/loader_provider_client, line 79";

std::string Text(const Common::Error& error) {
  return Common::ConvertToUtf8(error.Message());
}

// Add-on names in the host's order.
std::vector<std::string> Names(const Host::ModuleHost& host) {
  std::vector<std::string> names;
  for (Core::Addon* addon : host.Addons()) names.push_back(addon->GetName());
  return names;
}

// With RTLD_NOLOAD, dlopen returns a handle only if the library is already mapped and does not
// load it. The reference this takes is dropped at once.
bool ModuleIsMapped() {
  void* handle = dlopen(kModulePath, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// Every lookup returns null, so provider creation fails at the first component it asks for.
class NoComponents : public Core::ComponentRegistry {
 public:
  Common::DynamicCaster* GetComponent(std::uint32_t) override { return nullptr; }
};

// Another host's provider. The module keeps the pointer until it unloads.
class OtherProvider : public Core::AddonLoaderProvider {
 public:
  std::shared_ptr<Core::AddonsLoader> GetLoader() override { return nullptr; }
} otherProvider;

// Each test loads the module into a fresh host. capture_ is declared before host_, so it exists
// before loading and is destroyed after the host, and traces made during unloading are still
// captured.
class ModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    const Common::Error error = host_.Load(kModulePath);
    ASSERT_FALSE(error) << Text(error);
  }

  // Besides counting, checks every matching record's kind, level and fields.
  std::size_t Assertions() const {
    std::size_t count = 0;
    for (const Host::TraceRecord& record : capture_.Records()) {
      if (Common::ConvertToUtf8(record.text) != kReplacedProviderAssertion) continue;
      EXPECT_EQ(record.kind, Host::TraceRecord::Kind::Text);
      EXPECT_EQ(record.level, 5);
      EXPECT_EQ(record.a, 0);
      EXPECT_EQ(record.b, 27);
      EXPECT_EQ(record.context, nullptr);
      ++count;
    }
    return count;
  }

  Host::TraceCapture capture_;
  Host::ModuleHost host_;
};

// Each add-on answers exactly one of the two interface keys. It answers null to a null key and to
// an unrelated key, and Find resolves its name to the same object.
TEST_F(ModuleTest, RegistersTheFourAddonsInOrder) {
  struct Expected {
    const char* name;
    bool isItemProvider;
  };
  const Expected expected[] = {{"VmfsItemProvider", true},
                               {"VmfsDirProtector", false},
                               {"VmfsFileProtector", false},
                               {"VmfsSysRootProtector", false}};
  const std::vector<Core::Addon*> addons = host_.Addons();
  ASSERT_EQ(addons.size(), std::size(expected));
  for (std::size_t i = 0; i < addons.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    Core::Addon& addon = *addons[i];
    EXPECT_EQ(addon.GetName(), expected[i].name);
    EXPECT_EQ(addon.GetVersion(), 1u);
    EXPECT_EQ(addon.Cast(kItemProviderKey) != nullptr, expected[i].isItemProvider);
    EXPECT_EQ(addon.Cast(kProtectionKey) != nullptr, !expected[i].isItemProvider);
    EXPECT_EQ(addon.Cast(nullptr), nullptr);
    EXPECT_EQ(addon.Cast("PN14FileManagement5Addon11VfsAccessorE"), nullptr);
    EXPECT_EQ(host_.Find(expected[i].name), &addon);
  }
}

// The interfaces Cast hands out work across the boundary: without the
// host's components the provider cannot be made; the protectors can.
TEST_F(ModuleTest, InterfacesFromCastGiveTheirAnswers) {
  // With no components, GetProvider fails, reports the missing component and leaves `provider`
  // null. ReleaseProvider is still called after the failure.
  NoComponents registry;
  auto* items = Common::CastTo<Gtob::Gxt::ItemProviderAddOn>(*host_.Find("VmfsItemProvider"));
  ASSERT_NE(items, nullptr);
  Gtob::Gxt::ItemProvider* provider = nullptr;
  Common::Error error = items->GetProvider(registry, provider);
  EXPECT_EQ(error.Code(), 0x00AC0002u);
  EXPECT_EQ(Text(error), "Cannot find a component with ID '627'.");
  EXPECT_EQ(provider, nullptr);
  items->ReleaseProvider();

  // Protectors are made without an argument, and each one's id is compared as GUID text.
  const std::pair<const char*, const char*> protectors[] = {
      {"VmfsDirProtector", "F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C"},
      {"VmfsFileProtector", "07FCAA39-F058-48A9-99BA-86901B4026E7"},
      {"VmfsSysRootProtector", "9402D3C0-8588-404C-8ABA-278EFA83B145"}};
  for (const auto& [name, id] : protectors) {
    SCOPED_TRACE(name);
    auto* protection = Common::CastTo<Gtob::Gct::ProtectionAddon>(*host_.Find(name));
    ASSERT_NE(protection, nullptr);
    Gtob::Gct::Protector* protector = nullptr;
    error = protection->GetProtector(nullptr, protector);
    ASSERT_FALSE(error) << Text(error);
    ASSERT_NE(protector, nullptr);
    EXPECT_EQ(Common::GuidToString(protector->GetId()), id);
    protection->ReleaseProtector();
  }
}

// The filter is offered all four add-ons in a fixed order, whatever was declined before. The host
// keeps the accepted ones in that same order.
TEST(Registrar, DeclinedAddonsAreDestroyedAndTheOthersStillOffered) {
  struct Case {
    std::vector<std::string> declined;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {{"VmfsItemProvider"}, {"VmfsDirProtector", "VmfsFileProtector", "VmfsSysRootProtector"}},
      {{"VmfsFileProtector"}, {"VmfsItemProvider", "VmfsDirProtector", "VmfsSysRootProtector"}},
      {{"VmfsDirProtector", "VmfsSysRootProtector"}, {"VmfsItemProvider", "VmfsFileProtector"}},
      {{"VmfsItemProvider", "VmfsDirProtector", "VmfsFileProtector", "VmfsSysRootProtector"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.declined));
    Host::ModuleHost host;
    std::vector<std::string> offered;
    // Returning true keeps the add-on.
    host.SetAddonFilter([&](const Core::Addon& addon) {
      offered.push_back(addon.GetName());
      return std::find(c.declined.begin(), c.declined.end(), addon.GetName()) ==
             c.declined.end();
    });
    const Common::Error error = host.Load(kModulePath);
    ASSERT_FALSE(error) << Text(error);
    EXPECT_THAT(offered, testing::ElementsAre("VmfsItemProvider", "VmfsDirProtector",
                                              "VmfsFileProtector", "VmfsSysRootProtector"));
    EXPECT_EQ(Names(host), c.kept);
    // A declined add-on that were not destroyed would show as a leak under ASan.
  }
}

// Initialising twice with the host's own provider is not a replacement, so no assertion is traced.
TEST_F(ModuleTest, InitializingAgainWithTheSameProviderDoesNotAssert) {
  host_.Initialize();
  host_.Initialize();
  EXPECT_EQ(Assertions(), 0u);
}

// The assertion is a trace at level 5; it reaches the host tracer through
// the forced binding even when the module's threshold is above it.
TEST_F(ModuleTest, ADifferentProviderAssertsOnceAndTheTraceReachesTheHost) {
  // With the host's trace level at 7, the assertion must still be counted. The module already has
  // the host's provider after the first Initialize.
  host_.SetTraceLevel(7);
  host_.Initialize();
  ASSERT_EQ(Assertions(), 0u);

  // Add-on 2 initialised with another provider replaces the global one and traces once. Add-on 3
  // with the same pointer traces nothing, and the host's Initialize switches back and traces
  // again.
  Core::AddonEnvironment other{&otherProvider, 7};
  host_.Addons()[2]->Initialize(other);
  EXPECT_EQ(Assertions(), 1u);
  host_.Addons()[3]->Initialize(other);  // the same one again
  EXPECT_EQ(Assertions(), 1u);
  host_.Initialize();  // and back: a replacement again
  EXPECT_EQ(Assertions(), 2u);
}

class LanguageTest : public ModuleTest {
 protected:
  // Stops early if the German catalogue is missing. The folder is set before loading so the module
  // finds its catalogue.
  void SetUp() override {
    struct stat info {};
    ASSERT_EQ(stat((std::string(VMFS_RESOURCE_DIR) + "/de/vmfs_item_provider.msg").c_str(),
                   &info), 0)
        << "the German catalogue has not been built";
    Host::ResourceLibrary::Instance().SetFolder(VMFS_RESOURCE_DIR);
    ModuleTest::SetUp();
  }
  // ResourceLibrary is a process-wide instance, so the language is reset to English or later tests
  // would get German messages.
  void TearDown() override {
    Host::ResourceLibrary::Instance().SetLanguage("en");
    ModuleTest::TearDown();
  }

  // Makes provider creation fail on purpose with no components, only to read its localised error
  // text.
  std::string ProviderMessage() {
    auto* items = Common::CastTo<Gtob::Gxt::ItemProviderAddOn>(*host_.Addons()[0]);
    NoComponents registry;
    Gtob::Gxt::ItemProvider* provider = nullptr;
    return Text(items->GetProvider(registry, provider));
  }
};

TEST_F(LanguageTest, ASwitchChangesTheModulesMessages) {
  struct Step {
    const char* language;
    const char* message;
  };
  // The steps alternate, so the switch is checked in both directions and twice.
  const Step steps[] = {
      {"en", "Cannot find a component with ID '627'."},
      {"de", "Es wurde keine Komponente mit der ID '627' gefunden."},
      {"en", "Cannot find a component with ID '627'."},  // no "en" file: built in
      {"de", "Es wurde keine Komponente mit der ID '627' gefunden."},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.language);
    ASSERT_TRUE(Host::ResourceLibrary::Instance().SetLanguage(step.language));
    EXPECT_EQ(ProviderMessage(), step.message);
  }
}

// After Unload, no add-ons remain and the library is unmapped. Switching the language afterwards
// must not reach the module.
TEST_F(LanguageTest, UnloadingRemovesTheModuleAndItsSubscription) {
  EXPECT_FALSE(ProviderMessage().empty());  // the module's catalogue is subscribed now
  host_.Unload();
  EXPECT_TRUE(host_.Addons().empty());
  EXPECT_FALSE(ModuleIsMapped());
  // A subscription left behind would call into unmapped code here.
  ASSERT_TRUE(Host::ResourceLibrary::Instance().SetLanguage("de"));
  ASSERT_TRUE(Host::ResourceLibrary::Instance().SetLanguage("en"));

  // It loads again from scratch.
  const Common::Error error = host_.Load(kModulePath);
  ASSERT_FALSE(error) << Text(error);
  EXPECT_EQ(host_.Addons().size(), 4u);
  host_.Initialize();
  // The reloaded module has no provider set yet, so the host's Initialize sets it rather than
  // replacing one.
  EXPECT_EQ(Assertions(), 0u);  // a fresh module has no provider yet
}

// LoadModule through the host's loader on an already mapped module adds a second set of four
// add-ons. UnloadModules removes only that set, and the library stays mapped because the host
// still holds it.
TEST_F(ModuleTest, TheHostsLoaderLoadsAndUnloadsFurtherModules) {
  host_.Initialize();
  std::shared_ptr<Core::AddonsLoader> loader = host_.GetLoader();
  const Common::Error error = loader->LoadModule(kModulePath);
  ASSERT_FALSE(error) << Text(error);
  // The module is already mapped: its LoadAddons runs again, with the same
  // controller, and the new add-ons are initialised with the same host.
  EXPECT_EQ(host_.Addons().size(), 8u);
  EXPECT_EQ(Assertions(), 0u);
  loader->UnloadModules();
  EXPECT_THAT(Names(host_), testing::ElementsAre("VmfsItemProvider", "VmfsDirProtector",
                                                 "VmfsFileProtector", "VmfsSysRootProtector"));
  EXPECT_TRUE(ModuleIsMapped());
}

}  // namespace
