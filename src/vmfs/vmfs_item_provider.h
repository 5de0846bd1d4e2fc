#pragma once
// GctFileItemProvider::VmfsItemProvider: the file item provider of VMFS
// datastores. Beside the generic provider it supplies the credentials for
// opening a datastore path, from the request's access token or from the
// user's access profile, and lists children without paging.

#include <memory>
#include <string>

#include "access_management/credentials_resolver_manager.h"
#include "item_provider/file_item_provider.h"
#include "vmfs/guest_os_credentials.h"

namespace GctFileItemProvider {

class VmfsItemProvider : public FileItemProvider {
 public:
  /// The access-management objects are the host's; they must outlive the
  /// provider.
  VmfsItemProvider(Async::Service& asyncService, Por::Construction::UnitFactory& unitFactory,
                   std::shared_ptr<ResolveStrategy> strategy,
                   AccessManagement::CredentialsResolverManager& credentialsResolverManager,
                   const Vmfs::ProfileAccess& profileAccess);
  ~VmfsItemProvider() override;

  /// An idle subscription (VMFS listings report no changes) into
  /// `subscription`, then the whole listing as GetChildren delivers it.
  JobHandle GetChildrenWithSubscription(
      const Gtob::Gxt::ItemKey& parentKey, const Por::View::Unit* options,
      Gtob::Gxt::ItemConsumer& consumer,
      std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription>& subscription,
      Async::Completion& completion) override;

  /// No options: no credentials. With an "AccessToken" in the options: the
  /// credentials it resolves to (a refusal is thrown). Otherwise the guest
  /// credentials of the path's machine from the user's access profile, or
  /// none when the profile has none or the request has no user context.
  FileManagement::Addon::Credentials GetAccessData(const std::u16string& vfsPath,
                                                   const Por::View::Unit* options) override;

 private:
  AccessManagement::CredentialsResolverManager* credentialsResolverManager;
  AccessManagement::ProfileVault* profileVault;
  AccessManagement::ProfileView* profileView;
};

}  // namespace GctFileItemProvider
