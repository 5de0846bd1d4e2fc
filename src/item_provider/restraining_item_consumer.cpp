#include "item_provider/restraining_item_consumer.h"

#include <utility>

namespace Gtob {
namespace Gxt {

bool RestrainingItemConsumer::Consume(std::unique_ptr<Item>&& item) {
  // Counting stops one past the limit, so the count cannot wrap around.
  if (count_ <= limit_) ++count_;
  if (count_ > limit_) return true;
  return inner_->Consume(std::move(item));
}

}  // namespace Gxt
}  // namespace Gtob
