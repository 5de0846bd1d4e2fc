#pragma once
// The errors the file item provider framework raises itself, beside those
// whose codes the classes name (0x14B0015, 0x1C30005, 0x92001E), and the
// conversion of standard exceptions at the host-facing boundary.

#include <cstdint>
#include <exception>

#include "common/error.h"
#include "common/error_location.h"

namespace GctFileItemProvider {

/// "A page of this listing is still being delivered.": a Subscribe that
/// arrived while the previous page's work was running.
inline constexpr std::uint32_t kPageStillDeliveredCode = 0x1C30007;
/// "The virtual file system answered without the object it was asked for.":
/// a host operation reported success but left its out-argument empty.
inline constexpr std::uint32_t kVfsObjectMissingCode = 0x1C30008;
/// Standard exceptions met at the boundary (as the host's own services word them).
inline constexpr std::uint32_t kOutOfMemoryCode = 0x40006;
inline constexpr std::uint32_t kStandardExceptionCode = 0x14B0001;

/// The catalogue text of `id`, or an empty text once no catalogue is current
/// (after the module's unload), so that an error can still be raised.
const char16_t* CatalogueText(std::uint32_t id);

Common::Error MakeVfsObjectMissingError(const Common::ErrorLocation& where);

/// The error to report for a standard exception that reached a host-facing
/// entry point: std::bad_alloc becomes 0x40006 "Not enough memory to
/// complete the operation." caused by 0x14B0001 with its what() text; any
/// other std::exception becomes 0x14B0001 with its what() text.
Common::Error ErrorFromException(const std::exception& exception,
                                 const Common::ErrorLocation& where);

}  // namespace GctFileItemProvider
