// The "VmfsItemProvider" add-on: its provider is made once from the host's
// components and kept until released; missing or foreign components and
// exceptions come back as errors, never leaving a provider behind.

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addons/module_addons.h"
#include "async/completion.h"
#include "core/addon.h"
#include "gtob/gxt/item_provider.h"
#include "gtob/gxt/item_provider_addon.h"
#include "item_provider/idle_subscription.h"
#include "runtime/strings.h"
#include "vmfs/fake_components.h"
#include "vmfs/item_provider_addon_base.h"

namespace {

using VmfsTest::FakeAccessManagement;
using VmfsTest::FakeRegistry;
using VmfsTest::FakeVfsAccessor;
using VmfsTest::ForeignComponent;

// Converts the UTF-16 error messages to UTF-8 so that gtest can compare them with narrow literals
// and print them on failure.
std::string U8(const std::u16string& text) { return Common::ConvertToUtf8(text); }

// Each test gets a fresh add-on and a registry in which 422 maps to a fake VFS accessor and 627 to
// a fake access management that offers all three interfaces. With that registry, GetProvider is
// expected to succeed.
class VmfsAddonTest : public testing::Test {
 protected:
  VmfsAddonTest() : addon_(Gtob::Gxt::CreateVmfsItemProviderAddon()) {
    // CastTo yields the add-on's ItemProviderAddOn interface. The first test asserts that it is
    // not null, because the later tests dereference items_ without checking.
    items_ = Common::CastTo<Gtob::Gxt::ItemProviderAddOn>(*addon_);
    // The registry keeps raw pointers to the fixture's own fakes, so these members must stay alive
    // as long as registry_ is used.
    registry_.Set(422, &accessor_);
    registry_.Set(627, &access_);
  }

  // Asks the add-on for its provider with the fixture registry. On failure it records a non-fatal
  // failure with the error's message and returns the pointer unchanged from null, so callers
  // ASSERT_NE before use.
  Gtob::Gxt::ItemProvider* Provider() {
    Gtob::Gxt::ItemProvider* provider = nullptr;
    const Common::Error error = items_->GetProvider(registry_, provider);
    // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a function that
    // returns a value.
    EXPECT_FALSE(error) << U8(error.Message());
    return provider;
  }

