#include "item_provider/vfs_registry_helper.h"

#include <utility>

#include "item_provider/credentials_provider_impl.h"
#include "item_provider/provider_errors.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("file_manager/addons_helper/impl/vfs_registry_helper", 0x5BE0CD19137E2179ull);

namespace FileManagement {
namespace Addon {
namespace {

/// An instance of `vfs` made with its own copy of `credentials`; null when
/// the file system refuses to make one.
std::shared_ptr<VfsInstance> CreateInstance(Vfs& vfs, const Credentials& credentials) {
  std::shared_ptr<VfsInstance> instance;
  if (vfs.CreateInstance(std::make_shared<CredentialsProviderImpl>(credentials), instance)) {
    return nullptr;
  }
  return instance;
}

}  // namespace

void VfsRegistryHelper::RegisterVfs(std::shared_ptr<Vfs> vfs) {
  if (!vfs) return;
  switch (vfs->GetVfsKind()) {
    case 2:
      kindTwo_.push_back(std::move(vfs));
      break;
    case 1:
      kindOne_.push_back(std::move(vfs));
      break;
    default:
      general_.push_back(std::move(vfs));
      break;
  }
}

std::shared_ptr<VfsInstance> VfsRegistryHelper::GetVfs(const std::u16string& path,
                                                       const Credentials& credentials) const {
  for (const auto* list : {&general_, &kindOne_, &kindTwo_}) {
    for (const std::shared_ptr<Vfs>& vfs : *list) {
      std::shared_ptr<VfsInstance> instance = CreateInstance(*vfs, credentials);
      if (instance && instance->AcceptsPath(path)) return instance;
    }
  }
  // The first kind-2 file system serves whatever no one accepted.
  if (!kindTwo_.empty()) {
    if (std::shared_ptr<VfsInstance> instance = CreateInstance(*kindTwo_.front(), credentials)) {
      return instance;
    }
  }
  throw Common::Error(kNoVfsForPathCode,
                      Common::FormatMessage(Msg::kFileSchemeRemoteHost, {path}),
                      VMFS_AT_FN("GetVfs", 121));
}

std::shared_ptr<VfsFileSystem> VfsRegistryHelper::OpenVfs(const std::u16string& path,
                                                         const Credentials& credentials) const {
  std::shared_ptr<VfsInstance> instance = GetVfs(path, credentials);
  std::shared_ptr<VfsFileSystem> fileSystem;
  // A file system that cannot be opened (credentials refused, for one) ends
  // the request with its own error rather than leaving it without one.
  if (Common::Error error = instance->OpenFileSystem(fileSystem)) throw error;
  if (!fileSystem) throw GctFileItemProvider::MakeVfsObjectMissingError(VMFS_HERE);
  return fileSystem;
}

}  // namespace Addon
}  // namespace FileManagement
