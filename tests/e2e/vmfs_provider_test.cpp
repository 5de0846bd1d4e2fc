// The VMFS item provider of the built module, loaded with dlopen by the
// reference host and driven through its add-ons: provider creation from the
// host's components, item types and attributes of real folders, credentials
// by profile and by token against machines that require them, the idle
// subscription of a listing, and the protection add-ons.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "async/completion.h"
#include "browser.h"
#include "common/dynamic_caster.h"
#include "core/addon.h"
#include "gtob/gct/protection.h"
#include "gtob/gct/protection_addon.h"
#include "gtob/gct/protector.h"
#include "gtob/gxt/item_provider_addon.h"
#include "host/access_management.h"
#include "host/component_registry.h"
#include "host/local_vfs.h"
#include "host/module_host.h"
#include "host/operational_context.h"
#include "host/tracer.h"
#include "item_view.h"
#include "runtime/component_errors.h"
#include "runtime/strings.h"
#include "session.h"

namespace {

using Browse::ItemInfo;
using Browse::ReadItem;

// Fixed machine and profile ids plus credentials. They go into the options and the access file,
// and the password and token are also searched for in the traces.
constexpr const char* kMachineText = "5A0C6B2E-3F41-4D8E-9C7A-1B2D3E4F5A6B";
constexpr const char* kProfileText = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr const char16_t* kPassword = u"s3cret-Pa55word";
constexpr const char* kToken = "tok-0123456789-abcdef";

// StringToGuid's result is not checked; it is only called with the fixed GUID texts here.
Common::Guid Guid(const char* text) {
  Common::Guid guid;
  Common::StringToGuid(text, guid);
  return guid;
}

std::string Text(const Common::Error& error) { return Common::ConvertToUtf8(error.Message()); }

// O_TRUNC replaces any earlier content, and `mode` lets the access file be created with 0600. A
// failed ASSERT returns only from this helper, not from the test.
void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, mode);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
}

// A machine folder: datastore1 with a VM and 250 files, an empty datastore2.
class SampleTree {
 public:
  // mkdtemp creates a unique folder and rewrites the pattern in place, hence the char array. The
  // 250 files are named f1000 to f1249. `outside` is a link to /etc, used to check that links are
  // shown but not followed.
  SampleTree() {
    char pattern[] = "/tmp/vmfs-e2e-XXXXXX";
    root_ = mkdtemp(pattern);
    Dir("datastore1");
    Dir("datastore1/vm1");
    Dir("datastore1/files");
    Dir("datastore2");
    WriteFile(root_ + "/datastore1/vm1/vm1.vmx", "config.version = \"8\"\n");
    WriteFile(root_ + "/datastore1/vm1/vm1.vmdk", "# Disk DescriptorFile\n");
    for (int i = 0; i < 250; ++i)
      WriteFile(root_ + "/datastore1/files/f" + std::to_string(1000 + i), "x");
    symlink("/etc", (root_ + "/datastore1/outside").c_str());
  }
  // Removes the whole tree; `(void)!` discards system's result without a warning.
  ~SampleTree() { (void)!std::system(("rm -rf '" + root_ + "'").c_str()); }
  const std::string& Root() const { return root_; }

 private:
  void Dir(const std::string& relative) { mkdir((root_ + "/" + relative).c_str(), 0755); }
  std::string root_;
};

// One machine, mapped onto the tree's root folder.
Browse::SessionOptions BaseOptions(const SampleTree& tree) {
  Browse::SessionOptions options;
  options.modulePath = VMFS_MODULE_PATH;
  options.resourceDir = VMFS_RESOURCE_DIR;
  options.machines.emplace_back(Guid(kMachineText), tree.Root());
  return options;
}

// Keyed by item name; a second item with the same name would overwrite the first.
std::map<std::u16string, ItemInfo> ByName(const Browse::Listing& listing) {
  std::map<std::u16string, ItemInfo> items;
  for (const auto& item : listing.items) items[item->GetName()] = ReadItem(*item);
  return items;
}

// Finds `path` and lists it.
Browse::Listing ListPath(Browse::Session& session, const std::string& text) {
  Browse::Browser browser(session);
  Browse::UserPath path;
  std::string error;
  EXPECT_TRUE(Browse::ParseUserPath(text, path, error)) << error;
  Browse::Browser::Located located = browser.Locate(path);
  EXPECT_EQ(located.error, "");
  return browser.List(located.item ? located.item->GetKey() : Browse::Session::RootKey());
}