  std::unique_ptr<Core::Addon> addon_;
  Gtob::Gxt::ItemProviderAddOn* items_ = nullptr;
  FakeVfsAccessor accessor_;
  FakeAccessManagement access_;
  FakeRegistry registry_;
};

// The factory's add-on reports this name and version 1. A non-null items_ shows it exposes the
// item-provider interface.
TEST_F(VmfsAddonTest, IsTheItemProviderAddonNamedVmfsItemProvider) {
  ASSERT_NE(items_, nullptr);
  EXPECT_EQ(addon_->GetName(), "VmfsItemProvider");
  EXPECT_EQ(addon_->GetVersion(), 1u);
}

// GetProvider creates and registers a provider on the first call and hands back the same one
// afterwards. ReleaseProvider drops it, so the next call builds a new provider and registers it
// again.
TEST_F(VmfsAddonTest, TheProviderIsMadeOnceRegisteredAndRemadeAfterRelease) {
  Gtob::Gxt::ItemProvider* first = Provider();
  ASSERT_NE(first, nullptr);
  // The host's VFS accessor received the new provider's registry.
  ASSERT_EQ(accessor_.registries.size(), 1u);
  // The accessor stores the VfsRegistry reference it was given, so cross-casting the provider to
  // that sibling base must give the very address recorded.
  EXPECT_EQ(accessor_.registries[0], dynamic_cast<FileManagement::Addon::VfsRegistry*>(first));

  // A repeat call returns the cached pointer and does not register a second time.
  EXPECT_EQ(Provider(), first);
  EXPECT_EQ(accessor_.registries.size(), 1u);

  items_->ReleaseProvider();
  // A second release with no provider held must neither fail nor crash.
  items_->ReleaseProvider();  // nothing left to release
  Gtob::Gxt::ItemProvider* second = Provider();
  ASSERT_NE(second, nullptr);
  // Re-creation calls Register again, so the accessor now holds two entries in call order, the
  // newest at index 1.
  EXPECT_EQ(accessor_.registries.size(), 2u);
  EXPECT_EQ(accessor_.registries[1], dynamic_cast<FileManagement::Addon::VfsRegistry*>(second));
}

// One broken registry setup per row. resolver, vault and view choose which interfaces component
// 627 offers, and code and message are the exact error GetProvider must return.
struct ComponentCase {
  const char* what;
  std::uint32_t missing;  // component left out, 0 for none
  std::uint32_t foreign;  // component that offers nothing, 0 for none
  bool resolver, vault, view;
  std::uint32_t code;
  const char* message;
};

TEST_F(VmfsAddonTest, MissingOrForeignComponentsAreTheRegistrysErrors) {
  // The rows show two failure shapes. An absent ID gives one code with "Cannot find". An ID that
  // is present but lacks the wanted interface gives the cast code, and its message names the
  // interface type. For 627, whichever of the three interfaces is withheld is the one reported.
  const ComponentCase cases[] = {
      {"no VFS accessor", 422, 0, true, true, true, 0x00AC0002,
       "Cannot find a component with ID '422'."},
      {"a foreign 422", 0, 422, true, true, true, 0x017E0019,
       "Invalid cast of component with ID '422' to interface "
       "'N14FileManagement5Addon11VfsAccessorE'."},
      {"no access management", 627, 0, true, true, true, 0x00AC0002,
       "Cannot find a component with ID '627'."},
      {"a foreign 627", 0, 627, true, true, true, 0x017E0019,
       "Invalid cast of component with ID '627' to interface "
       "'N16AccessManagement26CredentialsResolverManagerE'."},
      {"no profile vault", 0, 0, true, false, true, 0x017E0019,
       "Invalid cast of component with ID '627' to interface "
       "'N16AccessManagement12ProfileVaultE'."},
      {"no profile view", 0, 0, true, true, false, 0x017E0019,
       "Invalid cast of component with ID '627' to interface "
       "'N16AccessManagement11ProfileViewE'."},
  };
  for (const ComponentCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Local fakes and a local registry keep the fixture's registry intact for the check after the
    // loop.
    FakeVfsAccessor accessor;
    FakeAccessManagement access(c.resolver, c.vault, c.view);
    ForeignComponent foreign;
    FakeRegistry registry;
    registry.Set(422, &accessor);
    registry.Set(627, &access);
    // Erasing after Set makes GetComponent return null for that ID. Set on the foreign ID instead
    // overwrites the entry with a component offering no interfaces.
    if (c.missing != 0) registry.components.erase(c.missing);
    if (c.foreign != 0) registry.Set(c.foreign, &foreign);

    // A non-null address that is never dereferenced. Finding it unchanged after the call shows
    // GetProvider does not write the out-parameter on failure.
    auto* const sentinel = reinterpret_cast<Gtob::Gxt::ItemProvider*>(0x1);
    Gtob::Gxt::ItemProvider* provider = sentinel;
    const Common::Error error = items_->GetProvider(registry, provider);
    EXPECT_EQ(error.Code(), c.code);
    EXPECT_EQ(U8(error.Message()), c.message);
    EXPECT_EQ(provider, sentinel);
    // No registration reached the local accessor, so every failure happens before a provider is
    // handed to the VFS accessor.
    EXPECT_TRUE(accessor.registries.empty());
  }
  // Nothing was kept: a complete registry gets a provider now.
  EXPECT_NE(Provider(), nullptr);
  // Exactly one registration on the fixture's accessor, from this call, so the six failures cached
  // nothing.
  EXPECT_EQ(accessor_.registries.size(), 1u);
}

// Records how many times Complete ran and with which error, so tests can check a job finished
// exactly once and how.
class CountingCompletion : public Async::Completion {
 public:
  void Complete(const Common::Error& error) override {
    ++calls;
    last = error;
  }
  int calls = 0;
  Common::Error last;
};

class RefusingConsumer : public Gtob::Gxt::ItemConsumer {
 public:
  // Counts each item handed to it and returns true for each. The tests expect the count to stay
  // zero.
  bool Consume(std::unique_ptr<Gtob::Gxt::Item>&&) override {
    ++items;
    return true;
  }
  int items = 0;
};

// A slot's old occupant, to see that it is destroyed.
class ProbeSubscription : public Gtob::Gxt::ItemUpdateSubscription {
 public:
  // destroyed_ refers to a test-owned bool, which must outlive the probe.
  explicit ProbeSubscription(bool& destroyed) : destroyed_(destroyed) {}
  ~ProbeSubscription() override { destroyed_ = true; }
  // Returns no job. The test only needs the probe's destructor, not its subscription.
  std::shared_ptr<Async::Job> Subscribe(Gtob::Gxt::ItemConsumer&, Async::Completion&) override {
    return nullptr;
  }

