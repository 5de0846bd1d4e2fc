#pragma once
// The host's registrar, passed to LoadAddons.

#include <memory>

namespace Core {

class Addon;

class AddonRegistrar {
 public:
  /// Takes ownership by moving the add-on out of `addon`. An add-on left in
  /// place is declined: the module destroys it at once.
  virtual void Register(std::unique_ptr<Addon>& addon) = 0;

 protected:
  // The module never destroys the registrar.
  ~AddonRegistrar() = default;
};

}  // namespace Core