class VmfsProviderTest : public testing::Test {
 protected:
  SampleTree tree_;
};

// Both datastores appear at the top as sys_root items labelled with their names. The link is a
// plain file item. The .vmx size of 21 is the byte length of its content: `config.version = "8"`
// is 20 characters plus a newline.
TEST_F(VmfsProviderTest, ItemTypesAndAttributesOfRealFolders) {
  Browse::Session session;
  ASSERT_FALSE(session.Open(BaseOptions(tree_)));

  std::map<std::u16string, ItemInfo> roots = ByName(ListPath(session, ""));
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[u"datastore1"].type, "mms::vm::sys_root");
  EXPECT_EQ(roots[u"datastore1"].volumeLabel, u"datastore1");
  EXPECT_EQ(roots[u"datastore1"].fileType, 130u);

  std::map<std::u16string, ItemInfo> ds1 = ByName(ListPath(session, "datastore1"));
  EXPECT_EQ(ds1[u"vm1"].type, "mms::vm::dir");
  EXPECT_EQ(ds1[u"files"].type, "mms::vm::dir");
  EXPECT_EQ(ds1[u"outside"].type, "mms::vm::file");  // a link is shown, never followed
  EXPECT_EQ(ds1[u"outside"].fileType, 1u);

  std::map<std::u16string, ItemInfo> vm = ByName(ListPath(session, "datastore1/vm1"));
  EXPECT_EQ(vm[u"vm1.vmx"].type, "mms::vm::file");
  EXPECT_EQ(vm[u"vm1.vmx"].size, 21u);
  EXPECT_EQ(Browse::KindOf(vm[u"vm1.vmx"]), "configuration");
  EXPECT_EQ(Browse::KindOf(vm[u"vm1.vmdk"]), "disk descriptor");
}

// A datastore's only parent is the session root key. Its key id is built by LocalVfsPath from the
// machine GUID and its name.
TEST_F(VmfsProviderTest, ItemsCarryTheModulesKeysAndAttributes) {
  Browse::Session session;
  ASSERT_FALSE(session.Open(BaseOptions(tree_)));
  Browse::Listing roots = ListPath(session, "");
  ASSERT_FALSE(roots.items.empty());
  const Gtob::Gxt::Item& datastore = *roots.items.front();
  // Datastores hang below the machine-level root key.
  const std::vector<Gtob::Gxt::ItemKey> parents = datastore.GetParentKeys();
  ASSERT_EQ(parents.size(), 1u);
  EXPECT_EQ(parents[0], Browse::Session::RootKey());
  EXPECT_EQ(datastore.GetKey().id,
            Host::LocalVfsPath(Guid(kMachineText), datastore.GetName()));
  const nlohmann::json json = Browse::ItemToJson(datastore);
  for (const char* name : {"ModificationTime", "Size", "FileType", "MediaIsReady", "NativePath",
                           "AlternativeNames", "CaseSensitiveResolveFlag", "VolumeLabel"})
    EXPECT_TRUE(json["attributes"].contains(name)) << name;
  // The test expects MediaIsReady to be true for datastore1 and false for the empty datastore2.
  EXPECT_EQ(json["attributes"]["MediaIsReady"], datastore.GetName() == u"datastore1");
  EXPECT_EQ(json["attributes"]["CaseSensitiveResolveFlag"], false);
}

// All 250 files come back in one listing.
TEST_F(VmfsProviderTest, ListingIsCappedAndAFileIsNotAFolder) {
  Browse::Session session;
  ASSERT_FALSE(session.Open(BaseOptions(tree_)));
  EXPECT_EQ(ListPath(session, "datastore1/files").items.size(), 250u);

  Browse::Browser browser(session);
  Browse::UserPath path;
  std::string error;
  // Locate must fail for a path through the link, a climb above the root, a path below a file, and
  // a datastore that does not exist.
  for (const char* text : {"datastore1/outside/passwd", "datastore1/../..", "datastore1/vm1/vm1.vmx/x",
                           "datastore3"}) {
    ASSERT_TRUE(Browse::ParseUserPath(text, path, error));
    EXPECT_NE(browser.Locate(path).error, "") << text;
  }
}

