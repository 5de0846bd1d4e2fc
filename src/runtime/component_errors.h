#pragma once
// Errors for components that the host's component registry does not deliver.

#include <cstdint>

#include "common/error.h"

namespace Common {

inline constexpr std::uint32_t kComponentNotFoundCode = 0x00AC0002;
inline constexpr std::uint32_t kComponentBadCastCode = 0x017E0019;

/// "'<name>' cannot be found." for a known component, otherwise
/// "Cannot find a component with ID '<id>'.".
Error MakeNotFoundError(std::uint32_t componentId);

/// "Invalid cast of component '<name>' to interface '<type>'." for a known
/// component, otherwise "... component with ID '<id>' ...".
Error MakeBadCastError(std::uint32_t componentId, const char* interfaceTypeName);

/// The name of a well-known component, or null.
const char* KnownComponentName(std::uint32_t componentId);

}  // namespace Common
