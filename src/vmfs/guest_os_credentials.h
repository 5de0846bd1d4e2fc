#pragma once
// The guest-operating-system credentials of a virtual machine, kept as a
// resource (kind 9, keyed by the machine's GUID) in the access profile of
// the user the current request runs for.

#include <cstdint>
#include <string>
#include <utility>

#include "access_management/profile_vault.h"
#include "access_management/profile_view.h"
#include "file_management/credentials_provider.h"

namespace Vmfs {

/// The request has no user operational context.
inline constexpr std::uint32_t kUserContextMissedCode = 0xBD08B6;
/// The context names no access profile.
inline constexpr std::uint32_t kMalformedUserContextCode = 0xBD08B7;

/// The host's access management: where profiles are opened and read.
using ProfileAccess =
    std::pair<AccessManagement::ProfileVault*, AccessManagement::ProfileView*>;

/// The credentials of `machineId` (GUID text) in the access profile of the
/// current operational context ("ClientProfileID", else
/// "EffectiveProfileID"). Throws 0xBD08B6 without a context, 0xBD08B7 when
/// it names no profile, the access management's errors, and 0x40014 when
/// the profile holds no such resource.
FileManagement::Addon::Credentials GetGuestOsCredentials(const std::u16string& machineId,
                                                         const ProfileAccess& profileAccess);

}  // namespace Vmfs
