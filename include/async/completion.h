#pragma once
// Async::Completion: receives the outcome of a request.

#include "common/error.h"
#include "common/non_copyable.h"

namespace Async {

/// The caller's object; it must stay alive until Complete() has been called,
/// which happens exactly once per request, on whatever thread finished it
/// (possibly the calling thread, before the request start returns).
class Completion : private Common::NonCopyable {
 public:
  virtual ~Completion() = default;

  /// `error` is success, the request's failure or the cancellation error.
  virtual void Complete(const Common::Error& error) = 0;
};

}  // namespace Async
