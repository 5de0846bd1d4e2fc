#pragma once
// Lets an add-on ask its host to load a further module.

#include "common/error.h"

namespace Core {

class AddonsLoader {
 public:
  /// Loads the module file at `path` (UTF-8) and registers its add-ons with
  /// the host.
  virtual Common::Error LoadModule(const char* path) = 0;
  /// Unloads the modules this loader loaded and destroys their add-ons. Not
  /// to be called from an add-on of one of those modules.
  virtual void UnloadModules() = 0;

  virtual ~AddonsLoader() = default;
};

}  // namespace Core
