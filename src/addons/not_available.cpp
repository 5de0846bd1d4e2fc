/*
 * Builds the error for host operations that cannot run yet: the catalogue message formatted with
 * the widened operation name, plus the raw name as a string parameter.
 */
#include "addons/not_available.h"

#include <string>

#include "runtime/catalogue.h"
#include "runtime/strings.h"

namespace Core {

Common::Error MakeNotAvailableYetError(const char* operation,
                                       Common::ErrorLocation where) noexcept {
  try {
    const std::u16string name = Common::Widen(operation);
    return Common::Error(kNotAvailableYetCode,
                         Common::FormatMessage(Msg::kOperationNotAvailableYet, {name}),
                         Common::kStringErrorFamily, {operation}, where);
  } catch (...) {
    // Any exception from widening or formatting lands here, and the code and location alone keep
    // the noexcept promise.
    return Common::Error(kNotAvailableYetCode, where);
  }
}

}  // namespace Core
