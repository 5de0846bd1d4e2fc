#pragma once
// Host-facing operations whose implementation is not available yet answer
// with this error: "The operation '{0}' is not available yet.", the
// operation's name also as the parameter "string".

#include <cstdint>

#include "common/error.h"

namespace Core {

inline constexpr std::uint32_t kNotAvailableYetCode = 0xC10002;

/// The error for `operation` (a static name), raised at `where`. Never
/// throws: without memory for the text it is a plain error with the code.
Common::Error MakeNotAvailableYetError(const char* operation,
                                       Common::ErrorLocation where) noexcept;

}  // namespace Core
