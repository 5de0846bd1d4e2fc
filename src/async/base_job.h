#pragma once
// Async::BaseJob: a job with a process-wide identifier.

#include <cstdint>

#include "async/job.h"

namespace Async {

/// Ids come from one process-wide counter: the first job made gets 1, each
/// later one the next number. Derived jobs supply Cancel().
class BaseJob : public Job {
 public:
  BaseJob();

  Description Describe() const override;
  std::uint64_t GetId() const override { return id_; }

 private:
  const std::uint64_t id_;
};

}  // namespace Async
