#pragma once
// Gtob::Gxt::RestrainingItemConsumer: passes at most `limit` items to the
// consumer it wraps; from the next one on it declines (the item stays with
// the caller) and asks to stop.

#include <cstdint>
#include <memory>

#include "gtob/gxt/item_consumer.h"

namespace Gtob {
namespace Gxt {

class RestrainingItemConsumer : public ItemConsumer {
 public:
  /// `inner` is not owned and must outlive this consumer.
  RestrainingItemConsumer(std::uint32_t limit, ItemConsumer& inner)
      : limit_(limit), inner_(&inner) {}

  bool Consume(std::unique_ptr<Item>&& item) override;

 private:
  std::uint32_t limit_;
  std::uint32_t count_ = 0;
  ItemConsumer* inner_;
};

}  // namespace Gxt
}  // namespace Gtob
