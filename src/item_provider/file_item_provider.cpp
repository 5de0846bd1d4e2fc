#include "item_provider/file_item_provider.h"

#include <exception>
#include <new>
#include <utility>

#include "async/items_providing_work.h"
#include "async/start_work.h"
#include "item_provider/idle_subscription.h"
#include "item_provider/item_iterators.h"
#include "item_provider/life_cycle_completion.h"
#include "item_provider/paged_item_iterator.h"
#include "item_provider/paged_item_subscription.h"
#include "item_provider/provider_errors.h"
#include "item_provider/restraining_item_consumer.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("managers/gtob/providers/file_item_provider/common/impl/file_item_provider",
                  0xCBBB9D5DC1059ED8ull);

namespace GctFileItemProvider {
namespace {

using JobHandle = Gtob::Gxt::ItemProvider::JobHandle;

/// Ends the sequence after `limit` items of the wrapped iterator.
class RestrainingItemIterator final : public Gtob::Gct::ItemIterator {
 public:
  RestrainingItemIterator(std::uint32_t limit, std::unique_ptr<Gtob::Gct::ItemIterator> inner)
      : limit_(limit), inner_(std::move(inner)) {}

  Common::Error Next(std::unique_ptr<Gtob::Gxt::Item>& item) override {
    item.reset();
    if (count_ == limit_) return Common::Error();
    ++count_;
    return inner_->Next(item);
  }

 private:
  std::uint32_t limit_;
  std::unique_ptr<Gtob::Gct::ItemIterator> inner_;
  std::uint32_t count_ = 0;
};

/// The work of a listing. It keeps the restrained consumer alive itself:
/// the host may drop the job handle while the work still runs. For a paged
/// listing it holds the first page's claim and gives it back as soon as
/// the page is over, before the service hears the result.
class ListingWork final : public Gtob::Gct::ItemsProvidingWork {
 public:
  ListingWork(std::shared_ptr<Gtob::Gct::ItemIterator> iterator,
              std::shared_ptr<Gtob::Gxt::ItemConsumer> consumer, PageClaim claim)
      : ItemsProvidingWork(std::move(iterator), *consumer),
        consumer_(std::move(consumer)),
        claim_(std::move(claim)) {}

  Common::Error Execute(Async::QuantumProcessor& processor) override {
    struct ReleaseAtEnd {
      PageClaim& claim;
      ~ReleaseAtEnd() { claim.Release(); }
    } releaseAtEnd{claim_};
    return ItemsProvidingWork::Execute(processor);
  }

