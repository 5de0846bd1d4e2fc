#pragma once
// Taking an interface from the host's component registry, or the
// component registry's error when it is not there.

#include <cstdint>
#include <typeinfo>

#include "common/dynamic_caster.h"
#include "core/component_registry.h"
#include "runtime/component_errors.h"

namespace Vmfs {

/// The mangled class name of `Interface` ("N14FileManagement5Addon11VfsAccessorE").
template <class Interface>
const char* ClassName() {
  const char* name = typeid(Interface).name();
  return name + (*name == '*' ? 1 : 0);
}

/// Component `id` viewed as `Interface`. Throws the not-found error when the
/// registry has no such component and the bad-cast error (naming the
/// interface's class) when it does not offer `Interface`.
template <class Interface>
Interface& QueryComponent(Core::ComponentRegistry& registry, std::uint32_t id) {
  Common::DynamicCaster* component = registry.GetComponent(id);
  if (component == nullptr) throw Common::MakeNotFoundError(id);
  Interface* object = Common::CastTo<Interface>(*component);
  if (object == nullptr) throw Common::MakeBadCastError(id, ClassName<Interface>());
  return *object;
}

}  // namespace Vmfs
