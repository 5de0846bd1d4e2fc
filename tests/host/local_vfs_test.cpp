/*
 * Tests LocalVfs, which serves host folders as machines keyed by GUID, each subfolder of a machine
 * folder being one datastore, addressed by zvfs:/vmfile paths that wrap a file: URI naming the
 * machine. The tests cover how on-disk names map to shown names and back, which paths Open refuses
 * and with which code, the kind, name, native path, parent and properties of each object, the
 * order and laziness of listings, per-machine credentials, error decoration and use from many
 * threads. Error texts are also checked never to reveal the host folder or a password.
 */
#include "host/local_vfs.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <climits>
#include <thread>

#include <gtest/gtest.h>

#include "file_management/vfs_property_map.h"
#include "host/vfs_test_support.h"

namespace {

using namespace VfsTesting;
using FileManagement::Addon::VfsPropertyMap;
using FileManagement::Addon::VfsTime;

const Common::Guid kMachine = MakeGuid("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
const Common::Guid kOther = MakeGuid("F0000000-0000-0000-0000-000000000001");
// kMachine written out in upper case, the form error messages are expected to carry.
const std::string kMachineText = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

// One machine whose folder "m" holds the datastore "ds".
class HostLocalVfs : public testing::Test {
 protected:
  // Each test starts with machine kMachine served from folder "m", whose one datastore "ds" is
  // empty.
  void SetUp() override {
    tree_.Dir("m");
    tree_.Dir("m/ds");
    ASSERT_FALSE(vfs_.AddMachine(kMachine, tree_.Path("m")));
    fs_ = OpenFileSystem(vfs_);
    ASSERT_TRUE(fs_);
  }

  // Opens a path below kMachine; a failure is recorded and yields null.
  std::shared_ptr<VfsObject> Open(const std::u16string& relative) {
    return OpenPath(Path(relative));
  }

  std::shared_ptr<VfsObject> OpenPath(const std::u16string& path) {
    std::shared_ptr<VfsObject> object;
    const Common::Error error = fs_->Open(path, object);
    EXPECT_FALSE(error) << Narrow(path) << ": " << Narrow(error.Message());
    return object;
  }

  // Expects Open to fail and leave the output empty, and returns the error for further checks.
  Common::Error OpenFails(const std::u16string& path) {
    std::shared_ptr<VfsObject> object;
    const Common::Error error = fs_->Open(path, object);
    EXPECT_TRUE(error) << Narrow(path);
    EXPECT_FALSE(object);
    return error;
  }

  static std::u16string Path(const std::u16string& relative) {
    return Host::LocalVfsPath(kMachine, relative);
  }

  // No error text tells where the machines live on this host.
  void ExpectNoHostFolder(const Common::Error& error) {
    EXPECT_EQ(Messages(error).find(tree_.Root()), std::string::npos) << Messages(error);
  }

  TempTree tree_;
  Host::LocalVfs vfs_;
  std::shared_ptr<VfsFileSystem> fs_;
};

// --- Paths and names ----------------------------------------------------------

TEST_F(HostLocalVfs, EveryListedNameOpensAgainUnderTheSamePath) {
  struct Case {
    std::string bytes;    // the name on disk
    std::u16string shown;  // GetName
  };
  const Case cases[] = {
      {"plain.vmdk", u"plain.vmdk"},
      {"with space", u"with space"},
      {"100%", u"100%"},
      {"%2F", u"%2F"},
      {"hash#tag", u"hash#tag"},
      {"what?", u"what?"},
      {"x;y@z&=+,!$'()*", u"x;y@z&=+,!$'()*"},
      {"...", u"..."},
      {"\x01\x7f", u"\x01\x7f"},
      {"caf\xc3\xa9", u"caf\u00e9"},
      {"\xe6\x97\xa5\xe6\x9c\xac", u"\u65e5\u672c"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"\xef\xbf\xbd", u"\uFFFD"},
      // Not UTF-8: each such byte shows as U+F700 + byte.
      {"\xff\xfe", u"\uF7FF\uF7FE"},
      {"bad\xc3", u"bad\uF7C3"},
      {"\xc0\xaf", u"\uF7C0\uF7AF"},          // overlong "/"
      {"\xed\xa0\x80", u"\uF7ED\uF7A0\uF780"},  // a surrogate
      // A real U+F712 and a backslash are mapped as well.
      {"a\xef\x9c\x92z", u"a\uF7EF\uF79C\uF792z"},
      {"back\\slash", u"back\uF75Cslash"},
  };
  // Files pile up across cases, so the listed child is picked out by its shown name among all of
  // them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Each file holds its own name bytes, so the Size check below ties the opened object to this
    // file, e.g. 5 bytes for "caf\xc3\xa9".
    tree_.File("m/ds/" + c.bytes, c.bytes);
    auto datastore = Open(u"ds");
    ASSERT_TRUE(datastore);
    std::shared_ptr<VfsObject> listed;
    for (const auto& child : Children(*datastore)) {
      if (NameOf(*child) == c.shown) listed = child;
    }
    ASSERT_TRUE(listed) << "not listed under its shown name";
    const std::u16string path = PathOf(*listed);
    // The path carries the shown name, and opening that path must give back the same path and
    // name.
    EXPECT_EQ(path, Path(u"ds/" + c.shown));
    auto opened = OpenPath(path);
    ASSERT_TRUE(opened);
    EXPECT_EQ(PathOf(*opened), path);
    EXPECT_EQ(NameOf(*opened), c.shown);
    // A listed object answers as the same object opened by its path.
    std::u16string listedNative, openedNative;
    ASSERT_FALSE(listed->GetNativePath(listedNative));
    ASSERT_FALSE(opened->GetNativePath(openedNative));
    EXPECT_EQ(listedNative, openedNative);
    EXPECT_EQ(KindOf(*opened), Host::kKindFile);
    VfsPropertyMap properties;
    ASSERT_FALSE(opened->GetProperties(properties));
    EXPECT_EQ(std::get<std::uint64_t>(properties.at("Size")), c.bytes.size());  // the same file
  }
}

TEST_F(HostLocalVfs, PathsCarryTheMachineInUpperCaseInTheInnerUri) {
  // The space is escaped once and the resulting % escaped again as %25, giving %2520.
  EXPECT_EQ(Path(u"ds/a b"),
            u"zvfs:/vmfile?file://0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9/ds/a%2520b");
  // An empty relative path gives the machine's own path, ending with the slash after the GUID.
  EXPECT_EQ(Path(u""), u"zvfs:/vmfile?file://0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9/");
  // The GUID may be written in lower case.
  tree_.File("m/ds/f");
  // The GUID's case is free on input; the object reports its path in the upper-case form.
  auto object = OpenPath(u"zvfs:/vmfile?file://0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9/ds/f");
  ASSERT_TRUE(object);
  EXPECT_EQ(PathOf(*object), Path(u"ds/f"));
}

TEST_F(HostLocalVfs, RefusesPathsThatCouldLeaveTheMachinesFolderOrAreMalformed) {
  tree_.Dir("outside");
  tree_.File("outside/secret", "s");
  tree_.File("m/ds/file.txt");
  // "out" and "linked-ds" point outside the machine folder and "up" at its parent, so following
  // any of them would leave it.
  tree_.Link(tree_.Path("outside"), "m/ds/out");
  tree_.Link("..", "m/ds/up");
  tree_.Link(tree_.Path("outside"), "m/linked-ds");
  // Paths built by hand below bypass the escaping that LocalVfsPath does.
  const std::u16string prefix = u"zvfs:/vmfile?file://" + Common::Widen(kMachineText.c_str());
  struct Case {
    const char* what;
    std::u16string path;
    std::uint32_t code;
  };
  // Dot and empty segments, separators and zero are refused whether written plainly, escaped or in
  // the mapped U+F7xx form, as is a mapped spelling of a byte that has a plain one, so each file
  // has one accepted path; lengths count UTF-8 bytes, so 128 copies of U+00E9 make the same 256
  // bytes as 256 'n'.
  const Case cases[] = {
      {"parent", Path(u"ds/../ds"), Host::kVfsInvalidPathCode},
      {"parent at the start", Path(u"../m/ds"), Host::kVfsInvalidPathCode},
      {"current", Path(u"ds/./file.txt"), Host::kVfsInvalidPathCode},
      {"empty", Path(u"ds//file.txt"), Host::kVfsInvalidPathCode},
      {"trailing slash", Path(u"ds/"), Host::kVfsInvalidPathCode},
      {"backslash", Path(u"ds/a\\b"), Host::kVfsInvalidPathCode},
      {"zero", Path(std::u16string(u"ds/a\0b", 6)), Host::kVfsInvalidPathCode},
      {"encoded slash", prefix + u"/ds/a%252Fb", Host::kVfsInvalidPathCode},
      {"encoded slash, lower case", prefix + u"/ds/a%252fb", Host::kVfsInvalidPathCode},
      {"encoded backslash", prefix + u"/ds/a%255Cb", Host::kVfsInvalidPathCode},
      {"encoded zero", prefix + u"/ds/a%2500b", Host::kVfsInvalidPathCode},
      {"encoded parent", prefix + u"/ds/%252E%252E", Host::kVfsInvalidPathCode},
      {"mapped slash", Path(u"ds/a\uF72Fb"), Host::kVfsInvalidPathCode},
      {"mapped parent", Path(u"ds/\uF72E\uF72E"), Host::kVfsInvalidPathCode},
      {"mapped zero", Path(u"ds/\uF700"), Host::kVfsInvalidPathCode},
      {"second spelling of a name", Path(u"ds/file\uF72Etxt"), Host::kVfsInvalidPathCode},
      {"unpaired surrogate", Path(u"ds/\xD800x"), Host::kVfsInvalidPathCode},
      {"name of 256 bytes", Path(u"ds/" + std::u16string(256, u'n')), Host::kVfsPathTooLongCode},
      {"name of 128 two-byte characters",
       Path(u"ds/" + std::u16string(128, u'\u00e9')), Host::kVfsPathTooLongCode},
      {"path over 4096 bytes",
       Path(u"ds" + [] {
         std::u16string rest;
         // Each 250-byte name stays below the refused 256, but the whole path is 2 + 17 × 251 =
         // 4269 bytes, over 4096.
         for (int i = 0; i < 17; ++i) rest += u"/" + std::u16string(250, u'd');
         return rest;
       }()),
       Host::kVfsPathTooLongCode},
      {"huge text", Path(u"ds/" + std::u16string(1 << 20, u'x')), Host::kVfsPathTooLongCode},
      {"link in the middle", Path(u"ds/out/secret"), Host::kVfsInvalidPathCode},
      {"link to the parent in the middle", Path(u"ds/up/ds"), Host::kVfsInvalidPathCode},
      {"linked datastore in the middle", Path(u"linked-ds/secret"), Host::kVfsInvalidPathCode},
      {"linked datastore", Path(u"linked-ds"), Host::kVfsNotFoundCode},
      {"file as datastore", Path(u"nothing"), Host::kVfsNotFoundCode},
      {"file in the middle", Path(u"ds/file.txt/x"), Host::kVfsNotFoundCode},
      {"missing", Path(u"ds/missing"), Host::kVfsNotFoundCode},
      {"unknown machine", Host::LocalVfsPath(kOther, u"ds"), Host::kVfsUnknownMachineCode},
      {"not a GUID", u"zvfs:/vmfile?file://esxi-1/ds", Host::kVfsInvalidPathCode},
      {"port", prefix + u":80/ds", Host::kVfsInvalidPathCode},
      {"inner query", prefix + u"/ds?x", Host::kVfsInvalidPathCode},
      {"not file:", u"zvfs:/vmfile?nfs://" + prefix.substr(20) + u"/ds", Host::kVfsInvalidPathCode},
      {"other scheme", u"http://host/vmfile", Host::kVfsInvalidPathCode},
      {"scheme in upper case", u"ZVFS:/vmfile", Host::kVfsInvalidPathCode},
      {"other root", u"zvfs:/vmfiles", Host::kVfsInvalidPathCode},
      {"fragment", u"zvfs:/vmfile#x", Host::kVfsInvalidPathCode},
      {"escape that is not UTF-8", prefix + u"/ds/%25ff", Host::kVfsInvalidPathCode},
      {"empty", u"", Host::kVfsInvalidPathCode},
  };
  // A link inside the path is an invalid path, while a link, file or missing name where an object
  // is expected is not found.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Common::Error error = OpenFails(c.path);
    EXPECT_EQ(error.Code(), c.code) << Messages(error);
    ExpectNoHostFolder(error);
  }
}

