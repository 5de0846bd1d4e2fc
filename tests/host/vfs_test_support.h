/*
 * Helpers for the host's VFS tests, treating a false Common::Error as success. TempTree creates a
 * mkdtemp folder and deletes its whole contents depth-first when destroyed, and its Dir, File and
 * Link add entries by relative path. FixedCredentials gives CreateInstance the same user and
 * password every time. The short forms open a file system and read path, name, kind, children and
 * error chains; each records a gtest failure on error yet still returns a value, so one test can
 * go on to report further failures.
 */
#pragma once
// Shared by the tests of the host's virtual file systems: a temporary folder
// tree with raw-byte names, a fixed credentials provider and short forms of
// the VFS calls.

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/guid.h"
#include "file_management/credentials_provider.h"
#include "file_management/vfs.h"
#include "file_management/vfs_object.h"
#include "runtime/strings.h"

namespace VfsTesting {

using FileManagement::Addon::VfsEnumerator;
using FileManagement::Addon::VfsFileSystem;
using FileManagement::Addon::VfsInstance;
using FileManagement::Addon::VfsObject;

// Records a failure on text that does not parse but still returns whatever StringToGuid left in
// guid.
inline Common::Guid MakeGuid(const char* text) {
  Common::Guid guid;
  EXPECT_TRUE(Common::StringToGuid(text, guid)) << text;
  return guid;
}

inline std::string Narrow(const std::u16string& text) { return Common::ConvertToUtf8(text); }

/// A folder under /tmp, removed with everything in it at the end.
class TempTree {
 public:
  TempTree() {
    char folder[] = "/tmp/vmfs-vfs-XXXXXX";
    // ASSERT_* cannot stop a constructor, so a failure is only recorded.
    if (::mkdtemp(folder) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = folder;
  }
  // FTW_DEPTH visits contents before their folder so remove finds folders empty; FTW_PHYS removes
  // links without following them; 16 bounds open descriptors.
  ~TempTree() {
    ::nftw(root_.c_str(),
           [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); },
           16, FTW_DEPTH | FTW_PHYS);
  }
  // Copying is deleted so two objects never delete the same tree.
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& Root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  void Dir(const std::string& relative) const {
    ASSERT_EQ(::mkdir(Path(relative).c_str(), 0700), 0) << relative;
  }
  // O_EXCL makes an existing name fail the test instead of being overwritten; a short write fails
  // it too.
  void File(const std::string& relative, const std::string& contents = "") const {
    const int fd = ::open(Path(relative).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << relative;
    ASSERT_EQ(::write(fd, contents.data(), contents.size()),
              static_cast<ssize_t>(contents.size()));
    ::close(fd);
  }
  // The target is stored as given, so links may be relative or dangling.
  void Link(const std::string& target, const std::string& relative) const {
    ASSERT_EQ(::symlink(target.c_str(), Path(relative).c_str()), 0) << relative;
  }

 private:
  std::string root_;
};

class FixedCredentials final : public FileManagement::Addon::CredentialsProvider {
 public:
  FixedCredentials(std::u16string user, std::u16string password)
      : credentials_(std::move(user), std::move(password)) {}
  FileManagement::Addon::Credentials GetCredentials() const override { return credentials_; }

 private:
  FileManagement::Addon::Credentials credentials_;
};

// Returns null when CreateInstance yields no instance or OpenFileSystem none; every error is also
// recorded.
inline std::shared_ptr<VfsFileSystem> OpenFileSystem(FileManagement::Addon::Vfs& vfs,
                                                     std::u16string user = u"",
                                                     std::u16string password = u"") {
  std::shared_ptr<VfsInstance> instance;
  EXPECT_FALSE(vfs.CreateInstance(
      std::make_shared<FixedCredentials>(std::move(user), std::move(password)), instance));
  std::shared_ptr<VfsFileSystem> fileSystem;
  if (instance) {
    EXPECT_FALSE(instance->OpenFileSystem(fileSystem));
  }
  return fileSystem;
}

inline std::u16string PathOf(VfsObject& object) {
  std::u16string path;
  EXPECT_FALSE(object.GetPath(path));
  return path;
}

inline std::u16string NameOf(VfsObject& object) {
  std::u16string name;
  EXPECT_FALSE(object.GetName(name));
  return name;
}

inline std::uint32_t KindOf(VfsObject& object) {
  // If GetKind fails without writing, the preset value is returned unchanged.
  std::uint32_t kind = 0xFFFFFFFF;
  EXPECT_FALSE(object.GetKind(kind));
  return kind;
}

/// Every child, in the enumerator's order (nulls skipped).
inline std::vector<std::shared_ptr<VfsObject>> Children(VfsObject& folder) {
  std::vector<std::shared_ptr<VfsObject>> children;
  std::unique_ptr<VfsEnumerator> enumerator;
  // An error is recorded, and with no enumerator the list comes back empty.
  const Common::Error error = folder.Enumerate(enumerator);
  EXPECT_FALSE(error) << Narrow(error.Message());
  if (!enumerator) return children;
  while (enumerator->MoveNext()) {
    if (auto child = enumerator->Current()) children.push_back(std::move(child));
  }
  return children;
}

/// Every message of the chain, outermost first, one per line.
inline std::string Messages(const Common::Error& error) {
  std::string text;
  // Walks Cause() until a false error ends the chain.
  for (Common::Error e = error; e; e = e.Cause()) text += Narrow(e.Message()) + "\n";
  return text;
}

}  // namespace VfsTesting
