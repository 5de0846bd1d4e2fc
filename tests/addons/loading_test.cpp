// LoadAddons, the add-ons it registers, the loading triggers, Initialize and
// the loader-provider slot.

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addons/controller.h"
#include "addons/loader_provider_client.h"
#include "addons/trace.h"
#include "common/dynamic_caster.h"
#include "common/guid.h"
#include "core/addon.h"
#include "core/addon_controller.h"
#include "core/addon_environment.h"
#include "core/addon_loader_provider.h"
#include "core/addon_loading_trigger.h"
#include "core/addon_registrar.h"
#include "core/addons_loader.h"
#include "core/component_registry.h"
#include "core/load_addons.h"
#include "gtob/gct/protection_addon.h"
#include "gtob/gct/protector.h"
#include "gtob/gxt/item_provider_addon.h"
#include "host/tracer.h"
#include "por/path_utils.h"
#include "por/value_getter.h"
#include "protection/computer_protection_addon.h"
#include "runtime/strings.h"

namespace {

// Assertions report as events only (no log lines, no stack) so that each
// one is exactly one trace. Settings are read at the first assertion.
[[maybe_unused]] const bool kQuietAssertions = (setenv("CORVANT_SAFE_ASSERT", "event", 1), true);

constexpr const char* kItemProviderKey = "PN4Gtob3Gxt17ItemProviderAddOnE";
constexpr const char* kProtectionKey = "PN4Gtob3Gct15ProtectionAddonE";

// Takes every add-on offered.
class KeepingRegistrar : public Core::AddonRegistrar {
 public:
  // Moves the add-on out of the slot, so the slot is empty when Register returns and LoadAddons
  // has nothing of this add-on's left to destroy.
  void Register(std::unique_ptr<Core::Addon>& addon) override {
    addons.push_back(std::move(addon));
  }
  // Holds the add-ons in the order they were offered, which the index-based checks below rely on.
  std::vector<std::unique_ptr<Core::Addon>> addons;
};

// The registrar is a local that dies on return, so its add-ons are moved out to keep them alive
// for the caller.
std::vector<std::unique_ptr<Core::Addon>> LoadAll() {
  KeepingRegistrar registrar;
  LoadAddons(&registrar);
  return std::move(registrar.addons);
}

// One row per add-on LoadAddons must register; isItemProvider picks which of the two interface
// keys Cast must answer.
struct ExpectedAddon {
  const char* name;
  bool isItemProvider;
  const char* id;        // protectors only
  const char* itemType;  // protectors only
};

// Listed in registration order, because the tests match add-ons to rows by position; the probe
// test and the trigger test spell out the same order.
const ExpectedAddon kExpectedAddons[] = {
    {"VmfsItemProvider", true, nullptr, nullptr},
    {"VmfsDirProtector", false, "F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C", "mms::vm::dir"},
    {"VmfsFileProtector", false, "07FCAA39-F058-48A9-99BA-86901B4026E7", "mms::vm::file"},
    {"VmfsSysRootProtector", false, "9402D3C0-8588-404C-8ABA-278EFA83B145",
     "mms::vm::sys_root"},
};

// Looks up the ItemType unit under the behaviour by path, reads it as UTF-16 and converts it to
// UTF-8 so it compares with the table's narrow strings.
std::string ItemTypeOf(const Por::View::Unit& behaviour) {
  return Common::ConvertToUtf8(Por::Util::GetValue<std::u16string>(
      Por::Util::GetUnitByPath(behaviour, u".ItemType")));
}

TEST(InterfaceKey, IsTheMangledNameOfThePointerType) {
  EXPECT_STREQ(Common::InterfaceKey<Gtob::Gxt::ItemProviderAddOn>(), kItemProviderKey);
  EXPECT_STREQ(Common::InterfaceKey<Gtob::Gct::ProtectionAddon>(), kProtectionKey);
}

TEST(LoadAddons, RegistersTheFourAddonsInOrder) {
  const auto addons = LoadAll();
  // ASSERT stops the test on a count mismatch, because the loop indexes kExpectedAddons by each
  // add-on's position.
  ASSERT_EQ(addons.size(), std::size(kExpectedAddons));
  for (std::size_t i = 0; i < addons.size(); ++i) {
    const ExpectedAddon& expected = kExpectedAddons[i];
    Core::Addon& addon = *addons[i];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(addon.GetName(), expected.name);
    EXPECT_EQ(addon.GetVersion(), 1u);

    // Cast hands out the object adjusted to the interface, not just a token.
    void* itemProvider = addon.Cast(kItemProviderKey);
    // Each add-on must answer exactly one of the two keys and return null for the other.
    void* protection = addon.Cast(kProtectionKey);
    if (expected.isItemProvider) {
      // Comparing with dynamic_cast checks that the returned pointer is the address of the
      // interface subobject, not merely some non-null value.
      EXPECT_EQ(itemProvider, dynamic_cast<Gtob::Gxt::ItemProviderAddOn*>(&addon));
      EXPECT_EQ(protection, nullptr);
    } else {
      EXPECT_EQ(itemProvider, nullptr);
      EXPECT_EQ(protection, dynamic_cast<Gtob::Gct::ProtectionAddon*>(&addon));
    }
    // A null key, the key of an interface none of these add-ons has, and the non-pointer form of a
    // known key must all be refused.
    EXPECT_EQ(addon.Cast(nullptr), nullptr);
    EXPECT_EQ(addon.Cast("PN14FileManagement5Addon11VfsAccessorE"), nullptr);
    EXPECT_EQ(addon.Cast("N4Gtob3Gxt17ItemProviderAddOnE"), nullptr);  // not a pointer type

    if (!expected.isItemProvider) {
      // The protectors are reached through their concrete class here, so their id and behaviour
      // are checked apart from the Cast path that the next test covers.
      auto* protectionAddon = dynamic_cast<Gtob::Gct::ComputerProtectionAddon*>(&addon);
      ASSERT_NE(protectionAddon, nullptr);
      // The GUID is compared in its string form, as written in the table.
      EXPECT_EQ(Common::GuidToString(protectionAddon->GetId()), expected.id);
      EXPECT_EQ(ItemTypeOf(*protectionAddon->GetBehaviour()), expected.itemType);
    }
  }
}

// Every lookup fails, which drives the item provider down its failure path.
class NoComponents : public Core::ComponentRegistry {
 public:
  Common::DynamicCaster* GetComponent(std::uint32_t) override { return nullptr; }
};

// The interfaces the host obtains with Cast work: without the host's
// components the provider cannot be made (and the slot is left alone); the
// protectors need nothing from the host.
TEST(LoadAddons, ProviderAndProtectorsAnswerThroughTheirInterfaces) {
  const auto addons = LoadAll();
  ASSERT_EQ(addons.size(), std::size(kExpectedAddons));
  for (std::size_t i = 0; i < addons.size(); ++i) {
    const ExpectedAddon& expected = kExpectedAddons[i];
    SCOPED_TRACE(expected.name);
    // CastTo goes through the same key lookup; a null result means this add-on is one of the
    // protectors.
    if (auto* items = Common::CastTo<Gtob::Gxt::ItemProviderAddOn>(*addons[i])) {
      // A recognisable non-null value that is never dereferenced; EXPECT_EQ below shows that the
      // failed GetProvider left the out parameter untouched.
      auto* const sentinel = reinterpret_cast<Gtob::Gxt::ItemProvider*>(0x1);
      Gtob::Gxt::ItemProvider* provider = sentinel;
      NoComponents registry;
      const Common::Error error = items->GetProvider(registry, provider);
      EXPECT_EQ(provider, sentinel);
      // The failed component lookup reaches the caller with this code and message.
      EXPECT_EQ(error.Code(), 0x00AC0002u);
      EXPECT_EQ(Common::ConvertToUtf8(error.Message()), "Cannot find a component with ID '627'.");
      // Called even though no provider was made, so ReleaseProvider must be harmless after a
      // failed GetProvider.
      items->ReleaseProvider();
    } else {
      auto* protection = Common::CastTo<Gtob::Gct::ProtectionAddon>(*addons[i]);
      ASSERT_NE(protection, nullptr);
      Gtob::Gct::Protector* protector = nullptr;
      // The returned error must test false for success; null is passed for the host argument
      // because protectors need nothing from it.
      ASSERT_FALSE(protection->GetProtector(nullptr, protector));
      ASSERT_NE(protector, nullptr);
      EXPECT_EQ(Common::GuidToString(protector->GetId()), expected.id);
      EXPECT_EQ(ItemTypeOf(*protector->GetBehaviour()), expected.itemType);
      // Pairs with the GetProtector above.
      protection->ReleaseProtector();
    }
  }
}

// Declining leaves the add-on in the slot. The module must destroy what is
// left before it offers the next add-on; a probe put in the slot shows when.
class DecliningRegistrar : public Core::AddonRegistrar {
 public:
  // Logs its destruction into the registrar's log, marking when the module destroys what the
  // registrar left in the slot.
  class Probe : public Core::Addon {
   public:
    explicit Probe(std::vector<std::string>& log) : log_(log) {}
    ~Probe() override { log_.push_back("probe destroyed"); }
    void* Cast(const char*) override { return nullptr; }
    std::string GetName() const override { return "probe"; }
    std::uint32_t GetVersion() const override { return 0; }
    void Initialize(const Core::AddonEnvironment&) override {}

