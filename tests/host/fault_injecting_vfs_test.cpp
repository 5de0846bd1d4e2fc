/*
 * Tests FaultInjectingVfs, a wrapper that forwards each VFS call to an inner LocalVfs and counts
 * it per operation, failing the call whose number FailNth names with a chosen error. The counts
 * are shared by every object the wrapper hands out, whether opened, listed or reached as a parent,
 * and stay exact under many threads. FailNth restarts the count of its operation, and Reset clears
 * every count and setting. Each test starts from a machine whose datastore "ds" holds four files.
 */
#include "host/fault_injecting_vfs.h"

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "host/local_vfs.h"
#include "host/vfs_test_support.h"

namespace {

using namespace VfsTesting;
using Host::VfsOperation;

const Common::Guid kMachine = MakeGuid("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
// Code of every injected error, so a failure can be told apart from a passed-through result.
constexpr std::uint32_t kInjected = 0xE0000042;

// A local VFS with the datastore "ds" holding a, b, c and d, behind the
// fault-injecting wrapper.
class HostFaultInjectingVfs : public testing::Test {
 public:
  void SetUp() override {
    tree_.Dir("m");
    tree_.Dir("m/ds");
    for (const char* name : {"a", "b", "c", "d"}) tree_.File(std::string("m/ds/") + name);
    auto local = std::make_shared<Host::LocalVfs>();
    ASSERT_FALSE(local->AddMachine(kMachine, tree_.Path("m")));
    vfs_ = std::make_shared<Host::FaultInjectingVfs>(local);
  }

  std::shared_ptr<VfsFileSystem> FileSystem() { return OpenFileSystem(*vfs_); }

  // A failed open is recorded as a test failure and leaves the result null.
  std::shared_ptr<VfsObject> OpenDatastore() {
    std::shared_ptr<VfsObject> object;
    EXPECT_FALSE(FileSystem()->Open(Host::LocalVfsPath(kMachine, u"ds"), object));
    return object;
  }

  static Common::Error Injected() {
    return Common::Error(kInjected, "injected", Common::ErrorLocation{});
  }

  TempTree tree_;
  std::shared_ptr<Host::FaultInjectingVfs> vfs_;
};

// One call of an operation through the wrapper.
struct OperationCase {
  VfsOperation operation;
  const char* name;
  std::function<Common::Error(HostFaultInjectingVfs&)> call;  // MoveNext: failure = false
};

TEST_F(HostFaultInjectingVfs, TheNthCallOfEachOperationFailsAndTheOthersPassThrough) {
  std::shared_ptr<VfsObject> file;
  std::unique_ptr<VfsEnumerator> listing;
  // Opens "ds/a" once per case and reuses it, so the getter cases count the getter alone rather
  // than the open.
  const auto object = [&] {
    if (!file) {
      EXPECT_FALSE(FileSystem()->Open(Host::LocalVfsPath(kMachine, u"ds/a"), file));
    }
    return file;
  };
  const OperationCase cases[] = {
      {VfsOperation::CreateInstance, "CreateInstance",
       [](HostFaultInjectingVfs& t) {
         std::shared_ptr<VfsInstance> instance;
         return t.vfs_->CreateInstance(std::make_shared<FixedCredentials>(u"", u""), instance);
       }},
      {VfsOperation::OpenFileSystem, "OpenFileSystem",
       [](HostFaultInjectingVfs& t) {
         std::shared_ptr<VfsInstance> instance;
         EXPECT_FALSE(
             t.vfs_->CreateInstance(std::make_shared<FixedCredentials>(u"", u""), instance));
         std::shared_ptr<VfsFileSystem> fileSystem;
         return instance->OpenFileSystem(fileSystem);
       }},
      {VfsOperation::Open, "Open",
       [](HostFaultInjectingVfs& t) {
         std::shared_ptr<VfsObject> opened;
         return t.FileSystem()->Open(Host::LocalVfsPath(kMachine, u"ds"), opened);
       }},
      {VfsOperation::GetPath, "GetPath",
       [&](HostFaultInjectingVfs&) {
         std::u16string path;
         return object()->GetPath(path);
       }},
      {VfsOperation::GetName, "GetName",
       [&](HostFaultInjectingVfs&) {
         std::u16string name;
         return object()->GetName(name);
       }},
      {VfsOperation::GetNativePath, "GetNativePath",
       [&](HostFaultInjectingVfs&) {
         std::u16string path;
         return object()->GetNativePath(path);
       }},
      {VfsOperation::GetKind, "GetKind",
       [&](HostFaultInjectingVfs&) {
         std::uint32_t kind;
         return object()->GetKind(kind);
       }},
      {VfsOperation::GetProperties, "GetProperties",
       [&](HostFaultInjectingVfs&) {
         FileManagement::Addon::VfsPropertyMap map;
         return object()->GetProperties(map);
       }},
      {VfsOperation::Enumerate, "Enumerate",
       [](HostFaultInjectingVfs& t) {
         std::unique_ptr<VfsEnumerator> enumerator;
         return t.OpenDatastore()->Enumerate(enumerator);
       }},
      {VfsOperation::GetParent, "GetParent",
       [&](HostFaultInjectingVfs&) {
         std::shared_ptr<VfsObject> parent;
         return object()->GetParent(parent);
       }},
      {VfsOperation::MoveNext, "MoveNext",
       [&](HostFaultInjectingVfs& t) {
         // The enumerator is made on the first call and kept, so the three calls are three
         // MoveNext steps on one listing.
         if (!listing) {
           EXPECT_FALSE(t.OpenDatastore()->Enumerate(listing));
         }
         // MoveNext reports failure only as false, so false is turned into the injected error for
         // the checks below.
         return listing->MoveNext() ? Common::Error() : Injected();
       }},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's objects so the lazy helpers reopen them for this case.
    file.reset();
    listing.reset();
    vfs_->Reset();
    object();  // made before counting starts
    // FailNth restarts this operation's count, so the open made by object() is not counted: of the
    // next three calls only the second fails, and Calls reads 3.
    vfs_->FailNth(c.operation, 2, Injected());
    EXPECT_FALSE(c.call(*this));
    const Common::Error second = c.call(*this);
    EXPECT_EQ(second.Code(), kInjected);
    EXPECT_FALSE(c.call(*this));
    EXPECT_EQ(vfs_->Calls(c.operation), 3u);
  }
}

TEST_F(HostFaultInjectingVfs, ZeroFailsEveryCallUntilReset) {
  auto datastore = OpenDatastore();
  // Zero makes every call of the operation fail until Reset.
  vfs_->FailNth(VfsOperation::GetName, 0, Injected());
  std::u16string name;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(datastore->GetName(name).Code(), kInjected);
  EXPECT_TRUE(name.empty());  // untouched on failure
  EXPECT_EQ(vfs_->Calls(VfsOperation::GetName), 3u);
  vfs_->Reset();
  // Reset clears the count as well as the setting, so the next GetName passes and fills in the
  // name.
  EXPECT_EQ(vfs_->Calls(VfsOperation::GetName), 0u);
  EXPECT_FALSE(datastore->GetName(name));
  EXPECT_EQ(name, u"ds");
}

TEST_F(HostFaultInjectingVfs, CallsAreCountedAcrossEveryWrappedObject) {
  auto datastore = OpenDatastore();
  // The fourth GetKind, counted over three different wrapped objects, is the one to fail.
  vfs_->FailNth(VfsOperation::GetKind, 4, Injected());
  std::vector<Common::Error> results;
  std::uint32_t kind;
  results.push_back(datastore->GetKind(kind));  // opened
  std::unique_ptr<VfsEnumerator> enumerator;
  ASSERT_FALSE(datastore->Enumerate(enumerator));
  ASSERT_TRUE(enumerator->MoveNext());
  auto child = enumerator->Current();
  // Current gives the same wrapper each time, so a listed child is wrapped once and counted like
  // any other object.
  EXPECT_EQ(enumerator->Current(), child);  // one wrapper per child
  results.push_back(child->GetKind(kind));  // listed
  std::shared_ptr<VfsObject> parent;
  // The parent comes back wrapped too; GetParent has its own count of one.
  ASSERT_FALSE(child->GetParent(parent));
  results.push_back(parent->GetKind(kind));  // reached as a parent
  results.push_back(parent->GetKind(kind));
  ASSERT_EQ(results.size(), 4u);
  EXPECT_FALSE(results[0]);
  EXPECT_FALSE(results[1]);
  EXPECT_FALSE(results[2]);
  EXPECT_EQ(results[3].Code(), kInjected);
  EXPECT_EQ(vfs_->Calls(VfsOperation::GetKind), 4u);
  EXPECT_EQ(vfs_->Calls(VfsOperation::GetParent), 1u);
}

TEST_F(HostFaultInjectingVfs, AFailingMoveNextEndsTheListingWithoutMovingOn) {
  auto datastore = OpenDatastore();
  std::unique_ptr<VfsEnumerator> enumerator;
  ASSERT_FALSE(datastore->Enumerate(enumerator));
  vfs_->FailNth(VfsOperation::MoveNext, 2, Injected());
  ASSERT_TRUE(enumerator->MoveNext());
  EXPECT_EQ(NameOf(*enumerator->Current()), u"a");
  // The injected second call returns false and leaves Current on "a"; the third call still moves
  // on to "b".
  EXPECT_FALSE(enumerator->MoveNext());
  EXPECT_EQ(NameOf(*enumerator->Current()), u"a");
  ASSERT_TRUE(enumerator->MoveNext());
  EXPECT_EQ(NameOf(*enumerator->Current()), u"b");
}

TEST_F(HostFaultInjectingVfs, ASettingWithoutAnErrorStillFails) {
  // Though the setting holds an empty error, the returned error is non-empty, the object stays
  // null and the message names the operation.
  vfs_->FailNth(VfsOperation::Open, 1, Common::Error());
  std::shared_ptr<VfsObject> object;
  const Common::Error error = FileSystem()->Open(Host::kVfsTopPath, object);
  EXPECT_TRUE(error);
  EXPECT_FALSE(object);
  EXPECT_NE(Narrow(error.Message()).find("Open"), std::string::npos);
}

TEST_F(HostFaultInjectingVfs, ForwardsWhatItDoesNotCount) {
  // GetVfsKind, AcceptsPath and DecorateError are handed straight to the inner VFS, uncounted.
  EXPECT_EQ(vfs_->GetVfsKind(), 0u);
  std::shared_ptr<VfsInstance> instance;
  ASSERT_FALSE(vfs_->CreateInstance(std::make_shared<FixedCredentials>(u"", u""), instance));
  EXPECT_TRUE(instance->AcceptsPath(Host::kVfsTopPath));
  EXPECT_FALSE(instance->AcceptsPath(u"file:///etc"));
  const Common::Error cause = Injected();
  const Common::Error decorated =
      FileSystem()->DecorateError(Common::ErrorLocation{}, cause, u"somewhere");
  EXPECT_EQ(decorated.Code(), kInjected);
  EXPECT_EQ(decorated.Cause().Frame(), cause.Frame());

  // With no inner VFS, CreateInstance returns an error instead of an instance.
  Host::FaultInjectingVfs empty(nullptr);
  EXPECT_TRUE(empty.CreateInstance(std::make_shared<FixedCredentials>(u"", u""), instance));
}

TEST_F(HostFaultInjectingVfs, CountsCallsFromManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 200;
  // The failing call is the last of 800 (4 threads times 200), so exactly one fails, whichever
  // thread makes it.
  vfs_->FailNth(VfsOperation::GetName, kThreads * kCalls, Injected());
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      auto datastore = OpenDatastore();
      std::u16string name;
      for (int i = 0; i < kCalls; ++i) failures += datastore->GetName(name) ? 1 : 0;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(vfs_->Calls(VfsOperation::GetName), static_cast<std::uint64_t>(kThreads * kCalls));
  EXPECT_EQ(failures.load(), 1);  // exactly the last one
  // Each thread opens its datastore once, so four Open calls are counted beside the 800 GetName
  // calls.
  EXPECT_EQ(vfs_->Calls(VfsOperation::Open), static_cast<std::uint64_t>(kThreads));
}

}  // namespace
