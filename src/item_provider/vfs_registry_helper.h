#pragma once
// FileManagement::Addon::VfsRegistryHelper: the provider's registry of the
// host's virtual file systems, and the choice of the one that serves a path.
//
// The host fills the registry while the provider is being created, before
// any request; afterwards it is only read, from any thread, without a lock.

#include <memory>
#include <string>
#include <vector>

#include "file_management/credentials_provider.h"
#include "file_management/vfs.h"
#include "file_management/vfs_registry.h"

namespace FileManagement {
namespace Addon {

class VfsRegistryHelper : public VfsRegistry {
 public:
  /// Error code of GetVfs when no file system serves a path.
  static constexpr std::uint32_t kNoVfsForPathCode = 0x92001E;

  /// Kind 2 joins the second special list, kind 1 the first, any other kind
  /// the general list; each keeps registration order.
  void RegisterVfs(std::shared_ptr<Vfs> vfs) override;

  /// The instance, made with `credentials`, of the first file system (general
  /// list, then kind 1, then kind 2) that accepts `path`; failing that, an
  /// instance of the first kind-2 file system. Throws 0x92001E naming the
  /// path when there is none.
  std::shared_ptr<VfsInstance> GetVfs(const std::u16string& path,
                                      const Credentials& credentials) const;
  /// GetVfs, then its file system. A failure to open it is thrown.
  std::shared_ptr<VfsFileSystem> OpenVfs(const std::u16string& path,
                                         const Credentials& credentials) const;

 private:
  std::vector<std::shared_ptr<Vfs>> general_;
  std::vector<std::shared_ptr<Vfs>> kindOne_;
  std::vector<std::shared_ptr<Vfs>> kindTwo_;
};

}  // namespace Addon
}  // namespace FileManagement
