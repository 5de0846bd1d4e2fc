/*
 * Reads the "AccessToken" string property from a request's options unit. It returns no token when
 * the options are not a composite or lack the property, and throws a kind-mismatch error when the
 * property holds anything but a string.
 */
#include "vmfs/access_token.h"

#include "por/errors.h"
#include "por/property_utils.h"
#include "por/value_getter.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("managers/gtob/providers/vmfs/access_token", 0x2545F4914F6CDD1Dull);

namespace Vmfs {

std::optional<AccessManagement::AccessToken> GetAccessToken(const Por::View::Unit& options) {
  static const Por::Name kAccessToken("AccessToken");
  if (Por::Util::GetValueTypeIndex(options) != Por::kCompositeType) return std::nullopt;
  const Por::View::Unit* value = Por::Util::FindPropertyUnit(options, kAccessToken);
  if (value == nullptr) return std::nullopt;

  const std::uint32_t kind = Por::Util::GetValueTypeIndex(*value);
  if (kind != Por::kStringType) {
    // Kinds only: whatever the property holds may be a secret.
    const Common::Error mismatch = Por::Util::Detail::MakePropertyTypeMismatchError(
        kAccessToken, Por::kStringType, kind);
    // Only the mismatch error's code and message are carried over, with this file as the location.
    throw Common::Error(mismatch.Code(), mismatch.Message(), VMFS_HERE);
  }
  return AccessManagement::AccessToken{Por::Util::GetValue<std::u16string>(*value)};
}

}  // namespace Vmfs
