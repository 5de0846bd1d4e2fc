// The protection add-ons of the VMFS item types: one placeholder protector
// per add-on, its pass-through selections and its protection that completes
// at once.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "async/completion.h"
#include "common/guid.h"
#include "gtob/gct/protection_addon.h"
#include "gtob/gct/protector.h"
#include "por/path_utils.h"
#include "por/value_getter.h"
#include "protection/computer_protection_addon.h"
#include "protection/delegating_selection.h"
#include "protection/null_protection.h"
#include "runtime/safe_assert.h"
#include "runtime/strings.h"

namespace {

using Gtob::Gct::ComputerProtectionAddon;
using Gtob::Gct::ComputerProtectorFactory;
using Gtob::Gct::Protector;

// The comma expression runs setenv while this global is initialised, before any test body; only
// the side effect matters.
[[maybe_unused]] const bool kQuietAssertions = (setenv("CORVANT_SAFE_ASSERT", "event", 1), true);
// A plain global because the assertion sink below is a captureless lambda; a test points it at its
// own vector and clears it afterwards.
std::vector<std::string>* assertionTexts = nullptr;

// The source path that the addon's errors and assertion text report.
constexpr const char* kSource = "managers/gtob/protection/computer_protector/addon";

std::string U8(const std::u16string& text) { return Common::ConvertToUtf8(text); }

Common::Guid ParseGuid(const char* text) {
  Common::Guid guid;
  // A GUID text that fails to parse fails the current test, and the default-constructed Guid is
  // returned anyway.
  EXPECT_TRUE(Common::StringToGuid(text, guid)) << text;
  return guid;
}

std::string ItemTypeOf(const Por::View::Unit& behaviour) {
  // Reads the string stored at path .ItemType of a behaviour unit and converts it to UTF-8.
  return U8(Por::Util::GetValue<std::u16string>(Por::Util::GetUnitByPath(behaviour, u".ItemType")));
}

// Counts the protectors it makes (real placeholder ones) or fails.
class CountingFactory : public ComputerProtectorFactory {
 public:
  std::unique_ptr<Protector> CreateProtector(
      Gtob::Gct::ProtectionContext* context, const Common::Guid& id,
      const std::shared_ptr<const Por::View::Unit>& behaviour) override {
    // Every call is counted, failing ones included, so retries can be seen; a set failure is
    // thrown as is, otherwise the placeholder factory builds the protector.
    ++calls;
    if (failure) throw failure;
    return inner_->CreateProtector(context, id, behaviour);
  }
  int calls = 0;
  Common::Error failure;