 private:
  bool& destroyed_;
};

// The root key is the provider's one root (type "mms::vm::machine", path
// "zvfs:/vmfile"); without a virtual file system for it the listing fails,
// yet the subscription handed back is an idle one.
TEST_F(VmfsAddonTest, ListingsWithSubscriptionGetAnIdleSubscription) {
  Gtob::Gxt::ItemProvider* provider = Provider();
  ASSERT_NE(provider, nullptr);

  // The slot starts with a probe so the test can see that GetChildrenWithSubscription destroys the
  // old occupant when it replaces it.
  bool destroyed = false;
  std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription> slot =
      std::make_unique<ProbeSubscription>(destroyed);
  RefusingConsumer consumer;
  CountingCompletion completion;
  // An empty id with the root's type, and no view unit. The failure is reported synchronously: no
  // job is returned, and the completion has already run once by the time the call returns.
  const auto job = provider->GetChildrenWithSubscription(
      Gtob::Gxt::ItemKey(u"", "mms::vm::machine"), nullptr, consumer, slot, completion);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(completion.calls, 1);
  EXPECT_EQ(completion.last.Code(), 0x92001Eu);
  EXPECT_THAT(U8(completion.last.Message()), testing::HasSubstr("'zvfs:/vmfile'"));
  EXPECT_EQ(consumer.items, 0);
  // Even though the listing failed, the old subscription was destroyed and the slot now holds an
  // IdleSubscription.
  EXPECT_TRUE(destroyed);
  ASSERT_NE(dynamic_cast<Gtob::Gct::IdleSubscription*>(slot.get()), nullptr);

  // It never delivers; its job ends only when cancelled.
  CountingCompletion idle;
  // Subscribing returns a live job that delivers nothing and does not complete by itself.
  const auto idleJob = slot->Subscribe(consumer, idle);
  ASSERT_NE(idleJob, nullptr);
  EXPECT_EQ(idle.calls, 0);
  idleJob->Cancel();
  // A second Cancel must not complete again: the count stays at 1, with a non-zero error.
  idleJob->Cancel();
  EXPECT_EQ(idle.calls, 1);
  EXPECT_NE(idle.last.Code(), 0u);
  EXPECT_EQ(consumer.items, 0);

  // A type the provider does not serve.
  CountingCompletion foreign;
  // The returned job is ignored. A type the provider does not serve still completes once, with a
  // code different from the root's failure.
  provider->GetChildrenWithSubscription(Gtob::Gxt::ItemKey(u"x", "mms::vm::file"), nullptr,
                                        consumer, slot, foreign);
  EXPECT_EQ(foreign.calls, 1);
  EXPECT_EQ(foreign.last.Code(), 0x14B0015u);
}

// The add-on base's exception mapping, with a provider factory that throws
// on request.
class StubProvider : public Gtob::Gxt::ItemProvider {
 public:
  // Each of the six operations returns a null job and never touches its consumer or completion.
  // The class only has to exist so that GetProvider has a provider to keep.
  JobHandle EnumerateItemTypes(Gtob::Gxt::ItemTypeVisitor&, Async::Completion&) override {
    return nullptr;
  }
  JobHandle Resolve(const Gtob::Gxt::ItemKey&, const Por::View::Unit*, Gtob::Gxt::ItemConsumer&,
                    Async::Completion&) override {
    return nullptr;
  }
  JobHandle ResolveWithSubscription(const Gtob::Gxt::ItemKey&, const Por::View::Unit*,
                                    Gtob::Gxt::ItemConsumer&,
                                    std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription>&,
                                    Async::Completion&) override {
    return nullptr;
  }
  JobHandle FindChild(const Gtob::Gxt::ItemKey&, const std::u16string&, const Por::View::Unit*,
                      Gtob::Gxt::ItemConsumer&, Async::Completion&) override {
    return nullptr;
  }
  JobHandle GetChildren(const Gtob::Gxt::ItemKey&, const Por::View::Unit*,
                        Gtob::Gxt::ItemConsumer&, Async::Completion&) override {
    return nullptr;
  }
  JobHandle GetChildrenWithSubscription(const Gtob::Gxt::ItemKey&, const Por::View::Unit*,
                                        Gtob::Gxt::ItemConsumer&,
                                        std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription>&,
                                        Async::Completion&) override {
    return nullptr;
  }
};

// Chooses what CreateProvider throws next. Int covers an exception that is neither a Common::Error
// nor a std::exception.
enum class Throw { Nothing, CommonError, BadAlloc, RuntimeError, Int };

// Overrides only CreateProvider, so the base's GetProvider, caching and exception mapping run as
// they are.
class ThrowingAddon : public Gtob::Gxt::ItemProviderAddOnBase {
 public:
  ThrowingAddon() : ItemProviderAddOnBase("Throwing", 7) {}
  Throw next = Throw::Nothing;
  // Counts successful creations only, since every throwing case leaves before the increment.
  int made = 0;