TEST_F(HostLocalVfs, RefusalsNameTheOffendingSegment) {
  const std::u16string prefix = u"zvfs:/vmfile?file://" + Common::Widen(kMachineText.c_str());
  struct Case {
    std::u16string path;
    const char* segment;
  };
  // A link to the root in the middle of a path must be refused at that segment, not followed.
  tree_.Link("/", "m/ds/root-link");
  tree_.Dir("m/ds/dir");
  // The message quotes the segment decoded once, so a%252Fb shows as 'a%2Fb', and names the
  // machine; only the start of the 300-byte name is looked for.
  const Case cases[] = {
      {Path(u"ds/dir/../x"), "'..'"},
      {prefix + u"/ds/dir/a%252Fb/x", "'a%2Fb'"},
      {Path(u"ds/root-link/etc"), "'root-link'"},
      {Path(u"ds/" + std::u16string(300, u'n')), "'nnnn"},
  };
  for (const Case& c : cases) {
    const std::string message = Narrow(OpenFails(c.path).Message());
    EXPECT_NE(message.find(c.segment), std::string::npos) << message;
    EXPECT_NE(message.find(kMachineText), std::string::npos) << message;
  }
}

TEST_F(HostLocalVfs, ASymbolicLinkIsListedAndOpenedAsALinkAndNeverFollowed) {
  tree_.Dir("outside");
  tree_.File("outside/secret");
  tree_.Link(tree_.Path("outside"), "m/ds/out");
  auto datastore = Open(u"ds");
  ASSERT_TRUE(datastore);
  const auto children = Children(*datastore);
  // The one child is the link itself, listed with the link kind rather than its target's.
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(KindOf(*children[0]), Host::kKindSymlink);
  auto link = Open(u"ds/out");
  ASSERT_TRUE(link);
  EXPECT_EQ(KindOf(*link), Host::kKindSymlink);
  std::unique_ptr<VfsEnumerator> enumerator;
  // A link to a folder cannot be listed, so nothing behind it is reachable.
  EXPECT_EQ(link->Enumerate(enumerator).Code(), Host::kVfsNotAFolderCode);
  EXPECT_FALSE(enumerator);
}

