#pragma once
// Gtob::Gct::ItemsProvidingWork: the quantum work that drains an item
// iterator into an item consumer, one item per quantum, so that a
// cancellation stops the stream between two items.

#include <memory>
#include <type_traits>
#include <utility>

#include "async/quantum_work.h"
#include "gtob/gct/item_iterator.h"
#include "gtob/gxt/item_consumer.h"

namespace Gtob {
namespace Gct {

class ItemsProvidingWorkBase : public Async::QuantumWork {
 public:
  Common::Error Execute(Async::QuantumProcessor& processor) override = 0;
  /// One quantum: hands `item` to the consumer and records in `stop`
  /// whether it wants more. Derived works may replace it.
  virtual Common::Error ConsumeItem(std::unique_ptr<Gxt::Item> item, bool& stop) = 0;
};

/// Runs on one service thread; the consumer is called there, one item at a
/// time. The consumer is not owned: the caller keeps it alive until the
/// work has been destroyed. The iterator is shared and may outlive the work.
class ItemsProvidingWork : public ItemsProvidingWorkBase {
 public:
  /// Both throw error 0x1C30006 when `iterator` is null.
  ItemsProvidingWork(std::shared_ptr<ItemIterator> iterator, Gxt::ItemConsumer& consumer);
  ItemsProvidingWork(std::unique_ptr<ItemIterator> iterator, Gxt::ItemConsumer& consumer);
  /// A uniquely owned iterator of a derived type would convert to either
  /// pointer above; this settles it on the unique one.
  template <typename T, typename = std::enable_if_t<std::is_base_of_v<ItemIterator, T> &&
                                                    !std::is_same_v<T, ItemIterator>>>
  ItemsProvidingWork(std::unique_ptr<T> iterator, Gxt::ItemConsumer& consumer)
      : ItemsProvidingWork(std::unique_ptr<ItemIterator>(std::move(iterator)), consumer) {}

  /// Pulls items until the iterator ends (success), the consumer asks to
  /// stop (success), or `Next` or a quantum fails (that error, the
  /// cancellation error among them).
  Common::Error Execute(Async::QuantumProcessor& processor) override;
  Common::Error ConsumeItem(std::unique_ptr<Gxt::Item> item, bool& stop) override;

 private:
  Gxt::ItemConsumer* consumer_;
  std::shared_ptr<ItemIterator> iterator_;
};

}  // namespace Gct
}  // namespace Gtob