 private:
  std::unique_ptr<ComputerProtectorFactory> inner_ = Gtob::Gct::MakeDummyProtectorFactory();
};

struct AddonCase {
  const char* name;
  const char* id;
  const char* itemType;
};

// Each addon with its protector GUID, as GuidToString prints it, and the item type its behaviour
// must carry.
const AddonCase kAddons[] = {
    {"VmfsDirProtector", "F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C", "mms::vm::dir"},
    {"VmfsFileProtector", "07FCAA39-F058-48A9-99BA-86901B4026E7", "mms::vm::file"},
    {"VmfsSysRootProtector", "9402D3C0-8588-404C-8ABA-278EFA83B145", "mms::vm::sys_root"},
};

TEST(ComputerProtectionAddon, EachAddonsProtectorIdentifiesItselfAndItsItemType) {
  for (const AddonCase& c : kAddons) {
    SCOPED_TRACE(c.name);
    ComputerProtectionAddon addon(ParseGuid(c.id), c.itemType, c.name);
    EXPECT_EQ(addon.GetName(), c.name);
    EXPECT_EQ(addon.GetVersion(), 1u);
    auto* protection = Common::CastTo<Gtob::Gct::ProtectionAddon>(addon);
    ASSERT_NE(protection, nullptr);

    Protector* protector = nullptr;
    // GetProtector returns an Error, so ASSERT_FALSE means success; on success the protector comes
    // back through the out parameter.
    ASSERT_FALSE(protection->GetProtector(nullptr, protector));
    ASSERT_NE(protector, nullptr);
    EXPECT_EQ(Common::GuidToString(protector->GetId()), c.id);
    const auto behaviour = protector->GetBehaviour();
    ASSERT_NE(behaviour, nullptr);
    EXPECT_EQ(behaviour, addon.GetBehaviour());  // built once, shared
    EXPECT_EQ(ItemTypeOf(*behaviour), c.itemType);
    // The protector still exists after Reset, since the loop keeps using the same addon.
    protector->Reset();  // does nothing
  }
}

TEST(ComputerProtectionAddon, TheSameProtectorUntilReleased) {
  auto factory = std::make_unique<CountingFactory>();
  CountingFactory& counting = *factory;
  ComputerProtectionAddon addon(ParseGuid(kAddons[1].id), "mms::vm::file", "VmfsFileProtector",
                                std::move(factory));
  // Releasing before anything was created must be harmless.
  addon.ReleaseProtector();  // nothing to release yet

  Protector* first = nullptr;
  Protector* again = nullptr;
  ASSERT_FALSE(addon.GetProtector(nullptr, first));
  ASSERT_FALSE(addon.GetProtector(nullptr, again));
  // A second GetProtector returns the same object without calling the factory again, so calls
  // stays at 1.
  EXPECT_EQ(first, again);
  EXPECT_EQ(counting.calls, 1);

  addon.ReleaseProtector();
  Protector* second = nullptr;
  // After ReleaseProtector the next request calls the factory again and gets a protector with the
  // same id.
  ASSERT_FALSE(addon.GetProtector(nullptr, second));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(counting.calls, 2);
  EXPECT_EQ(Common::GuidToString(second->GetId()), kAddons[1].id);
}

TEST(ComputerProtectionAddon, AFailingFactoryIsWrappedAndTriedAgainLater) {
  auto factory = std::make_unique<CountingFactory>();
  CountingFactory& counting = *factory;
  counting.failure = Common::Error(0xFAC7, "factory failed", Common::ErrorLocation{});
  ComputerProtectionAddon addon(ParseGuid(kAddons[0].id), "mms::vm::dir", "VmfsDirProtector",
                                std::move(factory));

  // A marker address the factory never returns, so the test can see that a failed GetProtector
  // leaves the out parameter untouched.
  auto* const sentinel = reinterpret_cast<Protector*>(0x1);
  Protector* protector = sentinel;
  const Common::Error error = addon.GetProtector(nullptr, protector);
  EXPECT_EQ(protector, sentinel);
  EXPECT_EQ(error.Code(), 0x133003Cu);
  EXPECT_EQ(U8(error.Message()), "Cannot create 'VmfsDirProtector'.");
  EXPECT_STREQ(error.Function(), "GetProtector");
  EXPECT_STREQ(error.File(), kSource);
  EXPECT_EQ(error.Line(), 106u);
  EXPECT_EQ(error.Cause().Code(), 0xFAC7u);
  // The cause has the same frame as the error the factory threw, so the wrapper keeps that error
  // rather than a copy of it.
  EXPECT_EQ(error.Cause().Frame(), counting.failure.Frame());

  counting.failure = Common::Error();
  // With the failure cleared the retry succeeds; calls is 2 because the failed attempt was counted
  // too.
  EXPECT_FALSE(addon.GetProtector(nullptr, protector));
  EXPECT_NE(protector, sentinel);
  EXPECT_EQ(counting.calls, 2);
}

TEST(ComputerProtectionAddon, WithoutAFactoryItAssertsAndFails) {
  std::vector<std::string> texts;
  assertionTexts = &texts;
  // Collects the text of each safe assertion through the global pointer, so the assertion on the
  // missing factory can be checked.
  Common::SetSafeAssertEventSink([](const char* text) {
    if (assertionTexts != nullptr && text != nullptr) assertionTexts->push_back(text);
  });

  // An explicit null factory; the constructors used elsewhere without a factory argument still
  // produce protectors.
  ComputerProtectionAddon addon(ParseGuid(kAddons[2].id), "mms::vm::sys_root",
                                "VmfsSysRootProtector", nullptr);
  auto* const sentinel = reinterpret_cast<Protector*>(0x1);
  Protector* protector = sentinel;
  const Common::Error error = addon.GetProtector(nullptr, protector);
  EXPECT_EQ(protector, sentinel);
  EXPECT_EQ(error.Code(), 0x133003Cu);
  EXPECT_EQ(U8(error.Message()), "Cannot create 'VmfsSysRootProtector'.");
  EXPECT_EQ(error.Line(), 96u);
  // The assertion text names the failed expression and the source path.
  EXPECT_THAT(texts, testing::ElementsAre(std::string("Assertion failed: Factory.get(), file ") +
                                          kSource + ", line 96"));
  // Cleared so later assertions do not write into this test's vector once it is gone.
  assertionTexts = nullptr;
}

class CountingCompletion : public Async::Completion {
 public:
  void Complete(const Common::Error& error) override {
    ++calls;
    last = error;
  }
  int calls = 0;
  // Starts as an error, so a success value after Run proves Complete was really called.
  Common::Error last{0xDEAD, "not called", Common::ErrorLocation{}};
};

TEST(NullProtection, RunCompletesOnceWithSuccessBeforeReturning) {
  ComputerProtectionAddon addon(ParseGuid(kAddons[0].id), "mms::vm::dir", "VmfsDirProtector");
  Protector* protector = nullptr;
  ASSERT_FALSE(addon.GetProtector(nullptr, protector));
  std::unique_ptr<Gtob::Gct::Protection> protection = protector->CreateProtection();
  ASSERT_NE(dynamic_cast<Gtob::Gct::NullProtection*>(protection.get()), nullptr);

  protection->Prepare();
  protection->SetOptions(nullptr);
  CountingCompletion completion;
  // Run returns null and has already called Complete once, with success, before it returns.
  EXPECT_EQ(protection->Run(Common::Guid(), u"archive", completion), nullptr);
  EXPECT_EQ(completion.calls, 1);
  EXPECT_FALSE(completion.last);
  protection->Abort();  // after the run: nothing more happens
  EXPECT_EQ(completion.calls, 1);
}

// The host's selection: records what reaches it and answers recognisably.
class RecordingSelection : public Gtob::Gct::Selection {
 public:
  Common::Error Include(const Gtob::Gxt::ItemKey& key, const Gtob::Gxt::Item* item, bool recursive,
                        bool& added) override {
    log.push_back("include " + Common::ConvertToUtf8(key.id) + (recursive ? " recursive" : "") +
                  (item != nullptr ? " with item" : ""));
    // Only 'new' is reported as added, and only 'bad' is refused with an error, so each answer
    // shows which key reached the host.
    added = key.id == u"new";
    return key.id == u"bad" ? Common::Error(0x5E1, "refused", Common::ErrorLocation{})
                            : Common::Error();
  }
  // Only 'new' is reported as contained.
  bool Contains(const Gtob::Gxt::ItemKey& key) override {
    log.push_back("contains " + Common::ConvertToUtf8(key.id));
    return key.id == u"new";
  }
  void Exclude(const Gtob::Gxt::ItemKey& key) override {
    log.push_back("exclude " + Common::ConvertToUtf8(key.id));
  }
  std::vector<std::string> log;
};

TEST(DelegatingSelection, AWrappedWrapperAnswersAsTheInnermostSelection) {
  ComputerProtectionAddon addon(ParseGuid(kAddons[1].id), "mms::vm::file", "VmfsFileProtector");
  Protector* protector = nullptr;
  ASSERT_FALSE(addon.GetProtector(nullptr, protector));

  RecordingSelection host;
  std::unique_ptr<Gtob::Gct::Selection> once = protector->CreateSelection(&host);
  ASSERT_NE(once, nullptr);
  // The second selection wraps the first wrapper rather than the host.
  std::unique_ptr<Gtob::Gct::Selection> twice = protector->CreateSelection(once.get());
  ASSERT_NE(twice, nullptr);

  const Gtob::Gxt::ItemKey fresh(u"new", "mms::vm::file");
  const Gtob::Gxt::ItemKey bad(u"bad", "mms::vm::file");
  bool added = false;
  EXPECT_FALSE(twice->Include(fresh, nullptr, true, added));
  EXPECT_TRUE(added);
  EXPECT_EQ(twice->Include(bad, nullptr, false, added).Code(), 0x5E1u);
  EXPECT_FALSE(added);
  EXPECT_TRUE(twice->Contains(fresh));
  EXPECT_FALSE(twice->Contains(bad));
  twice->Exclude(fresh);
  // Each call reaches the host exactly once, in order, with its recursive flag; the null item adds
  // no "with item" suffix.
  EXPECT_THAT(host.log, testing::ElementsAre("include new recursive", "include bad",
                                             "contains new", "contains bad", "exclude new"));

  EXPECT_EQ(protector->CreateSelection(nullptr), nullptr);  // nothing to wrap
}

}  // namespace
