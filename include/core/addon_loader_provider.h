#pragma once
// The host's source of AddonsLoader objects, handed to the module through
// AddonEnvironment::provider.

#include <memory>

#include "common/non_copyable.h"

namespace Core {

class AddonsLoader;

class AddonLoaderProvider : private Common::NonCopyable {
 public:
  virtual ~AddonLoaderProvider() = default;
  virtual std::shared_ptr<AddonsLoader> GetLoader() = 0;
};

}  // namespace Core
