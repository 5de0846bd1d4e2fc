// A folder of 5000 real files listed through FileItemProvider (with a
// minimal strategy), the host's work service and local VFS, every item
// consumed with its attribute unit; beside `find -maxdepth 1 -printf` on the
// same folder, in the same run, on the same (wall) clock, hot cache. Also the
// paged listing: items per second over 50 pages of 100, and the heap in use
// after each page, which should not grow with the pages consumed.
//
// The ratio asked for is BM_ProviderListing / BM_FindListing (real time).

#include <malloc.h>

#include <memory>
#include <string>

#include "listing_support.h"
#include "common/guid.h"
#include "gtob/gct/item_attribute_builder.h"
#include "host/async_service.h"
#include "host/local_vfs.h"
#include "item_provider/file_item_provider.h"
#include "item_provider/resolve_strategy_base.h"
#include "por/in_memory_unit_factory.h"

namespace {

constexpr int kFiles = 5000;

class NoAttributes final : public Gtob::Gct::ItemAttributeBuilder {
 public:
  void Build(Por::Construction::Unit&) override {}
};

// The least a strategy must say: one root, folders and files.
class FlatStrategy final : public GctFileItemProvider::ResolveStrategyBase {
 public:
  FlatStrategy()
      : ResolveStrategyBase({Gtob::Gxt::ItemKey(u"", "bench::root")}, Host::kVfsTopPath,
                            std::make_shared<NoAttributes>()) {}
  void EnumerateItemTypes(Gtob::Gxt::ItemTypeVisitor&) const override {}
  Gtob::Gxt::ItemID GetNodePath(GctFileItemProvider::VfsObject& object) const override {
    std::u16string path;
    if (Common::Error error = object.GetPath(path)) throw error;
    return path;
  }
  std::string GetItemType(GctFileItemProvider::VfsObject& object) const override {
    std::uint32_t kind = 0;
    if (Common::Error error = object.GetKind(kind)) throw error;
    return kind > 127 ? "bench::dir" : "bench::file";
  }
  Gtob::Gxt::ItemKey GetParentKey(GctFileItemProvider::VfsObject&) const override {
    return RootKeys().front();
  }
  bool IsContainerType(const std::string& type) const override { return type == "bench::dir"; }
};

struct Fixture {
  BenchSupport::FileTree tree{"datastore1", "many", kFiles};
  Common::Guid machine{0x5A0C6B2E, 0x3F41, 0x4D8E, {0x9C, 0x7A, 0x1B, 0x2D, 0x3E, 0x4F, 0x5A, 0x6B}};
  Host::AsyncService service{2};
  Por::Construction::InMemoryUnitFactory factory;
  std::shared_ptr<Host::LocalVfs> vfs = std::make_shared<Host::LocalVfs>();
  std::unique_ptr<GctFileItemProvider::FileItemProvider> provider;
  Gtob::Gxt::ItemKey folder;

  Fixture() {
    if (vfs->AddMachine(machine, tree.Root())) throw std::runtime_error("AddMachine failed");
    provider = std::make_unique<GctFileItemProvider::FileItemProvider>(
        service, factory, std::make_shared<FlatStrategy>());
    provider->RegisterVfs(vfs);
    folder = Gtob::Gxt::ItemKey(Host::LocalVfsPath(machine, u"datastore1/many"), "bench::dir");
  }
};

Fixture& GetFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_ProviderListing(benchmark::State& state) {
  Fixture& f = GetFixture();
  std::size_t items = 0;
  for (auto _ : state) {
    BenchSupport::ReadingConsumer consumer;
    f.provider->GetChildren(f.folder, nullptr, consumer, consumer);
    items = consumer.Wait();
  }
  if (items != kFiles) state.SkipWithError("the listing did not yield every file");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles);
}
BENCHMARK(BM_ProviderListing)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FindListing(benchmark::State& state) {
  Fixture& f = GetFixture();
  for (auto _ : state) BenchSupport::FindListing(f.tree.Folder());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles);
}
BENCHMARK(BM_FindListing)->UseRealTime()->Unit(benchmark::kMillisecond);

// 50 pages of 100: the first by the request's job, the rest by Subscribe.
void BM_PagedListing(benchmark::State& state) {
  Fixture& f = GetFixture();
  std::size_t heapFirst = 0;
  std::size_t heapLast = 0;
  for (auto _ : state) {
    std::unique_ptr<Gtob::Gxt::ItemUpdateSubscription> subscription;
    {
      BenchSupport::ReadingConsumer consumer;
      f.provider->GetChildrenWithSubscription(f.folder, nullptr, consumer, subscription, consumer);
      consumer.Wait();
    }
    for (int page = 1; page < 50; ++page) {
      BenchSupport::ReadingConsumer consumer;
      subscription->Subscribe(consumer, consumer);
      consumer.Wait();
      const std::size_t inUse = mallinfo2().uordblks;
      if (page == 1) heapFirst = inUse;
      heapLast = inUse;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles);
  state.counters["heap_after_page_2_KiB"] = static_cast<double>(heapFirst) / 1024;
  state.counters["heap_after_page_50_KiB"] = static_cast<double>(heapLast) / 1024;
}
BENCHMARK(BM_PagedListing)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
