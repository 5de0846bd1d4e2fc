/*
 * Finds the guest OS user name and password kept for a machine in the current user's
 * access-management profile. The profile ID comes from the operational context. The profile is
 * opened through the first member of the profile access pair and searched through the second, with
 * the upper-cased machine ID as the resource key. Access-management failures are rethrown with
 * this file's location and the original error as cause, and a missing resource becomes a not-found
 * error.
 */
#include "vmfs/guest_os_credentials.h"

#include <memory>
#include <optional>
#include <string>

#include "access_management/credentials.h"
#include "addons/context_properties.h"
#include "addons/operational_context_accessor_impl.h"
#include "common/guid.h"
#include "core/operational_context.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("managers/gtob/providers/vmfs/vmfs_item_provider", 0x1B873593CC9E2D51ull);

namespace Vmfs {
namespace {

// An access-management failure, reported from where it was met (with the
// access management's own error as the cause).
[[noreturn]] void ThrowFrom(const Common::Error& error, const Common::ErrorLocation& where) {
  throw Common::Error(error.Code(), error.Message(), where, error);
}

Common::Guid GetProfileIdFromContext() {
  Core::OperationalContext* context = Core::OperationalContextAccessorImpl::Instance().GetContext();
  if (context == nullptr) {
    throw Common::Error(kUserContextMissedCode, Common::Message(Msg::kUserContextMissed),
                        VMFS_AT(47));
  }
  std::optional<Common::Guid> id =
      Core::GetGuidProperty(*context, Core::OperationalContext::kClientProfileId);
  // The effective profile is used only when the client profile property is absent.
  if (!id) id = Core::GetGuidProperty(*context, Core::OperationalContext::kEffectiveProfileId);
  if (!id) {
    throw Common::Error(kMalformedUserContextCode, Common::Message(Msg::kMalformedUserContext),
                        VMFS_AT(53));
  }
  return *id;
}

// Resource keys of kind 9 are GUID texts in upper case.
std::u16string UpperCase(std::u16string text) {
  for (char16_t& unit : text) {
    // Only ASCII a to z change, so "ab-12" becomes "AB-12".
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  }
  return text;
}

std::u16string Decimal(unsigned value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

FileManagement::Addon::Credentials GetGuestOsCredentials(const std::u16string& machineId,
                                                         const ProfileAccess& profileAccess) {
  const Common::Guid profileId = GetProfileIdFromContext();

  std::shared_ptr<const AccessManagement::Profile> profile;
  if (Common::Error error = profileAccess.first->OpenProfile(profileId, profile)) {
    ThrowFrom(error, VMFS_AT(62));
  }

  const unsigned kind = AccessManagement::kGuestOsCredentialsKind;
  const std::u16string key = UpperCase(machineId);
  AccessManagement::Credentials credentials;
  bool found = false;
  // A null profile after a successful open skips the search and leaves found false, so it ends in
  // the not-found error with an empty user name.
  if (profile) {
    if (Common::Error error =
            profileAccess.second->FindResource(*profile, kind, key, credentials, found)) {
      ThrowFrom(error, VMFS_AT(64));
    }
  }
  if (found) return {std::move(credentials.userName), std::move(credentials.password)};

  const std::u16string userName = profile ? profile->GetUserName() : std::u16string();
  // The parameters repeat the user name, the kind as a number and the key, followed by an empty
  // string; the message takes the kind as decimal text.
  throw Common::Error(
      AccessManagement::kResourceNotFoundCode,
      Common::FormatMessage(Msg::kGuestCredentialsNotFound, {userName, Decimal(kind), key}),
      Common::kAccessResourceErrorFamily,
      {userName, static_cast<std::uint64_t>(kind), key, std::u16string()}, VMFS_AT(66));
}

}  // namespace Vmfs