// --- Objects ------------------------------------------------------------------

TEST_F(HostLocalVfs, ObjectsCarryKindsPropertiesNativePathsAndParents) {
  tree_.Dir("m/ds/dir");
  tree_.File("m/ds/dir/disk.vmdk", std::string(1234, 'x'));
  // A named pipe is reported as kKindOther.
  ASSERT_EQ(::mkfifo(tree_.Path("m/ds/dir/pipe").c_str(), 0600), 0);
  // Fixed times let the nanosecond value be checked exactly below.
  const struct timespec times[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tree_.Path("m/ds/dir/disk.vmdk").c_str(), times, 0), 0);

  struct Case {
    std::u16string relative;
    std::uint32_t kind;
    std::u16string name;
    std::u16string nativePath;
    std::u16string parentPath;  // empty: the top
  };
  // Native paths are reported under /vmfs/volumes, never under the host folder.
  const Case cases[] = {
      {u"ds", Host::kKindDatastore, u"ds", u"/vmfs/volumes/ds", u""},
      {u"ds/dir", Host::kKindFolder, u"dir", u"/vmfs/volumes/ds/dir", Path(u"ds")},
      {u"ds/dir/disk.vmdk", Host::kKindFile, u"disk.vmdk", u"/vmfs/volumes/ds/dir/disk.vmdk",
       Path(u"ds/dir")},
      {u"ds/dir/pipe", Host::kKindOther, u"pipe", u"/vmfs/volumes/ds/dir/pipe", Path(u"ds/dir")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.relative));
    auto object = Open(c.relative);
    ASSERT_TRUE(object);
    EXPECT_EQ(KindOf(*object), c.kind);
    EXPECT_EQ(NameOf(*object), c.name);
    std::u16string nativePath;
    ASSERT_FALSE(object->GetNativePath(nativePath));
    EXPECT_EQ(nativePath, c.nativePath);
    std::shared_ptr<VfsObject> parent;
    ASSERT_FALSE(object->GetParent(parent));
    ASSERT_TRUE(parent);
    if (c.parentPath.empty()) {
      EXPECT_EQ(KindOf(*parent), Host::kKindTop);
    } else {
      EXPECT_EQ(PathOf(*parent), c.parentPath);
      // Only "ds/dir" has the datastore as parent; deeper objects have a folder.
      const bool belowDatastore = c.relative == u"ds/dir";
      EXPECT_EQ(KindOf(*parent), belowDatastore ? Host::kKindDatastore : Host::kKindFolder);
    }
    VfsPropertyMap properties;
    ASSERT_FALSE(object->GetProperties(properties));
    ASSERT_TRUE(std::get_if<1>(&properties.at("Size")));
    ASSERT_TRUE(std::get_if<3>(&properties.at("ModificationTime")));
    EXPECT_EQ(properties.count("volume_label"), c.kind == Host::kKindDatastore ? 1u : 0u);
  }

  VfsPropertyMap file;
  ASSERT_FALSE(Open(u"ds/dir/disk.vmdk")->GetProperties(file));
  EXPECT_EQ(std::get<1>(file.at("Size")), 1234u);
  // 1600000000 s and 123456789 ns give 1600000000 × 10^9 + 123456789 nanoseconds.
  EXPECT_EQ(std::get<3>(file.at("ModificationTime")).value, 1600000000123456789);
  VfsPropertyMap folder;
  ASSERT_FALSE(Open(u"ds/dir")->GetProperties(folder));
  // A folder reports a Size of zero.
  EXPECT_EQ(std::get<1>(folder.at("Size")), 0u);
  VfsPropertyMap datastore;
  ASSERT_FALSE(Open(u"ds")->GetProperties(datastore));
  EXPECT_EQ(std::get<0>(datastore.at("volume_label")), u"ds");

  std::unique_ptr<VfsEnumerator> enumerator;
  EXPECT_EQ(Open(u"ds/dir/disk.vmdk")->Enumerate(enumerator).Code(), Host::kVfsNotAFolderCode);
}

