// The VMFS item provider as the add-on assembles it, over the reference
// host's real components: its local virtual file system (422), its access
// management (627), its unit factory and its asynchronous-work service.

#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addons/module_addons.h"
#include "common/guid.h"
#include "core/addon.h"
#include "gtob/gxt/item_provider.h"
#include "gtob/gxt/item_provider_addon.h"
#include "host/access_management.h"
#include "host/component_registry.h"
#include "host/local_vfs.h"
#include "host/operational_context.h"
#include "item_provider/idle_subscription.h"
#include "por/in_memory_unit_factory.h"
#include "por/property_utils.h"
#include "por/value_getter.h"
#include "runtime/strings.h"
#include "vmfs/boot_medium.h"

namespace {

namespace fs = std::filesystem;
using Gtob::Gxt::ItemKey;

// Converts to UTF-8 so that names and messages can be compared with narrow literals and printed in
// gtest failure output.
std::string U8(const std::u16string& text) { return Common::ConvertToUtf8(text); }

Common::Guid ParseGuid(const char* text) {
  Common::Guid guid;
  Common::StringToGuid(text, guid);
  return guid;
}

// The open machine needs no credentials, while SetUp makes the guarded one require root/s3cret.
// The stranger profile is registered with no resources.
const Common::Guid kOpenMachine = ParseGuid("5A0C6B2E-3F41-4D8E-9C7A-1B2D3E4F5A6B");
const Common::Guid kGuardedMachine = ParseGuid("7E57C0DE-0000-4000-8000-00000000BEEF");
const Common::Guid kProfile = ParseGuid("11111111-2222-3333-4444-555555555555");
const Common::Guid kStrangerProfile = ParseGuid("99999999-2222-3333-4444-555555555555");

// What a consumer saw of one item (items are dropped at once).
struct Seen {
  std::string name;
  std::string type;
  // Stays nullopt when the item has no attributes or no CaseSensitiveResolveFlag property, so a
  // test can tell a missing flag from a false one.
  std::optional<bool> caseSensitive;
};

// Collects the items of one request and waits for its completion.
class Request : public Gtob::Gxt::ItemConsumer, public Async::Completion {
 public:
  // Copies the name, type and flag out before the item is destroyed at the end of the call. The
  // mutex is held only around the vector, which it shares with the thread waiting in Wait.
  bool Consume(std::unique_ptr<Gtob::Gxt::Item>&& item) override {
    Seen seen{U8(item->GetName()), item->GetKey().type, std::nullopt};
    if (const auto attributes = item->GetAttributes()) {
      if (const Por::View::Unit* flag =
              Por::Util::FindPropertyUnit(*attributes, Por::Name("CaseSensitiveResolveFlag"))) {
        seen.caseSensitive = Por::Util::GetValue<bool>(*flag);
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(seen));
    return false;
  }
  // Counts completions rather than setting a flag, so that Wait can check that exactly one has
  // arrived.
  void Complete(const Common::Error& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++completions_;
    error_ = error;
    done_.notify_all();
  }

  /// Waits for the completion; the items delivered and its error.
  std::vector<Seen> Wait(Common::Error& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a completion that arrived before Wait began, as well as spurious
    // wakeups.
    done_.wait(lock, [&] { return completions_ > 0; });
    EXPECT_EQ(completions_, 1);
    error = error_;
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int completions_ = 0;
  Common::Error error_;
  std::vector<Seen> items_;
};

// Joins each item's name and type with a space. For example, "vm" and "mms::vm::dir" become "vm
// mms::vm::dir", which is the form the matchers compare.
std::vector<std::string> Names(const std::vector<Seen>& items) {
  std::vector<std::string> names;
  for (const Seen& item : items) names.push_back(item.name + " " + item.type);
  return names;
}

class BrowseTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vmfs-browse-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the unique directory it
    // created.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "open" / "datastore1" / "vm");
    std::ofstream(root_ / "open" / "datastore1" / "vm" / "vm.vmx") << "config.version = \"8\"\n";
    fs::create_directories(root_ / "guarded" / "secure" / "vault");
    // Numbering from 1000 gives every name the same length, so text order matches numeric order.
    // Together with vault these make the 151 children the tests count, from file1000 through
    // file1149 plus vault.
    for (int i = 0; i < 150; ++i) {
      std::ofstream(root_ / "guarded" / "secure" / ("file" + std::to_string(1000 + i)));
    }

    // A rescue medium prepared for Linux: items resolve case-sensitively.
    fs::create_directories(root_ / "medium");
    std::ofstream(root_ / "medium" / "cmdline") << "quiet\n";
    std::ofstream(root_ / "medium" / "busybox") << "#!busybox\n";
    // Only the Linux marker is written. The Windows marker path is passed along, but no file is
    // created there.
    std::ofstream(root_ / "medium" / "media_for_linux");
    fs::create_symlink(root_ / "medium" / "busybox", root_ / "medium" / "corvant");
    Vmfs::Testing::BootMediumFiles files;
    files.commandLine = (root_ / "medium" / "cmdline").string();
    files.busybox = (root_ / "medium" / "busybox").string();
    files.corvant = (root_ / "medium" / "corvant").string();
    files.linuxMarker = (root_ / "medium" / "media_for_linux").string();
    files.windowsMarker = (root_ / "medium" / "media_for_windows").string();
    Vmfs::Testing::SetBootMediumFiles(files);

    vfs_ = std::make_shared<Host::LocalVfs>();
    // AddMachine returns an error that converts to false on success.
    ASSERT_FALSE(vfs_->AddMachine(kOpenMachine, (root_ / "open").string()));
    ASSERT_FALSE(vfs_->AddMachine(kGuardedMachine, (root_ / "guarded").string()));
    vfs_->RequireCredentials(kGuardedMachine, u"root", u"s3cret");
    vfsComponent_.Add(vfs_);

    access_.AddProfile(kProfile, u"operator");
    // The operator profile holds the guarded machine's credentials under the machine's GUID text.
    // Neither the stranger profile nor the empty context has them.
    ASSERT_FALSE(access_.AddResource(kProfile, 9, Common::Widen(Common::GuidToString(kGuardedMachine).c_str()),
                                     u"root", u"s3cret"));
    access_.AddProfile(kStrangerProfile, u"stranger");
    ASSERT_FALSE(access_.AddToken(u"good-token", u"root", u"s3cret"));
    // Both tokens name root, but only good-token carries the password the guarded machine
    // requires.
    ASSERT_FALSE(access_.AddToken(u"stale-token", u"root", u"old"));

    // Both components must be registered before GetProvider runs, because the add-on looks them up
    // in this registry under these numbers.
    registry_.Add(422, &vfsComponent_);
    registry_.Add(627, &access_);
    addon_ = Gtob::Gxt::CreateVmfsItemProviderAddon();
    auto* items = Common::CastTo<Gtob::Gxt::ItemProviderAddOn>(*addon_);
    ASSERT_NE(items, nullptr);
    const Common::Error error = items->GetProvider(registry_, provider_);
    ASSERT_FALSE(error) << U8(error.Message());
  }

