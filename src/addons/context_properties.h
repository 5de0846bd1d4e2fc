#pragma once
// Reading typed values from the properties of an operational context.

#include <optional>
#include <string>

#include "common/guid.h"

namespace Core {

class OperationalContext;

/// The GUID stored as text under `key`: no value when the key is absent,
/// its value is null or it does not read as a GUID.
std::optional<Common::Guid> GetGuidProperty(const OperationalContext& context,
                                            const std::string& key);

}  // namespace Core