TEST_F(HostLocalVfs, ATimeBeyondTheRangeOfNanosecondsSaturates) {
  tree_.File("m/ds/far");
  const struct timespec times[2] = {{9999999999, 0}, {9999999999, 0}};  // year 2286
  if (::utimensat(AT_FDCWD, tree_.Path("m/ds/far").c_str(), times, 0) != 0) {
    GTEST_SKIP() << "the file system keeps no such time";
  }
  struct stat status;
  ASSERT_EQ(::stat(tree_.Path("m/ds/far").c_str(), &status), 0);
  if (status.st_mtim.tv_sec != 9999999999) GTEST_SKIP() << "the file system keeps no such time";
  VfsPropertyMap properties;
  ASSERT_FALSE(Open(u"ds/far")->GetProperties(properties));
  // 9999999999 s times 10^9 is about 10^19, past INT64_MAX (about 9.22 × 10^18), so the value is
  // clamped to INT64_MAX.
  EXPECT_EQ(std::get<3>(properties.at("ModificationTime")).value, INT64_MAX);
}

TEST_F(HostLocalVfs, TheTopAndTheMachinesOwnPathOpenAsTheTop) {
  // Both spellings lead to the same top object.
  for (const std::u16string& path : {std::u16string(Host::kVfsTopPath), Path(u"")}) {
    SCOPED_TRACE(Narrow(path));
    auto top = OpenPath(path);
    ASSERT_TRUE(top);
    EXPECT_EQ(KindOf(*top), Host::kKindTop);
    EXPECT_EQ(NameOf(*top), u"vmfile");
    EXPECT_EQ(PathOf(*top), u"zvfs:/vmfile");
    std::u16string nativePath;
    ASSERT_FALSE(top->GetNativePath(nativePath));
    EXPECT_EQ(nativePath, u"/vmfs/volumes");
    // The parent starts non-null so the test shows GetParent clears it for the top.
    std::shared_ptr<VfsObject> parent = top;
    ASSERT_FALSE(top->GetParent(parent));
    EXPECT_FALSE(parent);
    // A stale entry shows GetProperties empties the map rather than only adding to it.
    VfsPropertyMap properties{{"stale", true}};
    ASSERT_FALSE(top->GetProperties(properties));
    EXPECT_TRUE(properties.empty());
  }
}