   private:
    std::vector<std::string>& log_;
  };

  // declined names the add-on to refuse; leaveProbe decides whether a Probe is put into its slot.
  DecliningRegistrar(std::string declined, bool leaveProbe)
      : declined_(std::move(declined)), leaveProbe_(leaveProbe) {}

  void Register(std::unique_ptr<Core::Addon>& addon) override {
    const std::string name = addon->GetName();
    log.push_back("offered " + name);
    if (name != declined_) {
      kept.push_back(std::move(addon));
    } else if (leaveProbe_) {
      // The real add-on is still kept, so only the Probe is left in the slot and its destructor
      // logs when the module clears it.
      kept.push_back(std::move(addon));
      addon = std::make_unique<Probe>(log);
    }
    // else: declined, the add-on itself stays in the slot
  }

  // Shared by reference with every Probe, so it must outlive them; the registrar lives until after
  // LoadAddons returns.
  std::vector<std::string> log;
  std::vector<std::unique_ptr<Core::Addon>> kept;

 private:
  std::string declined_;
  bool leaveProbe_;
};

// For each add-on in turn, "probe destroyed" must come right after that add-on's offer and before
// the next one, including after the last offer.
TEST(LoadAddons, WhatTheRegistrarLeavesIsDestroyedBeforeTheNextOffer) {
  const std::vector<std::string> names = {"VmfsItemProvider", "VmfsDirProtector",
                                          "VmfsFileProtector", "VmfsSysRootProtector"};
  for (const std::string& declined : names) {
    SCOPED_TRACE(declined);
    std::vector<std::string> expected;
    for (const std::string& name : names) {
      expected.push_back("offered " + name);
      if (name == declined) expected.push_back("probe destroyed");
    }
    DecliningRegistrar registrar(declined, /*leaveProbe=*/true);
    LoadAddons(&registrar);
    EXPECT_EQ(registrar.log, expected);
  }
}

// Here the declined add-on itself stays in the slot; the others must still be offered and kept in
// order.
TEST(LoadAddons, DecliningOneStillOffersTheOthers) {
  DecliningRegistrar registrar("VmfsDirProtector", /*leaveProbe=*/false);
  LoadAddons(&registrar);
  std::vector<std::string> kept;
  for (const auto& addon : registrar.kept) kept.push_back(addon->GetName());
  EXPECT_THAT(kept, testing::ElementsAre("VmfsItemProvider", "VmfsFileProtector",
                                         "VmfsSysRootProtector"));
}

// Triggers live in the controller for the rest of the process, so they only
// act while a test arms them.
struct TriggerState {
  // armed makes triggers log at all; throwing makes each one throw right after logging.
  bool armed = false;
  bool throwing = false;
  std::vector<std::string> log;
};
// Never freed, so the state stays valid for the whole process, as long as the triggers that reach
// it.
TriggerState& Triggers() {
  static TriggerState* state = new TriggerState;
  return *state;
}

class LoggingTrigger : public Core::AddonLoadingTrigger {
 public:
  explicit LoggingTrigger(std::string name) : name_(std::move(name)) {}
  void OnLoadAddons(Core::AddonRegistrar&) override {
    // Unarmed triggers do nothing, so LoadAddons calls in other tests are not affected by them.
    if (!Triggers().armed) return;
    Triggers().log.push_back("trigger " + name_);
    // Throws after logging so the test can see which triggers ran before the failure.
    if (Triggers().throwing) throw std::runtime_error("trigger failed");
  }

