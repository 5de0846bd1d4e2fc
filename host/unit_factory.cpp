// GetPorViewUnitFactory: the host's factory of property-object units.

#include "host_api.h"
#include "por/in_memory_unit_factory.h"

extern "C" VMFS_HOST_API void GetPorViewUnitFactory(Por::Construction::UnitFactory** factory) {
  // Never destroyed: modules may still make units while the process exits.
  static Por::Construction::InMemoryUnitFactory& instance =
      *new Por::Construction::InMemoryUnitFactory();
  if (factory != nullptr) *factory = &instance;
}
