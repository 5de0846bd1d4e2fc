#pragma once
// The functions the module imports from its host process. The module leaves
// them undefined; the host that loads it (our reference host: libvmfs_host)
// defines and exports them.

#include "resources/resource_api.h"

namespace Logging { class Tracer; }
namespace Core { class OperationalContext; }
namespace Async { class Service; }
namespace Por { namespace Construction { class UnitFactory; } }

#define VMFS_HOST_API __attribute__((visibility("default")))

extern "C" {

/// The host tracer; asked anew for every trace.
VMFS_HOST_API Logging::Tracer* Logging_GetTracer();

/// The operational context of the current request on this thread. Returns
/// false when there is none. `flags` is 1 in every call the module makes.
VMFS_HOST_API bool GetOperationalContext(Core::OperationalContext** context, int flags);

/// The asynchronous-work service.
VMFS_HOST_API void GetAsyncService(Async::Service** service);

/// The host's factory of property-object units.
VMFS_HOST_API void GetPorViewUnitFactory(Por::Construction::UnitFactory** factory);

}  // extern "C"