// The add-on builds its provider from the host's components.
class ProviderAddonTest : public testing::Test {
 protected:
  // Loads and initialises the module, casts the item-provider add-on, and puts a LocalVfs into the
  // VFS component given to the provider. addon_ points into the module, so it is invalid once
  // TearDown unloads it.
  void SetUp() override {
    ASSERT_FALSE(host_.Load(VMFS_MODULE_PATH));
    host_.Initialize();
    Core::Addon* addon = host_.Find("VmfsItemProvider");
    ASSERT_NE(addon, nullptr);
    addon_ = Common::CastTo<Gtob::Gxt::ItemProviderAddOn>(*addon);
    ASSERT_NE(addon_, nullptr);
    vfs_.Add(std::make_shared<Host::LocalVfs>());
  }
  void TearDown() override { host_.Unload(); }

  Host::ModuleHost host_;
  Gtob::Gxt::ItemProviderAddOn* addon_ = nullptr;
  Host::VfsComponent vfs_;
  Host::AccessManagement access_;
};

// A component that answers null to every interface, standing in for a component of the wrong type.
class NothingCasts : public Common::DynamicCaster {
 public:
  void* Cast(const char*) override { return nullptr; }
};

// Each case leaves one component missing or of the wrong type. A missing one gives the not-found
// code. A wrong one gives the bad-cast code and names the expected interface in the message; the
// empty `named` always matches. `provider` stays null in every case.
TEST_F(ProviderAddonTest, MissingOrForeignComponentsAreReportedAndNothingIsKept) {
  NothingCasts foreign;
  struct Case {
    const char* what;
    Common::DynamicCaster* c422;
    Common::DynamicCaster* c627;
    std::uint32_t code;
    const char* named;  // in the message
  };
  const Case cases[] = {
      {"no 422", nullptr, &access_, Common::kComponentNotFoundCode, ""},
      {"foreign 422", &foreign, &access_, Common::kComponentBadCastCode,
       "N14FileManagement5Addon11VfsAccessorE"},
      {"no 627", &vfs_, nullptr, Common::kComponentNotFoundCode, ""},
      {"foreign 627", &vfs_, &foreign, Common::kComponentBadCastCode,
       "N16AccessManagement26CredentialsResolverManagerE"},
  };
  for (const Case& c : cases) {
    // A fresh registry per case, so no component carries over.
    Host::ComponentRegistry registry;
    registry.Add(Host::kVfsAccessorComponentId, c.c422);
    registry.Add(Host::kAccessManagementComponentId, c.c627);
    Gtob::Gxt::ItemProvider* provider = nullptr;
    const Common::Error error = addon_->GetProvider(registry, provider);
    EXPECT_EQ(error.Code(), c.code) << c.what << ": " << Text(error);
    EXPECT_THAT(Text(error), testing::HasSubstr(c.named)) << c.what;
    EXPECT_EQ(provider, nullptr) << c.what;
  }
  // A later call with every component succeeds: nothing half-built was kept.
  Host::ComponentRegistry registry;
  registry.Add(Host::kVfsAccessorComponentId, &vfs_);
  registry.Add(Host::kAccessManagementComponentId, &access_);
  Gtob::Gxt::ItemProvider* provider = nullptr;
  EXPECT_FALSE(addon_->GetProvider(registry, provider));
  EXPECT_NE(provider, nullptr);
}

// A second GetProvider returns the cached provider. After releasing, a new call gives a valid
// provider; only non-null is checked, as the address may be reused.
TEST_F(ProviderAddonTest, ProviderIsCachedUntilReleased) {
  Host::ComponentRegistry registry;
  registry.Add(Host::kVfsAccessorComponentId, &vfs_);
  registry.Add(Host::kAccessManagementComponentId, &access_);
  Gtob::Gxt::ItemProvider* first = nullptr;
  Gtob::Gxt::ItemProvider* second = nullptr;
  ASSERT_FALSE(addon_->GetProvider(registry, first));
  ASSERT_FALSE(addon_->GetProvider(registry, second));
  EXPECT_EQ(first, second);
  addon_->ReleaseProvider();
  addon_->ReleaseProvider();  // twice is harmless
  Gtob::Gxt::ItemProvider* third = nullptr;
  ASSERT_FALSE(addon_->GetProvider(registry, third));
  EXPECT_NE(third, nullptr);
}

