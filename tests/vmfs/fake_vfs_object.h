/*
 * Gives tests a VfsObject whose answers are plain public fields. Each getter passes its field
 * through the private Answer helper: if the matching error field is set, that error is returned;
 * otherwise the field is copied into the caller's out-parameter. MakeObject builds one with a
 * kind, a native path and an optional path, and leaves every error empty so that each getter
 * succeeds. Properties always come back empty, and enumeration always fails.
 */
#pragma once
// A VFS object whose answers a test sets field by field; each operation can
// be made to fail with a given error.

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "file_management/vfs_object.h"

namespace VmfsTest {

class FakeVfsObject : public FileManagement::Addon::VfsObject {
 public:
  std::u16string path;
  std::u16string name;
  std::u16string nativePath;
  std::uint32_t kind = 0;
  // Left null, GetParent succeeds and hands back a null pointer, which the strategy tests treat as
  // an object with no parent.
  std::shared_ptr<VfsObject> parent;

  Common::Error pathError;
  Common::Error nativePathError;
  Common::Error kindError;
  Common::Error parentError;

  Common::Error GetPath(std::u16string& out) override { return Answer(pathError, path, out); }
  Common::Error GetName(std::u16string& out) override { return Answer(Common::Error(), name, out); }
  Common::Error GetNativePath(std::u16string& out) override {
    return Answer(nativePathError, nativePath, out);
  }
  Common::Error GetKind(std::uint32_t& out) override { return Answer(kindError, kind, out); }
  Common::Error GetProperties(FileManagement::Addon::VfsPropertyMap& map) override {
    map.clear();
    return Common::Error();
  }
  Common::Error Enumerate(std::unique_ptr<FileManagement::Addon::VfsEnumerator>&) override {
    return Common::Error(0x4000B, "not a folder", Common::ErrorLocation{});
  }
  Common::Error GetParent(std::shared_ptr<VfsObject>& out) override {
    return Answer(parentError, parent, out);
  }

 private:
  // Relies on a set Common::Error converting to true. On failure, out keeps whatever the caller
  // had in it.
  template <class T>
  static Common::Error Answer(const Common::Error& error, const T& value, T& out) {
    if (error) return error;
    out = value;
    return Common::Error();
  }
};

inline std::shared_ptr<FakeVfsObject> MakeObject(std::uint32_t kind, std::u16string nativePath,
                                                 std::u16string path = u"") {
  auto object = std::make_shared<FakeVfsObject>();
  object->kind = kind;
  object->nativePath = std::move(nativePath);
  object->path = std::move(path);
  return object;
}

}  // namespace VmfsTest