 private:
  std::string name_;
};

class LoggingRegistrar : public Core::AddonRegistrar {
 public:
  // Logs into the same list as the triggers, so one sequence shows their order; the add-on stays
  // in the slot.
  void Register(std::unique_ptr<Core::Addon>& addon) override {
    Triggers().log.push_back("offered " + addon->GetName());
  }
};

class TriggerTest : public testing::Test {
 protected:
  // Added once per suite: each AddTrigger call stays in effect for the rest of the process, so
  // adding in SetUp would register them again for every test.
  static void SetUpTestSuite() {
    Core::GetAddonController().AddTrigger(std::make_unique<LoggingTrigger>("first"));
    Core::GetAddonController().AddTrigger(std::make_unique<LoggingTrigger>("second"));
  }
  // Arms the triggers and clears the log before each test; TearDown disarms them again.
  void SetUp() override { Triggers() = TriggerState{true, false, {}}; }
  void TearDown() override { Triggers() = TriggerState{}; }
};

TEST_F(TriggerTest, TriggersRunInOrderBeforeTheAddonsAreOffered) {
  LoggingRegistrar registrar;
  LoadAddons(&registrar);
  EXPECT_THAT(Triggers().log,
              testing::ElementsAre("trigger first", "trigger second", "offered VmfsItemProvider",
                                   "offered VmfsDirProtector", "offered VmfsFileProtector",
                                   "offered VmfsSysRootProtector"));
}

// The first trigger's throw leaves LoadAddons, so the second trigger never runs and no add-on is
// offered.
TEST_F(TriggerTest, AThrowingTriggerStopsLoadAddons) {
  Triggers().throwing = true;
  LoggingRegistrar registrar;
  EXPECT_THROW(LoadAddons(&registrar), std::runtime_error);
  EXPECT_THAT(Triggers().log, testing::ElementsAre("trigger first"));
}

// Returns no loader; only its address matters, compared against the global provider.
class FakeProvider : public Core::AddonLoaderProvider {
 public:
  std::shared_ptr<Core::AddonsLoader> GetLoader() override { return nullptr; }
};

// The module keeps the provider it was given: like a host, it must outlive
// the module's use of it.
FakeProvider first, second;

// The exact text of the assertion raised when the provider is replaced; CountAssertions compares
// it verbatim.
constexpr const char* kReplacedProviderAssertion =
    "Assertion failed: !\"AddonLoaderProviderClient: global instance is being set more than "
    "once.\", file core/addons/impl/loader_provider_client, line 79";

// A record counts only if its level and its a and b fields match as well as the text.
std::size_t CountAssertions(const Host::TraceCapture& capture) {
  std::size_t count = 0;
  for (const Host::TraceRecord& record : capture.Records()) {
    if (record.level == 5 && record.a == 0 && record.b == 27 &&
        Common::ConvertToUtf8(record.text) == kReplacedProviderAssertion) {
      ++count;
    }
  }
  return count;
}

TEST(Initialize, ReplacingTheProviderAssertsOnceAndReplacesIt) {
  Host::TraceCapture capture;  // assertion events reach it through the binding
  const auto addons = LoadAll();
  ASSERT_EQ(addons.size(), 4u);
  // Sets first beforehand so the first step, which sets first again, starts from a known slot and
  // expects no assertion.
  addons[0]->Initialize({&first, 2});  // start from a known provider

  struct Step {
    FakeProvider* provider;
    std::size_t assertions;
  };
  // An assertion is expected only when the provider differs from the one in the slot: first to
  // first 0, first to second 1, second to second 0, second to first 1, first to first 0.
  const Step steps[] = {{&first, 0}, {&second, 1}, {&second, 0}, {&first, 1}, {&first, 0}};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    capture.Clear();
    // Any add-on will do: the provider slot is module-wide.
    addons[i % addons.size()]->Initialize({steps[i].provider, 2});
    EXPECT_EQ(CountAssertions(capture), steps[i].assertions);
    // The new provider is in place even when setting it asserted.
    EXPECT_EQ(&Core::GetGlobalProvider(), steps[i].provider);
  }
}

