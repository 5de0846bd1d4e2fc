#pragma once
// The error a cancelled request completes with: code 0xF90002,
// "ASYNC: The operation has been canceled.", raised where the cancellation
// was noticed.

#include "async/cancellation.h"
#include "common/error.h"
#include "runtime/catalogue.h"

namespace Async {

inline Common::Error MakeCancellationError(const Common::ErrorLocation& where) {
  // After module unload no catalogue is current; the code alone still says it.
  const char16_t* text = Common::Message(Msg::kAsyncOperationCanceled);
  return text ? Common::Error(kCanceledErrorCode, text, where)
              : Common::Error(kCanceledErrorCode, where);
}

}  // namespace Async
