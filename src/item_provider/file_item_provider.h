#pragma once
// GctFileItemProvider::FileItemProvider: the item provider over the host's
// virtual file systems. The host asks it for item types, for the item of a
// key and for the children of an item; the answers stream into the host's
// consumer from works on the asynchronous-work service. Everything that
// depends on the file system is asked of the resolve strategy. The provider
// is also the registry into which the host puts its virtual file systems.
//
// Requests may come from any thread; the provider changes nothing after the
// host has filled its registry.

#include <cstdint>
#include <memory>
#include <string>

#include "async/service.h"
#include "file_management/credentials_provider.h"
#include "file_management/vfs_registry.h"
#include "gtob/gct/item_iterator.h"
#include "gtob/gxt/item_provider.h"
#include "item_provider/paged_item_iterator.h"
#include "item_provider/resolve_strategy.h"
#include "item_provider/vfs_registry_helper.h"
#include "por/unit_factory.h"

namespace GctFileItemProvider {

class FileItemProvider : public Gtob::Gxt::ItemProvider,
                         public FileManagement::Addon::VfsRegistry {
 public:
  /// Children per listing, and items per page of a paged listing.
  static constexpr std::uint32_t kChildrenLimit = 5000;
  static constexpr std::uint32_t kPageSize = 100;
  /// FindChild's error: "Method is not implemented."
  static constexpr std::uint32_t kNotImplementedCode = 0x1C30005;

  FileItemProvider(Async::Service& asyncService, Por::Construction::UnitFactory& unitFactory,
                   std::shared_ptr<ResolveStrategy> strategy);
  ~FileItemProvider() override;

  JobHandle EnumerateItemTypes(Gtob::Gxt::ItemTypeVisitor& visitor,
                               Async::Completion& completion) override;
  JobHandle Resolve(const Gtob::Gxt::ItemKey& key, const Por::View::Unit* options,
                    Gtob::Gxt::ItemConsumer& consumer, Async::Completion& completion) override;
  JobHandle ResolveWithSubscription(
      const Gtob::Gxt::ItemKey& key, const Por::View::Unit* options,
      Gtob::Gxt::ItemConsumer& consumer,
      std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription>& subscription,
      Async::Completion& completion) override;
  JobHandle FindChild(const Gtob::Gxt::ItemKey& parentKey, const std::u16string& name,
                      const Por::View::Unit* options, Gtob::Gxt::ItemConsumer& consumer,
                      Async::Completion& completion) override;
  JobHandle GetChildren(const Gtob::Gxt::ItemKey& parentKey, const Por::View::Unit* options,
                        Gtob::Gxt::ItemConsumer& consumer, Async::Completion& completion) override;
  /// Pages of kPageSize: the job delivers the first, `subscription` the
  /// following ones. Errors of making the listing are thrown, not completed.
  JobHandle GetChildrenWithSubscription(
      const Gtob::Gxt::ItemKey& parentKey, const Por::View::Unit* options,
      Gtob::Gxt::ItemConsumer& consumer,
      std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription>& subscription,
      Async::Completion& completion) override;

  /// The credentials for opening `path` (user name, password); none here.
  virtual FileManagement::Addon::Credentials GetAccessData(const std::u16string& path,
                                                           const Por::View::Unit* options);

  void RegisterVfs(std::shared_ptr<FileManagement::Addon::Vfs> vfs) override;

 protected:
  Async::Service& AsyncService() const { return *asyncService_; }
  Por::Construction::UnitFactory& UnitFactory() const { return *unitFactory_; }
  const std::shared_ptr<ResolveStrategy>& Strategy() const { return strategy_; }
  const FileManagement::Addon::VfsRegistryHelper& Registry() const { return vfsRegistry_; }

 private:
  /// The children of `parentKey`, at most kChildrenLimit of them. Throws.
  std::unique_ptr<Gtob::Gct::ItemIterator> MakeChildrenIterator(const Gtob::Gxt::ItemKey& parentKey,
                                                                const Por::View::Unit* options);
  /// Drains `iterator` into `consumer` (restrained to kChildrenLimit items)
  /// by a work on the service; `claim` (of a paged listing's first page) is
  /// held by that work. The handle keeps the restrained consumer alive.
  JobHandle StartListing(std::shared_ptr<Gtob::Gct::ItemIterator> iterator,
                         Gtob::Gxt::ItemConsumer& consumer, Async::Completion& completion,
                         PageClaim claim);

  Async::Service* asyncService_;
  Por::Construction::UnitFactory* unitFactory_;
  std::shared_ptr<ResolveStrategy> strategy_;
  FileManagement::Addon::VfsRegistryHelper vfsRegistry_;
};

}  // namespace GctFileItemProvider
