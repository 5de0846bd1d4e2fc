#pragma once
// Gtob::Gxt::ItemUpdateSubscription: what a provider hands back with a
// request made "with subscription". The host keeps it and calls Subscribe
// to receive the next update (for a paged listing: the next page).
//
// The host owns the subscription (std::unique_ptr) and must keep it, the
// consumer and the completion alive until the completion has been called.
// Subscribe is called from one host thread at a time; a subscription may
// refuse a Subscribe that arrives while its previous update is still being
// delivered.

#include <memory>

#include "async/completion.h"
#include "async/job.h"
#include "common/non_copyable.h"
#include "gtob/gxt/item_consumer.h"

namespace Gtob {
namespace Gxt {

class ItemUpdateSubscription : private Common::NonCopyable {
 public:
  virtual ~ItemUpdateSubscription() = default;
  /// Starts delivering the next update into `consumer`; `completion` hears
  /// the outcome once. A null handle: already completed.
  virtual std::shared_ptr<Async::Job> Subscribe(ItemConsumer& consumer,
                                                Async::Completion& completion) = 0;
};

}  // namespace Gxt
}  // namespace Gtob
