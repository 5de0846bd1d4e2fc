// The 5000-file folder listed end to end: GetChildren on the VMFS provider of
// libvmfs_item_provider.so, loaded by the reference host with dlopen, every
// item consumed with its attributes; beside `find -maxdepth 1 -printf` on the
// same folder, in the same run, on the same (wall) clock, hot cache.
//
// The ratio asked for is BM_ModuleListing / BM_FindListing (real time).

#include <stdexcept>
#include <string>

#include "listing_support.h"
#include "browser.h"
#include "session.h"

namespace {

constexpr int kFiles = 5000;

struct Fixture {
  BenchSupport::FileTree tree{"datastore1", "many", kFiles};
  Browse::Session session;
  Gtob::Gxt::ItemKey folder;

  Fixture() {
    Browse::SessionOptions options;
    options.modulePath = VMFS_MODULE_PATH;
    options.resourceDir = VMFS_RESOURCE_DIR;
    Common::Guid machine;
    Common::StringToGuid("5A0C6B2E-3F41-4D8E-9C7A-1B2D3E4F5A6B", machine);
    options.machines.emplace_back(machine, tree.Root());
    if (session.Open(options)) throw std::runtime_error("cannot open the session");
    Browse::Browser browser(session);
    Browse::UserPath path;
    std::string error;
    Browse::ParseUserPath("datastore1/many", path, error);
    Browse::Browser::Located located = browser.Locate(path);
    if (!located.item) throw std::runtime_error("cannot find the folder: " + located.error);
    folder = located.item->GetKey();
  }
};

Fixture& GetFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_ModuleListing(benchmark::State& state) {
  Fixture& f = GetFixture();
  std::size_t items = 0;
  for (auto _ : state) {
    BenchSupport::ReadingConsumer consumer;
    f.session.Provider().GetChildren(f.folder, nullptr, consumer, consumer);
    items = consumer.Wait();
  }
  if (items != kFiles) state.SkipWithError("the listing did not yield every file");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles);
}
BENCHMARK(BM_ModuleListing)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FindListing(benchmark::State& state) {
  Fixture& f = GetFixture();
  for (auto _ : state) BenchSupport::FindListing(f.tree.Folder());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles);
}
BENCHMARK(BM_FindListing)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