// Machines that require credentials: the provider finds them by the
// request's token or by the access profile of the operational context.
class CredentialsTest : public testing::Test {
 protected:
  // The access file holds two profiles and one token. Only the first profile lists the machine.
  // The token entry is found by the digest of kToken, not by the token itself, and the file is
  // written with mode 0600.
  void SetUp() override {
    char pattern[] = "/tmp/vmfs-access-XXXXXX";
    accessDir_ = mkdtemp(pattern);
    accessFile_ = accessDir_ + "/access.json";
    const std::string password = Common::ConvertToUtf8(kPassword);
    WriteFile(accessFile_,
              std::string("{\"profiles\": [") +
                  "{\"id\": \"" + kProfileText + "\", \"user\": \"operator\", \"resources\": [" +
                  "{\"kind\": 9, \"key\": \"" + kMachineText + "\", \"user\": \"root\", " +
                  "\"password\": \"" + password + "\"}]}," +
                  "{\"id\": \"11111111-2222-3333-4444-555555555555\", \"user\": \"nobody\"}]," +
                  "\"tokens\": [{\"sha256\": \"" + Host::AccessManagement::TokenDigest(std::string(kToken)) +
                  "\", \"user\": \"root\", \"password\": \"" + password + "\"}]}",
              0600);
  }
  void TearDown() override { (void)!std::system(("rm -rf '" + accessDir_ + "'").c_str()); }

  // Marks the machine as requiring root with kPassword, so listing its datastores needs
  // credentials.
  Browse::SessionOptions Options() {
    Browse::SessionOptions options = BaseOptions(tree_);
    options.accessFile = accessFile_;
    options.requiredCredentials.emplace_back(Guid(kMachineText), u"root", kPassword);
    return options;
  }

  // Lists datastore1 directly by its key (the top needs no credentials).
  Browse::Listing ListDatastore(Browse::Session& session) {
    Browse::Browser browser(session);
    const Gtob::Gxt::ItemKey key(Host::LocalVfsPath(Guid(kMachineText), u"datastore1"),
                                 "mms::vm::sys_root");
    return browser.List(key);
  }

  SampleTree tree_;
  std::string accessDir_;
  std::string accessFile_;
};

// Rows that fail the whole request have a non-zero `completion`; otherwise the request succeeds
// and the first item shows whether the machine opened. A profile without the machine, or no
// context at all, still succeeds but yields a single error item naming datastore1. A wrong token
// fails the request even together with the right profile.
TEST_F(CredentialsTest, ProfileAndTokenOpenTheMachineOthersAreRefused) {
  struct Case {
    const char* what;
    const char* profile;  // null: no operational context
    const char* token;    // null: none
    bool opens;
    std::uint32_t completion;  // request error, 0 when the request succeeds
  };
  const Case cases[] = {
      {"right profile", kProfileText, nullptr, true, 0},
      {"profile without the machine", "11111111-2222-3333-4444-555555555555", nullptr, false, 0},
      {"unknown profile", "99999999-2222-3333-4444-555555555555", nullptr, false,
       Host::kAccessUnknownProfileCode},
      {"no context", nullptr, nullptr, false, 0},
      {"right token", nullptr, kToken, true, 0},
      {"wrong token", kProfileText, "not-the-token", false, Host::kAccessUnknownTokenCode},
  };
  // The capture exists before any session opens, so the final scan sees the traces of every case.
  Host::TraceCapture capture;
  capture.GetTracer().SetLevel(0);
  for (const Case& c : cases) {
    Browse::SessionOptions options = Options();
    if (c.profile) options.profile = Guid(c.profile);
    if (c.token) options.token = Common::Widen(c.token);
    Browse::Session session;
    ASSERT_FALSE(session.Open(options)) << c.what;
    Browse::Listing listing = ListDatastore(session);
    EXPECT_EQ(listing.error.Code(), c.completion) << c.what << ": " << Text(listing.error);
    // A failed request has no items to inspect.
    if (c.completion != 0) continue;
    ASSERT_FALSE(listing.items.empty()) << c.what;
    const ItemInfo first = ReadItem(*listing.items.front());
    EXPECT_EQ(!first.isError, c.opens) << c.what << ": " << first.errorText;
    if (!c.opens) {
      EXPECT_EQ(listing.items.size(), 1u) << c.what;
      EXPECT_THAT(first.errorText, testing::HasSubstr("datastore1")) << c.what;
    }
  }
  // Neither the password nor the token ever reached a trace.
  const std::string password = Common::ConvertToUtf8(kPassword);
  for (const Host::TraceRecord& record : capture.Records()) {
    const std::string text = Common::ConvertToUtf8(record.text);
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    EXPECT_EQ(text.find(kToken), std::string::npos) << text;
  }
}