 private:
  std::shared_ptr<Gtob::Gxt::ItemConsumer> consumer_;
  PageClaim claim_;
};

/// Runs `start`, the preparation and start of a request. A failure before
/// the work is scheduled goes to the completion, and the handle is null.
template <class Start>
JobHandle StartOrComplete(Async::Completion& completion, Start&& start) {
  try {
    return start();
  } catch (const Common::Error& error) {
    return Async::CompleteNow(error, completion);
  } catch (const std::exception& exception) {
    return Async::CompleteNow(ErrorFromException(exception, VMFS_HERE), completion);
  }
}

}  // namespace

FileItemProvider::FileItemProvider(Async::Service& asyncService,
                                   Por::Construction::UnitFactory& unitFactory,
                                   std::shared_ptr<ResolveStrategy> strategy)
    : asyncService_(&asyncService), unitFactory_(&unitFactory), strategy_(std::move(strategy)) {}

FileItemProvider::~FileItemProvider() = default;

JobHandle FileItemProvider::EnumerateItemTypes(Gtob::Gxt::ItemTypeVisitor& visitor,
                                               Async::Completion& completion) {
  return StartOrComplete(completion, [&] {
    strategy_->EnumerateItemTypes(visitor);
    return Async::CompleteNow(Common::Error(), completion);
  });
}

JobHandle FileItemProvider::Resolve(const Gtob::Gxt::ItemKey& key, const Por::View::Unit* options,
                                    Gtob::Gxt::ItemConsumer& consumer,
                                    Async::Completion& completion) {
  return StartOrComplete(completion, [&] {
    const Gtob::Gxt::ItemID& id = key.id;
    const FileManagement::Addon::Credentials credentials = GetAccessData(id, options);
    std::shared_ptr<VfsFileSystem> vfs = strategy_->OpenVfs(vfsRegistry_, id, credentials);
    std::unique_ptr<ResolveChildIterator> iterator =
        strategy_->CreateResolveIterator(std::move(vfs), *unitFactory_, id, key);
    auto work = std::make_unique<Gtob::Gct::ItemsProvidingWork>(std::move(iterator), consumer);
    return Async::StartWork(*asyncService_, std::move(work), completion);
  });
}

JobHandle FileItemProvider::ResolveWithSubscription(
    const Gtob::Gxt::ItemKey& key, const Por::View::Unit* options,
    Gtob::Gxt::ItemConsumer& consumer,
    std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription>& subscription,
    Async::Completion& completion) {
  try {
    // A resolved item never changes as far as this provider can tell.
    subscription = std::make_unique<Gtob::Gct::IdleSubscription>();
  } catch (const std::exception& exception) {
    return Async::CompleteNow(ErrorFromException(exception, VMFS_HERE), completion);
  }
  return Resolve(key, options, consumer, completion);
}

JobHandle FileItemProvider::FindChild(const Gtob::Gxt::ItemKey& /*parentKey*/,
                                      const std::u16string& /*name*/,
                                      const Por::View::Unit* /*options*/,
                                      Gtob::Gxt::ItemConsumer& /*consumer*/,
                                      Async::Completion& completion) {
  return Async::CompleteNow(Common::Error(kNotImplementedCode,
                                          CatalogueText(Msg::kMethodNotImplemented),
                                          VMFS_AT_FN("FindChild", 144)),
                            completion);
}

JobHandle FileItemProvider::GetChildren(const Gtob::Gxt::ItemKey& parentKey,
                                        const Por::View::Unit* options,
                                        Gtob::Gxt::ItemConsumer& consumer,
                                        Async::Completion& completion) {
  return StartOrComplete(completion, [&] {
    std::shared_ptr<Gtob::Gct::ItemIterator> iterator = MakeChildrenIterator(parentKey, options);
    return StartListing(std::move(iterator), consumer, completion, PageClaim());
  });
}

JobHandle FileItemProvider::GetChildrenWithSubscription(
    const Gtob::Gxt::ItemKey& parentKey, const Por::View::Unit* options,
    Gtob::Gxt::ItemConsumer& consumer,
    std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription>& subscription,
    Async::Completion& completion) {
  // Failures of making the listing reach the caller, not the completion;
  // they leave the subscription slot as it was.
  std::unique_ptr<Gtob::Gct::ItemIterator> iterator;
  try {
    iterator = MakeChildrenIterator(parentKey, options);
  } catch (const std::exception& exception) {
    throw ErrorFromException(exception, VMFS_HERE);
  }
  return StartOrComplete(completion, [&] {
    auto pages = std::make_shared<PagedItemIterator>(std::move(iterator), kPageSize);
    // Claimed before the host can see the subscription: a Subscribe that
    // comes while the first page is delivered is refused.
    PageClaim firstPage = pages->ClaimPage();
    subscription = std::make_unique<PagedItemSubscription>(*asyncService_, pages);
    return StartListing(std::move(pages), consumer, completion, std::move(firstPage));
  });
}

FileManagement::Addon::Credentials FileItemProvider::GetAccessData(
    const std::u16string& /*path*/, const Por::View::Unit* /*options*/) {
  return {};
}

void FileItemProvider::RegisterVfs(std::shared_ptr<FileManagement::Addon::Vfs> vfs) {
  vfsRegistry_.RegisterVfs(std::move(vfs));
}

std::unique_ptr<Gtob::Gct::ItemIterator> FileItemProvider::MakeChildrenIterator(
    const Gtob::Gxt::ItemKey& parentKey, const Por::View::Unit* options) {
  strategy_->EnsureParentTypeSupported(parentKey.type);
  const std::u16string path = strategy_->KeyToPath(parentKey);
  const FileManagement::Addon::Credentials credentials = GetAccessData(path, options);
  std::shared_ptr<VfsFileSystem> vfs = vfsRegistry_.OpenVfs(path, credentials);
  std::unique_ptr<ChildrenIterator> inner =
      strategy_->CreateChildrenIterator(std::move(vfs), *unitFactory_, parentKey, path);
  return std::make_unique<RestrainingItemIterator>(kChildrenLimit, std::move(inner));
}

JobHandle FileItemProvider::StartListing(std::shared_ptr<Gtob::Gct::ItemIterator> iterator,
                                         Gtob::Gxt::ItemConsumer& consumer,
                                         Async::Completion& completion, PageClaim claim) {
  auto restrained = std::make_shared<Gtob::Gxt::RestrainingItemConsumer>(kChildrenLimit, consumer);
  std::shared_ptr<Gtob::Gxt::ItemConsumer> restrainedConsumer = restrained;
  auto work = std::make_unique<ListingWork>(std::move(iterator), restrainedConsumer,
                                            std::move(claim));
  std::shared_ptr<Async::Job> job = Async::StartWork(*asyncService_, std::move(work), completion);
  if (!job) return job;
  // From here on the request belongs to the service: nothing may fail into
  // a second completion. Without memory for the keeping handle, the plain
  // job still serves (the work keeps the consumer alive by itself).
  try {
    return JobHandle(job.get(), Core::Detail::LifeCycleCompletion<
                                    std::shared_ptr<Gtob::Gxt::ItemConsumer>>(job,
                                                                              restrainedConsumer));
  } catch (const std::bad_alloc&) {
    return job;
  }
}

}  // namespace GctFileItemProvider
