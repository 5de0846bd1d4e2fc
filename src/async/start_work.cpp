#include "async/start_work.h"

#include <utility>

#include "async/quantum_work_adaptor.h"

namespace Async {
namespace {

/// The adaptor that owns its quantum work; the service's last reference to
/// the work destroys both.
class QuantumWorkHolder final : public Detail::QuantumWorkAdaptor {
 public:
  explicit QuantumWorkHolder(std::unique_ptr<QuantumWork> work)
      : QuantumWorkAdaptor(work.get()), work_(std::move(work)) {}

 private:
  std::unique_ptr<QuantumWork> work_;
};

}  // namespace

std::shared_ptr<Job> StartWork(Service& service, std::unique_ptr<QuantumWork> quantumWork,
                               Completion& completion) {
  std::shared_ptr<Work> work = std::make_shared<QuantumWorkHolder>(std::move(quantumWork));
  return service.Schedule(std::move(work), completion);
}

std::shared_ptr<Job> CompleteNow(const Common::Error& error, Completion& completion) {
  completion.Complete(error);
  return nullptr;
}

}  // namespace Async