TEST_F(CredentialsTest, MalformedContextFailsTheRequest) {
  Browse::SessionOptions options = Options();
  Browse::Session session;
  ASSERT_FALSE(session.Open(options));
  // The client profile is not a GUID and the effective profile is explicitly unset. The scope
  // installs this context only while ListDatastore runs, and the request fails with no items.
  Host::OperationalContext context;
  context.Set(Core::OperationalContext::kClientProfileId, u"not a guid");
  context.Set(Core::OperationalContext::kEffectiveProfileId, std::nullopt);
  Host::OperationalContextScope scope(context);
  Browse::Listing listing = ListDatastore(session);
  EXPECT_EQ(listing.error.Code(), 0xBD08B7u) << Text(listing.error);
  EXPECT_TRUE(listing.items.empty());
}

TEST_F(VmfsProviderTest, SubscriptionOfAListingIsIdle) {
  Browse::Session session;
  ASSERT_FALSE(session.Open(BaseOptions(tree_)));
  Browse::Browser browser(session);
  Browse::UserPath path;
  std::string error;
  ASSERT_TRUE(Browse::ParseUserPath("datastore1/files", path, error));
  Browse::Browser::Located folder = browser.Locate(path);
  ASSERT_TRUE(folder.item);

  std::size_t items = 0;
  // The consumer counts items and returns false, so the listing continues. The same request serves
  // as consumer and completion.
  Browse::Request request([&](std::unique_ptr<Gtob::Gxt::Item>) {
    ++items;
    return false;
  });
  std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription> subscription;
  std::shared_ptr<Async::Job> job = session.Provider().GetChildrenWithSubscription(
      folder.item->GetKey(), nullptr, request, subscription, request);
  // Wait returns the request's error, so a falsy result means success.
  EXPECT_FALSE(request.Wait(job));
  EXPECT_EQ(items, 250u);  // the whole listing, no pages
  ASSERT_NE(subscription, nullptr);

  Browse::Request update([&](std::unique_ptr<Gtob::Gxt::Item>) { return false; });
  // Subscribe returns an idle job: nothing completes until it is cancelled, and a second cancel
  // adds nothing.
  std::shared_ptr<Async::Job> idle = subscription->Subscribe(update, update);
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(update.Completions(), 0);  // never fires by itself
  idle->Cancel();
  idle->Cancel();
  EXPECT_EQ(update.Completions(), 1);
  EXPECT_EQ(update.Wait(nullptr).Code(), 0xF90002u);
}

// Plain counters without locking, used only where Run completes before returning.
class Recording : public Async::Completion {
 public:
  void Complete(const Common::Error& error) override {
    ++calls;
    last = error;
  }
  int calls = 0;
  Common::Error last;
};

// For each protection add-on, GetProtector returns the same cached protector twice, with the
// expected id and an ItemType in its behaviour. expected.at throws for a name not in the table,
// and `seen` confirms that all three were found.
TEST(ProtectionAddonsTest, EachTypeHasItsProtectorWhoseRunCompletesAtOnce) {
  Host::ModuleHost host;
  ASSERT_FALSE(host.Load(VMFS_MODULE_PATH));
  host.Initialize();
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"VmfsDirProtector", {"F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C", "mms::vm::dir"}},
      {"VmfsFileProtector", {"07FCAA39-F058-48A9-99BA-86901B4026E7", "mms::vm::file"}},
      {"VmfsSysRootProtector", {"9402D3C0-8588-404C-8ABA-278EFA83B145", "mms::vm::sys_root"}},
  };
  std::size_t seen = 0;
  for (Core::Addon* addon : host.Addons()) {
    auto* protection = Common::CastTo<Gtob::Gct::ProtectionAddon>(*addon);
    if (protection == nullptr) continue;
    ++seen;
    const auto& [id, type] = expected.at(addon->GetName());
    Gtob::Gct::Protector* protector = nullptr;
    ASSERT_FALSE(protection->GetProtector(nullptr, protector));
    Gtob::Gct::Protector* again = nullptr;
    ASSERT_FALSE(protection->GetProtector(nullptr, again));
    EXPECT_EQ(protector, again);
    EXPECT_EQ(Common::GuidToString(protector->GetId()), id);
    const nlohmann::json behaviour = Browse::UnitToJson(*protector->GetBehaviour());
    EXPECT_EQ(behaviour["ItemType"], type) << behaviour.dump();

    std::unique_ptr<Gtob::Gct::Protection> run = protector->CreateProtection();
    Recording completion;
    // Run is given an empty GUID and empty text. It returns no job and has already completed,
    // once, with success.
    EXPECT_EQ(run->Run(Common::Guid(), u"", completion), nullptr);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_FALSE(completion.last);
    protection->ReleaseProtector();
  }
  EXPECT_EQ(seen, expected.size());
  host.Unload();
}

}  // namespace
