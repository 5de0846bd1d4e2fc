/*
 * Counts Next calls into the current page, records the inner iterator's end in hasMore_, and
 * guards the iterator with an atomic claimed flag that only one holder can set.
 */
#include "item_provider/paged_item_iterator.h"

#include <utility>

namespace GctFileItemProvider {

PageClaim& PageClaim::operator=(PageClaim&& other) noexcept {
  if (this != &other) {
    // Moving into a held claim first gives the old one back, so the flag is never left set.
    Release();
    pages_ = std::move(other.pages_);
  }
  return *this;
}

void PageClaim::Release() noexcept {
  if (pages_) {
    // Release order: the holder's writes to the iterator happen before the
    // next claim succeeds.
    pages_->claimed_.store(false, std::memory_order_release);
    pages_.reset();
  }
}

PagedItemIterator::PagedItemIterator(std::unique_ptr<Gtob::Gct::ItemIterator> inner,
                                     std::uint32_t pageSize)
    : inner_(std::move(inner)), pageSize_(pageSize) {}

Common::Error PagedItemIterator::Next(std::unique_ptr<Gtob::Gxt::Item>& item) {
  if (delivered_ == pageSize_) {
    item.reset();
    return Common::Error();
  }
  try {
    if (Common::Error error = inner_->Next(item)) return error;
  } catch (const Common::Error& error) {
    return error;
  }
  ++delivered_;
  if (!item) hasMore_ = false;
  return Common::Error();
}

PageClaim PagedItemIterator::ClaimPage() {
  bool expected = false;
  // Only the caller whose exchange turns false into true gets the claim.
  if (!claimed_.compare_exchange_strong(expected, true, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
    return PageClaim();
  }
  try {
    return PageClaim(shared_from_this());
  } catch (...) {
    // If shared_from_this throws, the flag is reset so the iterator is not left claimed.
    claimed_.store(false, std::memory_order_release);
    throw;
  }
}

}  // namespace GctFileItemProvider