// --- Listings -----------------------------------------------------------------

TEST_F(HostLocalVfs, ChildrenComeInByteOrderOfTheirNames) {
  for (const char* name : {"b", "a", "B", "\xff", "caf\xc3\xa9", "a b", "_", "Z"}) {
    tree_.File(std::string("m/ds/") + name);
  }
  tree_.Dir("m/ds/dir");
  std::vector<std::u16string> names;
  for (const auto& child : Children(*Open(u"ds"))) names.push_back(NameOf(*child));
  // Sorted by bytes on disk: "B" (0x42) and "Z" before "_" and lower case, "a" before "a b",
  // folders mixed in with files, and the byte 0xFF last, shown as U+F7FF.
  const std::vector<std::u16string> expected = {u"B", u"Z",   u"_",          u"a",  u"a b",
                                                u"b", u"caf\u00e9", u"dir", u"\uF7FF"};
  EXPECT_EQ(names, expected);
}

TEST_F(HostLocalVfs, CurrentPeeksAtTheFirstChildAndChildrenAreMadeWhenReached) {
  tree_.File("m/ds/a");
  tree_.File("m/ds/b");
  tree_.File("m/ds/c");
  std::unique_ptr<VfsEnumerator> enumerator;
  ASSERT_FALSE(Open(u"ds")->Enumerate(enumerator));
  // Before the first MoveNext, Current already gives the first child.
  auto peeked = enumerator->Current();
  ASSERT_TRUE(peeked);
  EXPECT_EQ(NameOf(*peeked), u"a");
  // "b" goes after the names were read: it is looked at only when reached.
  ASSERT_EQ(::unlink(tree_.Path("m/ds/b").c_str()), 0);
  ASSERT_TRUE(enumerator->MoveNext());
  // The first MoveNext lands on the peeked child and returns the very same object.
  EXPECT_EQ(enumerator->Current(), peeked);
  ASSERT_TRUE(enumerator->MoveNext());
  // A vanished name still takes a step, with no current object.
  EXPECT_FALSE(enumerator->Current());  // vanished
  ASSERT_TRUE(enumerator->MoveNext());
  EXPECT_EQ(NameOf(*enumerator->Current()), u"c");
  // Past the last child MoveNext returns false, and keeps doing so.
  EXPECT_FALSE(enumerator->MoveNext());
  EXPECT_FALSE(enumerator->Current());
  EXPECT_FALSE(enumerator->MoveNext());
}

