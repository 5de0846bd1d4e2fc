// Loads the installed module through the installed reference host, lists
// the datastores of one machine, and shows one of the module's messages in
// German, which only the module file itself can supply here.
//   vmfs_consumer <machine GUID> <folder of its datastores>
// Prints "datastore <name>" per datastore and "message de: <text>".

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "async/completion.h"
#include "common/dynamic_caster.h"
#include "common/guid.h"
#include "gtob/gxt/item.h"
#include "gtob/gxt/item_consumer.h"
#include "gtob/gxt/item_provider.h"
#include "gtob/gxt/item_provider_addon.h"
#include "host/access_management.h"
#include "host/component_registry.h"
#include "host/local_vfs.h"
#include "host/module_host.h"
#include "host/resource_library.h"

namespace {

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {  // enough for the names and messages shown here
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Collects the items of one listing and waits for its completion.
class Listing final : public Gtob::Gxt::ItemConsumer, public Async::Completion {
 public:
  bool Consume(std::unique_ptr<Gtob::Gxt::Item>&& item) override {
    std::lock_guard<std::mutex> lock(mutex_);
    names_.push_back(Utf8(item->GetName()));
    return false;
  }
  void Complete(const Common::Error& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    done_ = true;
    cv_.notify_all();
  }
  Common::Error Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return done_; });
    return error_;
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  Common::Error error_;
  std::vector<std::string> names_;
};

int Fail(const std::string& what, const Common::Error& error = Common::Error()) {
  std::fprintf(stderr, "vmfs_consumer: %s%s%s\n", what.c_str(), error ? ": " : "",
               error ? Utf8(error.Message()).c_str() : "");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: vmfs_consumer <machine GUID> <datastores folder>");
  Common::Guid machine;
  if (!Common::StringToGuid(argv[1], machine)) return Fail("not a GUID");

  // No resource folder: the module's translations come from its own file.
  Host::ResourceLibrary::Instance().SetFolder("");

  Host::ComponentRegistry registry;
  Host::VfsComponent vfsComponent;
  auto localVfs = std::make_shared<Host::LocalVfs>();
  Host::AccessManagement access;
  if (Common::Error error = localVfs->AddMachine(machine, argv[2])) return Fail("machine", error);
  vfsComponent.Add(localVfs);
  registry.Add(Host::kVfsAccessorComponentId, &vfsComponent);
  registry.Add(Host::kAccessManagementComponentId, &access);

  Host::ModuleHost host;
  if (Common::Error error = host.Load(MODULE_PATH)) return Fail(MODULE_PATH, error);
  host.Initialize();
  Core::Addon* addon = host.Find("VmfsItemProvider");
  auto* items = addon ? Common::CastTo<Gtob::Gxt::ItemProviderAddOn>(*addon) : nullptr;
  if (items == nullptr) return Fail("the module has no VmfsItemProvider");

  {
    Host::ComponentRegistry none;
    Gtob::Gxt::ItemProvider* nothing = nullptr;
    Host::ResourceLibrary::Instance().SetLanguage("de");
    std::printf("message de: %s\n", Utf8(items->GetProvider(none, nothing).Message()).c_str());
    Host::ResourceLibrary::Instance().SetLanguage("en");
  }

  Gtob::Gxt::ItemProvider* provider = nullptr;
  if (Common::Error error = items->GetProvider(registry, provider)) return Fail("provider", error);
  Listing listing;
  std::shared_ptr<Async::Job> job =
      provider->GetChildren(Gtob::Gxt::ItemKey(u"", "mms::vm::machine"), nullptr, listing, listing);
  const Common::Error error = listing.Wait();
  job.reset();
  for (const std::string& name : listing.Names()) std::printf("datastore %s\n", name.c_str());
  items->ReleaseProvider();
  host.Unload();
  return error ? Fail("listing", error) : 0;
}
