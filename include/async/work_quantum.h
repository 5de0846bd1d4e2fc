#pragma once
// Async::WorkQuantum: one step of a quantum work.

#include "common/error.h"
#include "common/non_copyable.h"

namespace Async {

class WorkQuantum : private Common::NonCopyable {
 public:
  virtual ~WorkQuantum() = default;

  virtual Common::Error Run() = 0;
};

}  // namespace Async
