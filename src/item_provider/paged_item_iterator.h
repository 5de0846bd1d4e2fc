#pragma once
// GctFileItemProvider::PagedItemIterator: cuts an item iterator into pages.
// Within a page Next hands out the inner iterator's items; once the page
// holds pageSize items Next answers the end, until ResetPage starts the next
// page. HasMore tells the end of a page from the end of the listing.
//
// The first page's work and the works of later pages share one paged
// iterator, so at most one of them may use it at a time: a work claims it
// with ClaimPage before it starts and gives the claim back when it is done
// (PageClaim). The claim is the only state touched by more than one thread;
// everything else belongs to the claim's holder.

#include <atomic>
#include <cstdint>
#include <memory>

#include "gtob/gct/item_iterator.h"

namespace GctFileItemProvider {

class PagedItemIterator;

/// The right to deliver one page of a paged iterator. Move-only; released
/// at the latest by its destructor. Holding a claim keeps the iterator
/// alive.
class PageClaim {
 public:
  PageClaim() = default;
  PageClaim(PageClaim&& other) noexcept = default;
  PageClaim& operator=(PageClaim&& other) noexcept;
  PageClaim(const PageClaim&) = delete;
  PageClaim& operator=(const PageClaim&) = delete;
  ~PageClaim() { Release(); }

  /// True while the claim is held.
  explicit operator bool() const { return pages_ != nullptr; }
  PagedItemIterator& Pages() const { return *pages_; }
  /// Gives the claim back (once); everything the holder did to the iterator
  /// is visible to the next holder.
  void Release() noexcept;

 private:
  friend class PagedItemIterator;
  explicit PageClaim(std::shared_ptr<PagedItemIterator> pages) : pages_(std::move(pages)) {}

  std::shared_ptr<PagedItemIterator> pages_;
};

class PagedItemIterator : public Gtob::Gct::ItemIterator,
                          public std::enable_shared_from_this<PagedItemIterator> {
 public:
  /// `inner` is owned; `pageSize` items make a page.
  PagedItemIterator(std::unique_ptr<Gtob::Gct::ItemIterator> inner, std::uint32_t pageSize);

  /// The end (success, empty slot) when the page is complete; otherwise the
  /// inner iterator's next item, counted into the page. An error of the
  /// inner iterator, returned or thrown, is returned and counts nothing.
  Common::Error Next(std::unique_ptr<Gtob::Gxt::Item>& item) override;

  bool IsPageComplete() const { return delivered_ == pageSize_; }
  void ResetPage() { delivered_ = 0; }
  /// False once the inner iterator has reported its end.
  bool HasMore() const { return hasMore_; }

  /// The claim for delivering a page, or an empty claim when another page
  /// is being delivered. The iterator must be owned by a shared_ptr.
  PageClaim ClaimPage();

 private:
  friend class PageClaim;

  std::unique_ptr<Gtob::Gct::ItemIterator> inner_;
  std::uint32_t pageSize_;
  std::uint32_t delivered_ = 0;
  bool hasMore_ = true;
  std::atomic<bool> claimed_{false};
};

}  // namespace GctFileItemProvider