TEST_F(HostLocalVfs, AnEmptyFolderHasNoCurrentChild) {
  std::unique_ptr<VfsEnumerator> enumerator;
  ASSERT_FALSE(Open(u"ds")->Enumerate(enumerator));
  EXPECT_FALSE(enumerator->Current());
  EXPECT_FALSE(enumerator->MoveNext());
}

TEST_F(HostLocalVfs, AFolderWhoseEntriesCannotBeReadFailsItsListing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  tree_.Dir("m/ds/closed");
  tree_.File("m/ds/closed/f");
  auto closed = Open(u"ds/closed");
  ASSERT_TRUE(closed);
  for (mode_t mode : {mode_t{0300}, mode_t{0600}}) {  // unreadable, then not searchable
    ASSERT_EQ(::chmod(tree_.Path("m/ds/closed").c_str(), mode), 0);
    std::unique_ptr<VfsEnumerator> enumerator;
    const Common::Error error = closed->Enumerate(enumerator);
    // Both missing rights make Enumerate fail with an I/O error carrying the system's text but not
    // the host path.
    EXPECT_EQ(error.Code(), Host::kVfsIoErrorCode) << mode;
    EXPECT_NE(Narrow(error.Message()).find("Permission denied"), std::string::npos);
    ExpectNoHostFolder(error);
  }
  // Gives the owner full access to the folder again.
  ASSERT_EQ(::chmod(tree_.Path("m/ds/closed").c_str(), 0700), 0);
}

TEST(HostLocalVfsTop, ListsTheDatastoresOfEveryMachineInGuidOrderThenByName) {
  TempTree tree;
  tree.Dir("one");
  tree.Dir("one/z-ds");
  tree.Dir("one/a-ds");
  // Files and links in a machine folder are not datastores and are left out.
  tree.File("one/not-a-datastore");
  tree.Link(tree.Path("one/a-ds"), "one/linked-ds");
  tree.Dir("two");
  tree.Dir("two/m-ds");
  Host::LocalVfs vfs;
  // Added in reverse order: the listing follows the GUIDs.
  ASSERT_FALSE(vfs.AddMachine(kOther, tree.Path("two")));
  ASSERT_FALSE(vfs.AddMachine(kMachine, tree.Path("one")));
  auto fs = OpenFileSystem(vfs);
  std::shared_ptr<VfsObject> top;
  ASSERT_FALSE(fs->Open(Host::kVfsTopPath, top));
  std::vector<std::u16string> paths;
  for (const auto& datastore : Children(*top)) {
    EXPECT_EQ(KindOf(*datastore), Host::kKindDatastore);
    std::shared_ptr<VfsObject> parent;
    ASSERT_FALSE(datastore->GetParent(parent));
    EXPECT_EQ(KindOf(*parent), Host::kKindTop);
    paths.push_back(PathOf(*datastore));
  }
  // kMachine's GUID sorts before kOther's; names order the datastores within a machine.
  const std::vector<std::u16string> expected = {Host::LocalVfsPath(kMachine, u"a-ds"),
                                                Host::LocalVfsPath(kMachine, u"z-ds"),
                                                Host::LocalVfsPath(kOther, u"m-ds")};
  EXPECT_EQ(paths, expected);
}

