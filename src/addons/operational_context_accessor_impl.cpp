/*
 * Gives the module one accessor that asks the host for the current thread's operational context
 * and traces a level-1 error when the host has none.
 */
#include "addons/operational_context_accessor_impl.h"

#include "addons/trace.h"
#include "common/error.h"
#include "host_api.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("core/workers/operational_context_accessor_impl", 0xBB67AE8584CAA73Bull);

namespace Core {
namespace {

OperationalContextAccessorImpl accessor;

}  // namespace

OperationalContextAccessorImpl& OperationalContextAccessorImpl::Instance() { return accessor; }

OperationalContext* OperationalContextAccessorImpl::GetContext() {
  OperationalContext* context = nullptr;
  // Success hands back whatever the host stored in `context`; failure falls through to the trace
  // and a null result.
  if (GetOperationalContext(&context, 1)) return context;
  Logging::TraceError(Logging::kLevelMissingContext,
                      Common::Error(kNoOperationalContextCode, VMFS_AT_FN("GetContext", 46)));
  return nullptr;
}

}  // namespace Core
