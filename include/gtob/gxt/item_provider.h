#pragma once
// Gtob::Gxt::ItemProvider: the host's view of an item provider. The host
// asks it for the item types it serves, for the item of a key and for the
// children of an item.
//
// Requests may be issued from any host thread and never throw. Items are
// streamed into the host's consumer on a thread of the asynchronous-work
// service, one at a time, and each request ends with exactly one call of its
// completion (possibly on the calling thread before the request returns; the
// handle is then null). The consumer, the completion and the subscription
// slot must stay alive until that call; the job handle may be used to cancel.
// `options` is the request's options unit (for example, with an
// "AccessToken" property); it may be null and is read before the request
// returns.

#include <memory>
#include <string>

#include "async/completion.h"
#include "async/job.h"
#include "common/non_copyable.h"
#include "gtob/gxt/item_consumer.h"
#include "gtob/gxt/item_key.h"
#include "gtob/gxt/item_type_visitor.h"
#include "gtob/gxt/item_update_subscription.h"
#include "por/unit.h"

namespace Gtob {
namespace Gxt {

class ItemProvider : private Common::NonCopyable {
 public:
  using JobHandle = std::shared_ptr<Async::Job>;

  virtual ~ItemProvider() = default;

  /// Hands every item type to `visitor`, then completes (synchronously).
  virtual JobHandle EnumerateItemTypes(ItemTypeVisitor& visitor,
                                       Async::Completion& completion) = 0;
  /// The one item of `key` (or an error item) into `consumer`.
  virtual JobHandle Resolve(const ItemKey& key, const Por::View::Unit* options,
                            ItemConsumer& consumer, Async::Completion& completion) = 0;
  /// As Resolve; `subscription` receives the subscription to later changes.
  virtual JobHandle ResolveWithSubscription(const ItemKey& key, const Por::View::Unit* options,
                                            ItemConsumer& consumer,
                                            std::unique_ptr<ItemUpdateSubscription>& subscription,
                                            Async::Completion& completion) = 0;
  /// The child of `parentKey` named `name`.
  virtual JobHandle FindChild(const ItemKey& parentKey, const std::u16string& name,
                              const Por::View::Unit* options, ItemConsumer& consumer,
                              Async::Completion& completion) = 0;
  /// The children of `parentKey`.
  virtual JobHandle GetChildren(const ItemKey& parentKey, const Por::View::Unit* options,
                                ItemConsumer& consumer, Async::Completion& completion) = 0;
  /// As GetChildren; `subscription` receives the subscription through which
  /// further items (or changes) are delivered.
  virtual JobHandle GetChildrenWithSubscription(
      const ItemKey& parentKey, const Por::View::Unit* options, ItemConsumer& consumer,
      std::unique_ptr<ItemUpdateSubscription>& subscription, Async::Completion& completion) = 0;
};

}  // namespace Gxt
}  // namespace Gtob
