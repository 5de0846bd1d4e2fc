/*
 * Initialization hands the host's loader provider and trace level to module-wide state that every
 * add-on of the module shares.
 */
#include "addons/addon_impl.h"

#include "addons/loader_provider_client.h"
#include "addons/trace.h"
#include "core/addon_environment.h"

namespace Core {

void AddonImpl::Initialize(const AddonEnvironment& environment) {
  SetGlobalProvider(environment.provider);
  Logging::SetTraceThreshold(environment.traceLevel);
}

}  // namespace Core