TEST(HostLocalVfsTop, AMachineAddedAgainServesItsNewFolder) {
  TempTree tree;
  tree.Dir("old");
  tree.Dir("old/old-ds");
  tree.Dir("new");
  tree.Dir("new/new-ds");
  Host::LocalVfs vfs;
  ASSERT_FALSE(vfs.AddMachine(kMachine, tree.Path("old")));
  // Adding the same GUID again replaces the folder, so the old datastore is no longer listed.
  ASSERT_FALSE(vfs.AddMachine(kMachine, tree.Path("new")));
  auto fs = OpenFileSystem(vfs);
  std::shared_ptr<VfsObject> top;
  ASSERT_FALSE(fs->Open(Host::kVfsTopPath, top));
  const auto datastores = Children(*top);
  ASSERT_EQ(datastores.size(), 1u);
  EXPECT_EQ(NameOf(*datastores[0]), u"new-ds");
}

TEST(HostLocalVfsSetup, AMachineFolderMustBeAReadableFolder) {
  TempTree tree;
  tree.File("file");
  Host::LocalVfs vfs;
  for (const std::string& folder :
       {tree.Path("missing"), tree.Path("file"), std::string("a\0b", 3)}) {
    // A missing path, a file and a path with a zero byte all fail with an I/O error that names the
    // machine but not the folder.
    const Common::Error error = vfs.AddMachine(kMachine, folder);
    EXPECT_EQ(error.Code(), Host::kVfsIoErrorCode);
    EXPECT_EQ(Messages(error).find(tree.Root()), std::string::npos) << Messages(error);
    EXPECT_NE(Messages(error).find(kMachineText), std::string::npos) << Messages(error);
  }
}

// --- Instances, credentials and errors -------------------------------------------