  void TearDown() override {
    // The add-on is released first, then the boot-medium paths are cleared so later tests do not
    // see them. The error_code overload keeps a failed removal from throwing in TearDown.
    addon_.reset();
    Vmfs::Testing::SetBootMediumFiles({});
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  ItemKey DatastoreKey(const Common::Guid& machine, const std::u16string& relative) {
    // A datastore is keyed by the host's path for the machine and relative folder, with the
    // sys_root type.
    return ItemKey(Host::LocalVfsPath(machine, relative), "mms::vm::sys_root");
  }

  std::vector<Seen> Children(const ItemKey& parent, const Por::View::Unit* options,
                             Common::Error& error) {
    Request request;
    // job is declared after request, so it is destroyed first and request still exists while the
    // job is torn down.
    auto job = provider_->GetChildren(parent, options, request, request);
    return request.Wait(error);
  }

  fs::path root_;
  std::shared_ptr<Host::LocalVfs> vfs_;
  Host::VfsComponent vfsComponent_;
  Host::AccessManagement access_;
  Host::ComponentRegistry registry_;
  std::unique_ptr<Core::Addon> addon_;
  Gtob::Gxt::ItemProvider* provider_ = nullptr;
  Por::Construction::InMemoryUnitFactory factory_;
};

TEST_F(BrowseTest, TheRootListsTheDatastoresAndFoldersFollow) {
  Common::Error error;
  // The root key has an empty id. Its listing gathers datastores from both machines, and the
  // guarded machine's secure appears here even without credentials.
  const auto top = Children(ItemKey(u"", "mms::vm::machine"), nullptr, error);
  EXPECT_FALSE(error) << U8(error.Message());
  EXPECT_THAT(Names(top), testing::UnorderedElementsAre("datastore1 mms::vm::sys_root",
                                                        "secure mms::vm::sys_root"));
  for (const Seen& item : top) EXPECT_EQ(item.caseSensitive, true) << item.name;

  const auto datastore = Children(DatastoreKey(kOpenMachine, u"datastore1"), nullptr, error);
  EXPECT_FALSE(error);
  EXPECT_THAT(Names(datastore), testing::ElementsAre("vm mms::vm::dir"));
  const auto folder = Children(
      ItemKey(Host::LocalVfsPath(kOpenMachine, u"datastore1/vm"), "mms::vm::dir"), nullptr, error);
  EXPECT_THAT(Names(folder), testing::ElementsAre("vm.vmx mms::vm::file"));
  ASSERT_EQ(folder.size(), 1u);
  EXPECT_EQ(folder[0].caseSensitive, true);
}

// The guarded machine opens only with its credentials: from the user's
// access profile or from an access token of the request.
TEST_F(BrowseTest, CredentialsComeFromTheProfileOrTheToken) {
  const ItemKey secure = DatastoreKey(kGuardedMachine, u"secure");
  const auto options = factory_.CreateComposite();  // GetAccessData asks only with options
  Common::Error error;

  // No user: the listing's one item is the error of the refused folder.
  auto items = Children(secure, options.get(), error);
  EXPECT_FALSE(error);
  EXPECT_THAT(Names(items), testing::ElementsAre("A DMS error. dms::error"));

  // A user whose profile does not hold the machine's credentials.
  Host::OperationalContext stranger(u"stranger");
  // The stranger is identified by ClientProfileID, and the operator below by EffectiveProfileID.
  // The subscription test shows that ClientProfileID with the operator's profile also opens the
  // machine.
  stranger.Set("ClientProfileID", Common::Widen(Common::GuidToString(kStrangerProfile).c_str()));
  {
    Host::OperationalContextScope scope(stranger);
    items = Children(secure, options.get(), error);
    EXPECT_THAT(Names(items), testing::ElementsAre("A DMS error. dms::error"));
  }

  Host::OperationalContext user(u"operator");
  user.Set("EffectiveProfileID", Common::Widen(Common::GuidToString(kProfile).c_str()));
  {
    Host::OperationalContextScope scope(user);
    items = Children(secure, options.get(), error);
    EXPECT_FALSE(error);
    // The 150 files plus the vault folder, with file1000 first and vault last.
    ASSERT_EQ(items.size(), 151u);
    EXPECT_EQ(items[0].name + " " + items[0].type, "file1000 mms::vm::file");
    EXPECT_EQ(items[150].name + " " + items[150].type, "vault mms::vm::dir");
  }

  // A token wins over the (absent) profile; a stale one fails the request.
  Por::Util::AddProperty(*options, Por::Name("AccessToken"), factory_.CreateString(u"good-token"),
                         factory_);
  items = Children(secure, options.get(), error);
  EXPECT_FALSE(error);
  EXPECT_EQ(items.size(), 151u);

  Por::Util::AddProperty(*options, Por::Name("AccessToken"),
                         factory_.CreateString(u"stale-token"), factory_);
  items = Children(secure, options.get(), error);
  // A known token with the wrong password does not fail the request; the refusal arrives as one
  // error item in the listing.
  EXPECT_THAT(Names(items), testing::ElementsAre("A DMS error. dms::error"));
  Por::Util::AddProperty(*options, Por::Name("AccessToken"),
                         factory_.CreateString(u"unknown-token"), factory_);
  items = Children(secure, options.get(), error);
  // An unknown token fails the whole request with kAccessUnknownTokenCode and no items, and the
  // message must not echo the token text.
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(error.Code(), Host::kAccessUnknownTokenCode);
  EXPECT_THAT(U8(error.Message()), testing::Not(testing::HasSubstr("unknown-token")));
}

// No pages: the job delivers the whole listing and the subscription is idle.
TEST_F(BrowseTest, AListingWithSubscriptionIsDeliveredWhole) {
  Host::OperationalContext user(u"operator");
  user.Set("ClientProfileID", Common::Widen(Common::GuidToString(kProfile).c_str()));
  Host::OperationalContextScope scope(user);
  const auto options = factory_.CreateComposite();

  std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription> subscription;
  Request request;
  // The provider fills subscription. The test expects all 151 items before the single completion
  // and an IdleSubscription in return.
  auto job = provider_->GetChildrenWithSubscription(DatastoreKey(kGuardedMachine, u"secure"),
                                                    options.get(), request, subscription, request);
  Common::Error error;
  EXPECT_EQ(request.Wait(error).size(), 151u);
  EXPECT_FALSE(error);
  EXPECT_NE(dynamic_cast<Gtob::Gct::IdleSubscription*>(subscription.get()), nullptr);
}

}  // namespace
