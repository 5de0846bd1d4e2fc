#pragma once
// GctFileItemProvider::PagedItemSubscription: the subscription handed back
// with a paged listing. Each Subscribe delivers the next page of the shared
// paged iterator into the consumer by a work on the asynchronous-work
// service; once the listing is complete it behaves as an idle subscription.
//
// A Subscribe that arrives while a page (the first one included) is still
// being delivered is refused: its completion receives error 0x1C30007
// "A page of this listing is still being delivered." and the handle is
// null. Two pages never run at once on one listing.

#include <memory>

#include "async/service.h"
#include "gtob/gxt/item_update_subscription.h"
#include "item_provider/idle_subscription.h"
#include "item_provider/paged_item_iterator.h"

namespace GctFileItemProvider {

class PagedItemSubscription : public Gtob::Gxt::ItemUpdateSubscription {
 public:
  PagedItemSubscription(Async::Service& asyncService, std::shared_ptr<PagedItemIterator> pages);

  std::shared_ptr<Async::Job> Subscribe(Gtob::Gxt::ItemConsumer& consumer,
                                        Async::Completion& completion) override;

 private:
  Async::Service* asyncService_;
  Gtob::Gct::IdleSubscription fallback_;
  std::shared_ptr<PagedItemIterator> pages_;
};

}  // namespace GctFileItemProvider
