#pragma once
// Gtob::Gxt::ItemConsumer: where a request's items go.

#include <memory>

#include "common/non_copyable.h"
#include "gtob/gxt/item.h"

namespace Gtob {
namespace Gxt {

/// Called on one thread at a time, one item per call.
class ItemConsumer : private Common::NonCopyable {
 public:
  virtual ~ItemConsumer() = default;

  /// A consumer that takes the item moves it out of `item`; one that
  /// declines leaves it there, with the caller. Returns true when it wants
  /// no more items.
  virtual bool Consume(std::unique_ptr<Item>&& item) = 0;
};

}  // namespace Gxt
}  // namespace Gtob
