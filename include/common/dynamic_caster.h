#pragma once
// Run-time interface query across the host-module boundary.
//
// An object is asked for an interface by the Itanium-mangled name of the
// pointer-to-interface type, the string typeid(Interface*).name() yields,
// e.g. "PN4Gtob3Gxt17ItemProviderAddOnE". Names rather than type_info
// objects are compared because host and module each have their own RTTI.

#include <typeinfo>

namespace Common {

class DynamicCaster {
 public:
  virtual ~DynamicCaster() = default;

  /// The object viewed as the interface named `typeName`, or null when it
  /// does not offer it (or `typeName` is null).
  virtual void* Cast(const char* typeName) = 0;
};

/// The cast key of `Interface`: the mangled name of `Interface*`.
template <class Interface>
const char* InterfaceKey() {
  const char* name = typeid(Interface*).name();
  // g++ marks names of types that may not be unique with a leading '*';
  // the key is the mangled name itself.
  return name + (*name == '*' ? 1 : 0);
}

/// `object` viewed as `Interface`, or null.
template <class Interface>
Interface* CastTo(DynamicCaster& object) {
  return static_cast<Interface*>(object.Cast(InterfaceKey<Interface>()));
}

}  // namespace Common
