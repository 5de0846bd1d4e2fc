/*
 * Completes the given completion with an empty, successful error and returns no job handle.
 */
#include "protection/null_protection.h"

namespace Gtob {
namespace Gct {

std::shared_ptr<Async::Job> NullProtection::Run(const Common::Guid&, const std::u16string&,
                                                Async::Completion& completion) {
  completion.Complete(Common::Error());
  return nullptr;
}

}  // namespace Gct
}  // namespace Gtob
