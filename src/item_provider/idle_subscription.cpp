/*
 * Subscribe ignores the consumer and hands back the job of a freshly started idle action tied to
 * the completion.
 */
#include "item_provider/idle_subscription.h"

#include "async/idle_action.h"

namespace Gtob {
namespace Gct {

std::shared_ptr<Async::Job> IdleSubscription::Subscribe(Gxt::ItemConsumer& /*consumer*/,
                                                        Async::Completion& completion) {
  return Async::IdleAction().Start(completion);
}

}  // namespace Gct
}  // namespace Gtob