TEST_F(HostLocalVfs, AcceptsTheTopAndPathsOfConfiguredMachines) {
  std::shared_ptr<VfsInstance> instance;
  ASSERT_FALSE(vfs_.CreateInstance(std::make_shared<FixedCredentials>(u"", u""), instance));
  EXPECT_EQ(vfs_.GetVfsKind(), 0u);
  struct Case {
    std::u16string path;
    bool accepted;
  };
  // The top and any path of a configured machine are accepted, even one Open will refuse; other
  // machines, other schemes, bare native paths, empty and huge text are declined.
  const Case cases[] = {
      {u"zvfs:/vmfile", true},
      {Path(u""), true},
      {Path(u"ds/any/thing"), true},
      {Path(u"ds/../escape"), true},  // its machine serves it, and refuses it on Open
      {Host::LocalVfsPath(kOther, u"ds"), false},
      {u"zvfs:/vmfile?file://not-a-guid/ds", false},
      {u"file:///etc/passwd", false},
      {u"/vmfs/volumes/ds", false},
      {u"", false},
      {u"zvfs:/vmfile?" + std::u16string(1 << 20, u'x'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(instance->AcceptsPath(c.path), c.accepted) << Narrow(c.path);
  }
}

TEST_F(HostLocalVfs, CredentialsOfAMachineAreCheckedOnEveryPathBelowIt) {
  const std::u16string password = u"s3cr3t-Pa55";
  // Once required, credentials are checked on Open of every path of the machine, its own path
  // included.
  vfs_.RequireCredentials(kMachine, u"root", password);
  tree_.File("m/ds/f");
  struct Case {
    const char* what;
    std::u16string user;
    std::u16string password;
    bool granted;
    const char* mentions;
  };
  // A prefix of the password is refused, so the whole value is compared; messages name the offered
  // user but never either password.
  const Case cases[] = {
      {"right", u"root", password, true, ""},
      {"wrong password", u"root", u"s3cr3t-Pa56", false, "'root'"},
      {"password prefix", u"root", u"s3cr3t", false, "'root'"},
      {"wrong user", u"admin", password, false, "'admin'"},
      {"missing", u"", u"", false, "requires a user name and a password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opening the file system checks nothing; the check falls on each Open.
    auto fs = OpenFileSystem(vfs_, c.user, c.password);  // succeeds either way
    ASSERT_TRUE(fs);
    for (const char16_t* relative : {u"ds", u"ds/f", u""}) {
      std::shared_ptr<VfsObject> object;
      const Common::Error error = fs->Open(Path(relative), object);
      if (c.granted) {
        EXPECT_FALSE(error) << Messages(error);
        continue;
      }
      EXPECT_EQ(error.Code(), Host::kVfsAccessDeniedCode);
      const std::string messages = Messages(error);
      EXPECT_NE(messages.find(kMachineText), std::string::npos) << messages;
      EXPECT_NE(messages.find(c.mentions), std::string::npos) << messages;
      EXPECT_EQ(messages.find(Narrow(password)), std::string::npos) << messages;
      if (!c.password.empty()) {
        EXPECT_EQ(messages.find(Narrow(c.password)), std::string::npos) << messages;
      }
    }
  }
}

TEST(HostLocalVfsCredentials, TheTopListsALockedDatastoreWhoseListingReadsAsNotReady) {
  TempTree tree;
  tree.Dir("locked");
  tree.Dir("locked/ds");
  tree.File("locked/ds/f");
  tree.Dir("open");
  tree.Dir("open/ds");
  tree.File("open/ds/f");
  Host::LocalVfs vfs;
  ASSERT_FALSE(vfs.AddMachine(kMachine, tree.Path("locked")));
  ASSERT_FALSE(vfs.AddMachine(kOther, tree.Path("open")));
  vfs.RequireCredentials(kMachine, u"root", u"pw-123456");
  // Wrong credentials still let the top open and list both machines' datastores.
  auto fs = OpenFileSystem(vfs, u"guest", u"guess");
  std::shared_ptr<VfsObject> top;
  ASSERT_FALSE(fs->Open(Host::kVfsTopPath, top));
  const auto datastores = Children(*top);
  ASSERT_EQ(datastores.size(), 2u);
  std::unique_ptr<VfsEnumerator> enumerator;
  // Listing the locked datastore is refused as access denied, with a not-ready error inside it and
  // no password in the text.
  const Common::Error error = datastores[0]->Enumerate(enumerator);
  EXPECT_EQ(error.Code(), Host::kVfsAccessDeniedCode);
  EXPECT_TRUE(error.Contains(Host::kVfsNotReadyCode));
  EXPECT_EQ(Messages(error).find("pw-123456"), std::string::npos);
  EXPECT_EQ(Children(*datastores[1]).size(), 1u);  // the other machine is not locked
}

TEST_F(HostLocalVfs, DecorateErrorSaysWhatCouldNotBeAccessedAndKeepsTheCode) {
  const Common::Error original = OpenFails(Path(u"ds/missing"));
  // The location's file and line become the decorated error's own.
  const Common::ErrorLocation origin{42, "here/file", "DecorateError", 224};
  const Common::Error decorated = fs_->DecorateError(origin, original, u"file://X/ds/missing");
  EXPECT_EQ(decorated.Code(), original.Code());
  // The message names only the given path; the original error stays reachable as the cause.
  EXPECT_EQ(Narrow(decorated.Message()), "Cannot access 'file://X/ds/missing'.");
  EXPECT_EQ(decorated.Cause().Frame(), original.Frame());
  EXPECT_EQ(decorated.Line(), 224u);
  EXPECT_STREQ(decorated.File(), "here/file");
  // An empty error decorates to an empty error.
  EXPECT_FALSE(fs_->DecorateError(origin, Common::Error(), u"x"));
}

TEST_F(HostLocalVfs, ManyThreadsOpenAndListAtOnce) {
  for (const char* name : {"a", "b", "c", "d"}) tree_.File(std::string("m/ds/") + name);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 50; ++i) {
        std::shared_ptr<VfsObject> datastore;
        ASSERT_FALSE(fs_->Open(Path(u"ds"), datastore));
        std::size_t count = 0;
        std::unique_ptr<VfsEnumerator> enumerator;
        ASSERT_FALSE(datastore->Enumerate(enumerator));
        while (enumerator->MoveNext()) count += enumerator->Current() ? 1 : 0;
        EXPECT_EQ(count, 4u);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
