#pragma once
// The code of the error every cancelled request completes with.

#include <cstdint>

namespace Async {

/// "ASYNC: The operation has been canceled."
inline constexpr std::uint32_t kCanceledErrorCode = 0xF90002;

}  // namespace Async
