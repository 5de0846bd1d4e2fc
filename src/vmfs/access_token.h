#pragma once
// Reading the access token of a request from its options unit.

#include <optional>

#include "access_management/credentials.h"
#include "por/unit.h"

namespace Vmfs {

/// The "AccessToken" string property of `options`. No token when `options`
/// is not a composite or has no such property. A property of another kind
/// is a Common::Error (0xfa000a) that names the property and the kinds,
/// never the value.
std::optional<AccessManagement::AccessToken> GetAccessToken(const Por::View::Unit& options);

}  // namespace Vmfs
