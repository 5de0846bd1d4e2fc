#pragma once
// Starting quantum works on the service, and answering synchronously.

#include <memory>

#include "async/completion.h"
#include "async/job.h"
#include "async/quantum_work.h"
#include "async/service.h"

namespace Async {

/// Wraps `quantumWork` so that it can be cancelled between quanta and
/// schedules it on `service`; returns the service's job handle. The service
/// owns the work from then on. If wrapping or scheduling throws, the work
/// is destroyed, `completion` is not called and the exception passes on.
std::shared_ptr<Job> StartWork(Service& service, std::unique_ptr<QuantumWork> quantumWork,
                               Completion& completion);

/// Calls `completion.Complete(error)` and returns a null handle: the request
/// is over before the caller gets the handle.
std::shared_ptr<Job> CompleteNow(const Common::Error& error, Completion& completion);

}  // namespace Async
