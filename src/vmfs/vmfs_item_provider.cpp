#include "vmfs/vmfs_item_provider.h"

#include <optional>
#include <utility>

#include "access_management/credentials.h"
#include "common/guid.h"
#include "item_provider/idle_subscription.h"
#include "runtime/strings.h"
#include "vmfs/access_token.h"
#include "vmfs/vmfs_resolve_strategy.h"

namespace GctFileItemProvider {
namespace {

// The machine of a datastore path as an upper-case GUID text. A path
// without one (the machine-level top) gives the all-zero GUID, which no
// profile holds.
std::u16string MachineIdOf(const std::u16string& vfsPath) {
  const std::string host = Common::ConvertToUtf8(VmfsResolveStrategy::MachineOf(vfsPath));
  Common::Guid machine;
  Common::StringToGuid(host.c_str(), machine);
  return Common::Widen(Common::GuidToString(machine).c_str());
}

}  // namespace

VmfsItemProvider::VmfsItemProvider(
    Async::Service& asyncService, Por::Construction::UnitFactory& unitFactory,
    std::shared_ptr<ResolveStrategy> strategy,
    AccessManagement::CredentialsResolverManager& credentialsResolverManager,
    const Vmfs::ProfileAccess& profileAccess)
    : FileItemProvider(asyncService, unitFactory, std::move(strategy)),
      credentialsResolverManager(&credentialsResolverManager),
      profileVault(profileAccess.first),
      profileView(profileAccess.second) {}

VmfsItemProvider::~VmfsItemProvider() = default;

FileItemProvider::JobHandle VmfsItemProvider::GetChildrenWithSubscription(
    const Gtob::Gxt::ItemKey& parentKey, const Por::View::Unit* options,
    Gtob::Gxt::ItemConsumer& consumer,
    std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription>& subscription,
    Async::Completion& completion) {
  subscription = std::make_unique<Gtob::Gct::IdleSubscription>();
  return FileItemProvider::GetChildren(parentKey, options, consumer, completion);
}

FileManagement::Addon::Credentials VmfsItemProvider::GetAccessData(
    const std::u16string& vfsPath, const Por::View::Unit* options) {
  if (options == nullptr) return {};

  if (std::optional<AccessManagement::AccessToken> token = Vmfs::GetAccessToken(*options)) {
    AccessManagement::Credentials credentials;
    if (Common::Error error = credentialsResolverManager->Resolve(*token, credentials)) throw error;
    return {std::move(credentials.userName), std::move(credentials.password)};
  }

  try {
    return Vmfs::GetGuestOsCredentials(MachineIdOf(vfsPath), {profileVault, profileView});
  } catch (const Common::Error& error) {
    // No stored credentials, or no user to look them up for: the file
    // system is opened without credentials and decides itself.
    if (error.Contains(AccessManagement::kResourceNotFoundCode) ||
        error.Contains(Vmfs::kUserContextMissedCode)) {
      return {};
    }
    throw;
  }
}

}  // namespace GctFileItemProvider
