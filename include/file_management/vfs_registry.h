#pragma once
// FileManagement::Addon::VfsRegistry: where the host puts the virtual file
// systems an item provider may use, and VfsAccessor, the host component
// (id 422) that does so.
//
// A provider hands its registry to the accessor once, when it is created;
// the accessor registers every virtual file system the host has into it
// during that call and keeps no reference to the registry afterwards.
// Registration happens before the provider serves any request, on the
// thread that creates the provider.

#include <memory>

#include "common/non_copyable.h"
#include "file_management/vfs.h"

namespace FileManagement {
namespace Addon {

class VfsRegistry : private Common::NonCopyable {
 public:
  virtual ~VfsRegistry() = default;
  /// Adds `vfs`; a registry never removes one.
  virtual void RegisterVfs(std::shared_ptr<Vfs> vfs) = 0;
};

/// Cast key "PN14FileManagement5Addon11VfsAccessorE".
class VfsAccessor : private Common::NonCopyable {
 public:
  virtual ~VfsAccessor() = default;
  /// Registers the host's virtual file systems into `registry`.
  virtual void Register(VfsRegistry& registry) = 0;
};

}  // namespace Addon
}  // namespace FileManagement
