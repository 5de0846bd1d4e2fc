#pragma once
// The module-wide add-on controller: holds the loading triggers.

#include <memory>

#include "common/non_copyable.h"

namespace Core {

class AddonLoadingTrigger;

class AddonController : private Common::NonCopyable {
 public:
  virtual ~AddonController() = default;
  /// Appends `trigger`; triggers run in the order they were added.
  virtual void AddTrigger(std::unique_ptr<AddonLoadingTrigger> trigger) = 0;
};

}  // namespace Core