 protected:
  std::unique_ptr<Gtob::Gxt::ItemProvider> CreateProvider(Core::ComponentRegistry&) override {
    // Nothing breaks out to build a StubProvider; every other case throws.
    switch (next) {
      case Throw::Nothing:
        break;
      case Throw::CommonError:
        throw Common::Error(0xC0FFEE, "made to fail", Common::ErrorLocation{});
      case Throw::BadAlloc:
        throw std::bad_alloc();
      case Throw::RuntimeError:
        throw std::runtime_error("disk on fire");
      case Throw::Int:
        throw 5;
    }
    ++made;
    return std::make_unique<StubProvider>();
  }
};

TEST(ItemProviderAddOnBase, NameVersionAndCastOfTheBase) {
  ThrowingAddon addon;
  EXPECT_EQ(addon.GetName(), "Throwing");
  EXPECT_EQ(addon.GetVersion(), 7u);
  // Cast with the interface key string must return the same address as a static cast to
  // ItemProviderAddOn.
  EXPECT_EQ(addon.Cast("PN4Gtob3Gxt17ItemProviderAddOnE"),
            static_cast<Gtob::Gxt::ItemProviderAddOn*>(&addon));
}

// For each kind, GetProvider returns an error and leaves the out-parameter as it was. A
// Common::Error passes through untouched, with no function recorded. bad_alloc becomes a memory
// error at GetProvider, whose cause holds the generic code and the what() text. A runtime_error
// becomes the generic code with its what() as the message. Anything else gives the generic code
// and a fixed message.
TEST(ItemProviderAddOnBase, ExceptionsBecomeErrorsAndNoProviderIsKept) {
  // The source path the base records in the error location it adds.
  constexpr const char* kSource = "managers/gtob/gxt/common/item_provider_addon";
  ThrowingAddon addon;
  FakeRegistry registry;
  auto* const sentinel = reinterpret_cast<Gtob::Gxt::ItemProvider*>(0x1);

  for (Throw kind : {Throw::CommonError, Throw::BadAlloc, Throw::RuntimeError, Throw::Int}) {
    // Traces the enum's underlying value, 1 to 4 for the four throwing kinds.
    SCOPED_TRACE(static_cast<int>(kind));
    addon.next = kind;
    Gtob::Gxt::ItemProvider* provider = sentinel;
    const Common::Error error = addon.GetProvider(registry, provider);
    EXPECT_EQ(provider, sentinel);
    switch (kind) {
      case Throw::CommonError:
        EXPECT_EQ(error.Code(), 0xC0FFEEu);  // unchanged
        EXPECT_EQ(U8(error.Message()), "made to fail");
        EXPECT_EQ(error.Function(), nullptr);
        break;
      case Throw::BadAlloc:
        EXPECT_EQ(error.Code(), 0x40006u);
        EXPECT_EQ(U8(error.Message()), "Not enough memory to complete the operation.");
        EXPECT_STREQ(error.Function(), "GetProvider");
        EXPECT_STREQ(error.File(), kSource);
        EXPECT_EQ(error.Line(), 39u);
        EXPECT_EQ(error.Cause().Code(), 0x14B0001u);
        EXPECT_EQ(U8(error.Cause().Message()), std::bad_alloc().what());
        EXPECT_EQ(error.Cause().Line(), 39u);
        break;
      case Throw::RuntimeError:
        EXPECT_EQ(error.Code(), 0x14B0001u);
        EXPECT_EQ(U8(error.Message()), "disk on fire");
        EXPECT_STREQ(error.Function(), "GetProvider");
        EXPECT_EQ(error.Line(), 43u);
        // Unlike bad_alloc, a runtime_error's text becomes the message itself, and no cause is
        // attached.
        EXPECT_FALSE(error.Cause());
        break;
      default:
        EXPECT_EQ(error.Code(), 0x14B0001u);
        EXPECT_EQ(U8(error.Message()), "An unknown exception has occurred.");
        break;
    }
  }

  addon.next = Throw::Nothing;
  Gtob::Gxt::ItemProvider* provider = nullptr;
  // The first non-throwing call succeeds. made being 1 proves the four failures neither counted
  // nor cached a provider.
  EXPECT_FALSE(addon.GetProvider(registry, provider));
  EXPECT_NE(provider, nullptr);
  EXPECT_EQ(addon.made, 1);
}

}  // namespace
