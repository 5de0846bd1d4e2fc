#pragma once
// The objects of a virtual file system (VfsObject) and the enumerator of an
// object's children (VfsEnumerator). Both are the host's.
//
// Objects are shared (std::shared_ptr): a folder, its enumerator and the
// children it yields may be held in any order and released on any thread.
// One object or enumerator is used by one thread at a time; different
// objects of one file system may be used concurrently.
//
// Every operation that returns Common::Error writes its out-argument only on
// success; the callers throw a failure on.

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/non_copyable.h"
#include "file_management/vfs_property_map.h"

namespace FileManagement {
namespace Addon {

class VfsObject;

/// The children of a folder, in the file system's order.
///
/// An enumerator starts before the first child. MoveNext() steps to the next
/// child and answers whether there was one. Current() answers the child
/// stepped to; before the first MoveNext() it answers the child that the
/// first MoveNext() will step to, without stepping, so that a caller can ask
/// whether a folder has any child at all. Current() may answer null for an
/// entry that vanished; callers skip those.
class VfsEnumerator : private Common::NonCopyable {
 public:
  virtual ~VfsEnumerator() = default;
  virtual bool MoveNext() = 0;
  virtual std::shared_ptr<VfsObject> Current() = 0;
};

/// One object: the machine-level top, a datastore, a folder, a file, a link.
class VfsObject : private Common::NonCopyable {
 public:
  virtual ~VfsObject() = default;

  /// The object's full VFS path; opening it again yields this object.
  virtual Common::Error GetPath(std::u16string& path) = 0;
  /// The display name.
  virtual Common::Error GetName(std::u16string& name) = 0;
  /// The path in the file system's own terms ("/" for a volume root).
  virtual Common::Error GetNativePath(std::u16string& path) = 0;
  /// The file system's 32-bit kind code of the object.
  virtual Common::Error GetKind(std::uint32_t& kind) = 0;
  /// Fills `map` (cleared first) with the object's properties.
  virtual Common::Error GetProperties(VfsPropertyMap& map) = 0;
  /// The enumerator of the object's children.
  virtual Common::Error Enumerate(std::unique_ptr<VfsEnumerator>& enumerator) = 0;
  /// The parent object; null (with success) at the top of the tree.
  virtual Common::Error GetParent(std::shared_ptr<VfsObject>& parent) = 0;
};

}  // namespace Addon
}  // namespace FileManagement