TEST(Initialize, TheHostLevelBecomesTheTraceThreshold) {
  const auto addons = LoadAll();
  // Ending the loop at 2 leaves the threshold at the level the other tests pass.
  addons[1]->Initialize({&first, 2});
  for (std::int32_t level : {7, 0, -3, 2}) {
    addons[1]->Initialize({&first, level});
    // Zero and negative levels are passed through unchanged.
    EXPECT_EQ(Logging::TraceThreshold(), level);
  }
}

TEST(NullAddonLoader, FailsEveryLoadWithItsError) {
  Core::AddonLoaderProvider& nullProvider = Core::GetNullAddonLoaderProvider();
  const std::shared_ptr<Core::AddonsLoader> loader = nullProvider.GetLoader();
  ASSERT_NE(loader, nullptr);
  EXPECT_NE(nullProvider.GetLoader(), loader);  // a fresh loader every time

  // A plausible path and the empty path fail alike, so the null loader does not look at its
  // argument.
  for (const char* path : {"libother.so", ""}) {
    const Common::Error error = loader->LoadModule(path);
    EXPECT_EQ(error.Code(), 0xC10001u);
    EXPECT_EQ(Common::ConvertToUtf8(error.Message()), "Null AddonLoader is being used.");
    EXPECT_STREQ(error.Function(), "LoadModule");
    EXPECT_STREQ(error.File(), "core/addons/impl/loader_provider_client");
    // File and line pin the place where the error is raised.
    EXPECT_EQ(error.Line(), 35u);
  }
  loader->UnloadModules();  // does nothing
}

}  // namespace
