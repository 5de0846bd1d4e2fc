#pragma once
// The reference host's add-on framework: loads module files, receives their
// add-ons through its registrar, owns them, initialises them and unloads
// everything cleanly.
//
//   Host::ModuleHost host;
//   if (Common::Error error = host.Load("build/default/lib/libvmfs_item_provider.so")) ...
//   host.Initialize();
//   for (Core::Addon* addon : host.Addons())
//     if (auto* items = Common::CastTo<Gtob::Gxt::ItemProviderAddOn>(*addon)) ...
//
// The host is also the loader provider it hands to its add-ons. Use it from
// one thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "core/addon.h"
#include "core/addon_environment.h"
#include "core/addon_loader_provider.h"
#include "host_api.h"

namespace Host {

/// Codes of the host's own errors.
inline constexpr std::uint32_t kCannotLoadModuleCode = 0xC10010;
inline constexpr std::uint32_t kNoEntryPointCode = 0xC10011;
inline constexpr std::uint32_t kLoadAddonsFailedCode = 0xC10012;

class VMFS_HOST_API ModuleHost final : public Core::AddonLoaderProvider {
 public:
  /// Decides whether the registrar accepts an add-on; a declined add-on is
  /// destroyed by its module.
  using AddonFilter = std::function<bool(const Core::Addon&)>;

  ModuleHost();
  /// Unloads everything.
  ~ModuleHost() override;

  /// Loads the module file at `path` and registers the add-ons its
  /// LoadAddons hands over. Add-ons registered before a failure of
  /// LoadAddons stay with the host. Never throws.
  Common::Error Load(const std::string& path);

  /// The registrar's filter for the following loads (null accepts all).
  void SetAddonFilter(AddonFilter filter);

  /// The add-ons, in registration order.
  std::vector<Core::Addon*> Addons() const;
  /// The first add-on registered under `name`, or null.
  Core::Addon* Find(const std::string& name) const;

  /// The level handed to add-ons as their trace threshold (default 2).
  void SetTraceLevel(std::int32_t level);
  /// {this host, the trace level}.
  Core::AddonEnvironment Environment();
  /// Initialises every add-on with Environment().
  void Initialize();

  /// Destroys the add-ons (last registered first) and closes the modules
  /// (last loaded first). The host can load again afterwards.
  void Unload();

  /// A loader that loads further modules into this host (and initialises
  /// their add-ons); it must not outlive the host.
  std::shared_ptr<Core::AddonsLoader> GetLoader() override;

 private:
  struct State;
  class Registrar;
  class Loader;

  Common::Error LoadModule(const std::string& path, std::size_t* moduleIndex);
  void UnloadModule(std::size_t moduleIndex);

  std::unique_ptr<State> state_;
};

}  // namespace Host
