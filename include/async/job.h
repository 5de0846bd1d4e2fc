#pragma once
// Async::Job: the handle of a running request.

#include <cstdint>

#include "async/descriptive_entity.h"

namespace Async {

/// Handed out as std::shared_ptr<Job>; a null handle means the request was
/// already completed through its callback. Cancel() may be called from any
/// thread, any number of times; the request's completion callback is still
/// called exactly once.
class Job : public DescriptiveEntity {
 public:
  virtual std::uint64_t GetId() const = 0;
  virtual void Cancel() = 0;
};

}  // namespace Async
