#pragma once
// Gtob::Gct::IdleSubscription: a subscription that never reports a change.
// Subscribe starts an idle job: nothing is delivered, and the completion is
// called (with the cancellation error) only when the job is cancelled.

#include "gtob/gxt/item_update_subscription.h"

namespace Gtob {
namespace Gct {

class IdleSubscription : public Gxt::ItemUpdateSubscription {
 public:
  std::shared_ptr<Async::Job> Subscribe(Gxt::ItemConsumer& consumer,
                                        Async::Completion& completion) override;
};

}  // namespace Gct
}  // namespace Gtob
