#include "item_provider/paged_item_subscription.h"

#include <utility>

#include "async/quantum_processor.h"
#include "async/quantum_ref_adaptor.h"
#include "async/quantum_work.h"
#include "async/start_work.h"
#include "item_provider/provider_errors.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("managers/gtob/providers/file_item_provider/common/impl/paged_item_subscription",
                  0x1F83D9ABFB41BD6Bull);

namespace GctFileItemProvider {
namespace {

/// Delivers one page in one quantum, so a cancellation takes effect at the
/// page boundary. It holds the page claim (and through it the iterator)
/// and gives the claim back as soon as the page is over, before the
/// service hears the result, or when it is destroyed unrun.
class PagedItemIterationWork final : public Async::QuantumWork {
 public:
  PagedItemIterationWork(Gtob::Gxt::ItemConsumer& consumer, PageClaim claim)
      : consumer_(&consumer), claim_(std::move(claim)) {}

  Common::Error Execute(Async::QuantumProcessor& processor) override {
    struct ReleaseAtEnd {
      PageClaim& claim;
      ~ReleaseAtEnd() { claim.Release(); }
    } releaseAtEnd{claim_};
    auto deliver = [this] { return DeliverPage(); };
    Async::QuantumRefAdaptor<decltype(deliver)> quantum(deliver);
    return processor.ProcessQuantum(quantum);
  }

 private:
  Common::Error DeliverPage() {
    PagedItemIterator& pages = claim_.Pages();
    pages.ResetPage();
    try {
      while (!pages.IsPageComplete() && pages.HasMore()) {
        std::unique_ptr<Gtob::Gxt::Item> item;
        if (Common::Error error = pages.Next(item)) return error;
        // A paged consumer cannot stop a page early: its answer is not asked.
        if (item) consumer_->Consume(std::move(item));
      }
    } catch (const Common::Error& error) {
      return error;
    }
    return Common::Error();
  }

  Gtob::Gxt::ItemConsumer* consumer_;
  PageClaim claim_;
};

}  // namespace

PagedItemSubscription::PagedItemSubscription(Async::Service& asyncService,
                                             std::shared_ptr<PagedItemIterator> pages)
    : asyncService_(&asyncService), pages_(std::move(pages)) {}

std::shared_ptr<Async::Job> PagedItemSubscription::Subscribe(Gtob::Gxt::ItemConsumer& consumer,
                                                             Async::Completion& completion) {
  try {
    if (!pages_) return fallback_.Subscribe(consumer, completion);
    PageClaim claim = pages_->ClaimPage();
    if (!claim) {
      return Async::CompleteNow(
          Common::Error(kPageStillDeliveredCode, CatalogueText(Msg::kPageStillDelivered),
                        VMFS_HERE),
          completion);
    }
    if (pages_->HasMore()) {
      return Async::StartWork(*asyncService_,
                              std::make_unique<PagedItemIterationWork>(consumer, std::move(claim)),
                              completion);
    }
    claim.Release();
    // The listing is complete: from now on the subscription is idle.
    return fallback_.Subscribe(consumer, completion);
  } catch (const Common::Error& error) {
    return Async::CompleteNow(error, completion);
  } catch (const std::exception& exception) {
    return Async::CompleteNow(ErrorFromException(exception, VMFS_HERE), completion);
  }
}

}  // namespace GctFileItemProvider
