/*
 * Drains an item iterator into a consumer by giving the quantum processor one quantum per item, so
 * the processor can refuse further items once cancelled. Both constructors reject a null iterator.
 * Execute loops over Next and ProcessQuantum until the stream ends, the consumer stops or an error
 * comes back.
 */
#include "async/items_providing_work.h"

#include "async/quantum_processor.h"
#include "async/quantum_ref_adaptor.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("managers/gtob/providers/common/impl/item_providing_work",
                  0xA54FF53A5F1D36F1ull);

namespace Gtob {
namespace Gct {
namespace {

constexpr std::uint32_t kNullIteratorCode = 0x1C30006;

}  // namespace

ItemsProvidingWork::ItemsProvidingWork(std::shared_ptr<ItemIterator> iterator,
                                       Gxt::ItemConsumer& consumer)
    : consumer_(&consumer), iterator_(std::move(iterator)) {
  // The check runs after the move, so a null pointer of either kind is rejected before Execute can
  // dereference it.
  if (!iterator_) {
    throw Common::Error(kNullIteratorCode, VMFS_AT_FN("ItemsProvidingWork", 70));
  }
}

ItemsProvidingWork::ItemsProvidingWork(std::unique_ptr<ItemIterator> iterator,
                                       Gxt::ItemConsumer& consumer)
    : consumer_(&consumer), iterator_(std::move(iterator)) {
  if (!iterator_) {
    throw Common::Error(kNullIteratorCode, VMFS_AT_FN("ItemsProvidingWork", 80));
  }
}

Common::Error ItemsProvidingWork::Execute(Async::QuantumProcessor& processor) {
  bool stop = false;
  std::unique_ptr<Gxt::Item> item;
  // Called through the virtual table, so that a derived work's ConsumeItem
  // is the one that runs.
  auto consume = [this, &item, &stop] { return ConsumeItem(std::move(item), stop); };
  // One quantum object serves every item, because the lambda reads `item` and writes `stop` by
  // reference on each run.
  Async::QuantumRefAdaptor<decltype(consume)> quantum(consume);
  do {
    item.reset();
    if (Common::Error error = iterator_->Next(item)) {
      return error;
    }
    // A null item after a successful Next marks the end of the stream.
    if (!item) {
      return Common::Error();
    }
    if (Common::Error error = processor.ProcessQuantum(quantum)) {
      return error;
    }
    item.reset();
  } while (!stop);
  return Common::Error();
}

Common::Error ItemsProvidingWork::ConsumeItem(std::unique_ptr<Gxt::Item> item, bool& stop) {
  stop = consumer_->Consume(std::move(item));
  return Common::Error();
}

}  // namespace Gct
}  // namespace Gtob
