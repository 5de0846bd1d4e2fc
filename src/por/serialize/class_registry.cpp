// The process-wide registry of polymorphic classes.

#include "serialization/class_registry.h"

#include <map>

#include "runtime/critical_section.h"

namespace Serialization {
namespace {

// Process-wide state: one lock and the class-id-to-factory map it guards. The transparent
// comparator lets lookups be made without building a key of the map's own type.
struct Registry {
  Common::CriticalSection section;
  std::map<std::string, ClassRegistry::Factory, std::less<>> factories;
};

// A function-local static is built on its first call. This lets registration happen from other
// static initializers without depending on their order.
Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void ClassRegistry::Register(const std::string& classId, Factory factory) {
  Registry& registry = GetRegistry();
  Common::CriticalSectionLock lock(registry.section);
  // Registering an id that is already present replaces its factory.
  registry.factories[classId] = factory;
}

void ClassRegistry::Unregister(const std::string& classId) {
  Registry& registry = GetRegistry();
  Common::CriticalSectionLock lock(registry.section);
  // Unregistering an unknown id has no effect.
  registry.factories.erase(classId);
}

std::unique_ptr<Serializable> ClassRegistry::Create(const std::string& classId) {
  // The factory is copied out under the lock and called after the lock is released. An unknown id
  // returns null.
  Factory factory = nullptr;
  {
    Registry& registry = GetRegistry();
    Common::CriticalSectionLock lock(registry.section);
    auto it = registry.factories.find(classId);
    if (it != registry.factories.end()) factory = it->second;
  }
  return factory != nullptr ? factory() : nullptr;
}

}  // namespace Serialization
