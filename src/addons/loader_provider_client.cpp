/*
 * Keeps the module's installed loader provider behind a mutex, with a built-in null provider as
 * the fallback; its loaders fail every load with kNullAddonLoaderCode. AddonImpl::Initialize
 * installs the host's provider, and GetGlobalProvider may be called earlier, when it answers with
 * the null provider.
 */
#include "addons/loader_provider_client.h"

#include <memory>
#include <mutex>

#include "common/error.h"
#include "core/addon_loader_provider.h"
#include "core/addons_loader.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"
#include "runtime/safe_assert.h"

VMFS_ERROR_SOURCE("core/addons/impl/loader_provider_client", 0x6A09E667F3BCC908ull);

namespace Core {
namespace {

constexpr const char* kSourceFile = "core/addons/impl/loader_provider_client";

class NullAddonLoader final : public AddonsLoader {
 public:
  Common::Error LoadModule(const char*) override {
    return Common::Error(kNullAddonLoaderCode, Common::Message(Msg::kNullAddonLoaderIsUsed),
                         VMFS_AT_FN("LoadModule", 35));
  }
  void UnloadModules() override {}
};

class NullAddonLoaderProvider final : public AddonLoaderProvider {
 public:
  std::shared_ptr<AddonsLoader> GetLoader() override {
    return std::make_shared<NullAddonLoader>();
  }
};

std::mutex mutex;
NullAddonLoaderProvider nullProvider;
AddonLoaderProvider* current = nullptr;

}  // namespace

void SetGlobalProvider(AddonLoaderProvider* provider) {
  std::lock_guard<std::mutex> lock(mutex);
  if (current != nullptr && current != provider) {
    VMFS_SAFE_ASSERT_AT(
        !"AddonLoaderProviderClient: global instance is being set more than once.",
        kSourceFile, 79);
  }
  // Passing null clears the slot, and GetGlobalProvider then answers with nullProvider again.
  current = provider;
}

AddonLoaderProvider& GetGlobalProvider() {
  std::lock_guard<std::mutex> lock(mutex);
  // The lock covers only the read: the reference stays bound to this provider even if
  // SetGlobalProvider later installs another.
  return current != nullptr ? *current : nullProvider;
}

AddonLoaderProvider& GetNullAddonLoaderProvider() { return nullProvider; }

}  // namespace Core
