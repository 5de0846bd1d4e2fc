#pragma once
// Core::Module: the token object LoadAddons keeps on its stack for the
// duration of the call; it knows the module's add-ons.

#include "common/non_copyable.h"

namespace Core {

class AddonRegistrar;

class Module : private Common::NonCopyable {
 public:
  Module() = default;
  virtual ~Module() = default;

  /// Creates the module's add-ons and offers them to `registrar` one at a
  /// time, in a fixed order; an add-on the registrar leaves in place is
  /// destroyed before the next one is created.
  void RegisterAddons(AddonRegistrar* registrar);
};

}  // namespace Core
