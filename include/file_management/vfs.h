#pragma once
// A virtual file system of the host, in three roles:
//   Vfs            what the host registers: a kind and a way to make
//                  instances for a set of credentials;
//   VfsInstance    one instance: says which paths it serves and opens its
//                  file system;
//   VfsFileSystem  opens objects by path and words errors for the user.
//
// All three are shared (std::shared_ptr) and may be used from any thread;
// the host's implementations are thread-safe. Operations that return
// Common::Error write their out-argument only on success.

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/error_location.h"
#include "common/non_copyable.h"
#include "file_management/credentials_provider.h"
#include "file_management/vfs_object.h"

namespace FileManagement {
namespace Addon {

class VfsFileSystem : private Common::NonCopyable {
 public:
  virtual ~VfsFileSystem() = default;

  /// The object at `path` (a full VFS path as VfsObject::GetPath gives it).
  virtual Common::Error Open(const std::u16string& path, std::shared_ptr<VfsObject>& object) = 0;
  /// The error to show instead of `error` for a request about `displayText`
  /// (for example, a datastore path); `origin` is where the caller met it.
  /// Never throws; at worst it answers `error`.
  virtual Common::Error DecorateError(const Common::ErrorLocation& origin,
                                      const Common::Error& error,
                                      const std::u16string& displayText) = 0;
};

class VfsInstance : private Common::NonCopyable {
 public:
  virtual ~VfsInstance() = default;

  /// The file system of this instance; checks the instance's credentials.
  virtual Common::Error OpenFileSystem(std::shared_ptr<VfsFileSystem>& fileSystem) = 0;
  /// True when this instance serves `path`.
  virtual bool AcceptsPath(const std::u16string& path) = 0;
};

class Vfs : private Common::NonCopyable {
 public:
  virtual ~Vfs() = default;

  /// 1 and 2 are the special kinds registries treat in their own lists;
  /// every other kind is a general file system.
  virtual std::uint32_t GetVfsKind() = 0;
  /// A new instance that opens paths with `credentials` (never null).
  virtual Common::Error CreateInstance(std::shared_ptr<CredentialsProvider> credentials,
                                       std::shared_ptr<VfsInstance>& instance) = 0;
};

}  // namespace Addon
}  // namespace FileManagement
