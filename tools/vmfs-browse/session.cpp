/*
 * Builds the environment a module needs, loads the module and obtains its VMFS item provider,
 * ready for requests. Open registers a local VFS holding the given machine folders and
 * credentials, and an access-management component, in a registry. It optionally makes a client
 * profile the current operational context, then loads and initializes the module. It gets the
 * provider from the module's "VmfsItemProvider" add-on and prepares the options unit sent with
 * every request. The destructor releases that provider before unloading the module.
 */
#include "session.h"

#include <tuple>

#include "common/dynamic_caster.h"
#include "core/addon.h"
#include "gtob/gxt/item_provider_addon.h"
#include "host/access_management.h"
#include "host/component_registry.h"
#include "host/local_vfs.h"
#include "host/module_host.h"
#include "host/operational_context.h"
#include "host/resource_library.h"
#include "host/tracer.h"
#include "por/in_memory_unit_factory.h"
#include "por/property_utils.h"
#include "runtime/strings.h"

namespace Browse {

struct Session::State {
  // Destroyed in reverse order: the module (and its provider) goes before
  // the components it was given.
  Host::ComponentRegistry registry;
  Host::VfsComponent vfsComponent;
  std::shared_ptr<Host::LocalVfs> localVfs = std::make_shared<Host::LocalVfs>();
  Host::AccessManagement access;
  Host::OperationalContext context;
  // Held in State so the scope lasts as long as the session; stays null when no profile was given.
  std::unique_ptr<Host::OperationalContextScope> contextScope;
  Host::ModuleHost host;
  Gtob::Gxt::ItemProviderAddOn* providerAddon = nullptr;
};

Session::Session() : state_(std::make_unique<State>()) {}

Session::~Session() {
  // Only set once GetProvider succeeded, so a provider is released only when one was obtained, and
  // before the module that made it is unloaded.
  if (state_->providerAddon != nullptr) state_->providerAddon->ReleaseProvider();
  state_->host.Unload();
}

const Gtob::Gxt::ItemKey& Session::RootKey() {
  // Function-local static: built once on first call and shared by every session.
  static const Gtob::Gxt::ItemKey key(u"", "mms::vm::machine");
  return key;
}

Common::Error Session::Open(const SessionOptions& options) {
  State& s = *state_;
  Host::DefaultTracer().SetLevel(options.traceLevel);
  Host::ResourceLibrary& library = Host::ResourceLibrary::Instance();
  library.SetFolder(options.resourceDir);
  library.SetLanguage(options.language);

  for (const auto& [machine, folder] : options.machines) {
    // The first failing machine ends Open; machines added before it stay in the VFS.
    if (Common::Error error = s.localVfs->AddMachine(machine, folder)) return error;
  }
  for (const auto& [machine, user, password] : options.requiredCredentials)
    s.localVfs->RequireCredentials(machine, user, password);
  s.vfsComponent.Add(s.localVfs);
  s.registry.Add(Host::kVfsAccessorComponentId, &s.vfsComponent);

  if (!options.accessFile.empty()) {
    if (Common::Error error = s.access.LoadFile(options.accessFile)) return error;
  }
  s.registry.Add(Host::kAccessManagementComponentId, &s.access);

  if (options.profile) {
    s.context.Set(Core::OperationalContext::kClientProfileId,
                  Common::Widen(Common::GuidToString(*options.profile).c_str()));
    s.contextScope = std::make_unique<Host::OperationalContextScope>(s.context);
  }

  s.host.SetTraceLevel(options.traceLevel);
  // On a load failure Initialize is skipped and the error is returned as is.
  if (Common::Error error = s.host.Load(options.modulePath)) return error;
  s.host.Initialize();

  Core::Addon* addon = s.host.Find("VmfsItemProvider");
  // A missing add-on and one of another type both leave this null and give the same error.
  s.providerAddon = addon ? Common::CastTo<Gtob::Gxt::ItemProviderAddOn>(*addon) : nullptr;
  if (s.providerAddon == nullptr) {
    return Common::Error(Host::kNoEntryPointCode,
                         u"The module does not offer the VMFS item provider.", {});
  }
  if (Common::Error error = s.providerAddon->GetProvider(s.registry, provider_)) {
    // Cleared so the destructor does not release a provider that was never handed out.
    s.providerAddon = nullptr;
    return error;
  }

  // Every request carries an options unit: a provider looks up stored
  // credentials only for requests that have one.
  Por::Construction::InMemoryUnitFactory factory;
  std::unique_ptr<Por::Construction::Unit> unit = factory.CreateComposite();
  // Without a token the unit is an empty composite, but requests still carry it.
  if (options.token)
    Por::Util::AddProperty(*unit, "AccessToken", factory.CreateString(*options.token), factory);
  options_ = std::move(unit);
  return Common::Error();
}

std::vector<std::pair<std::string, Gtob::Gct::ProtectionAddon*>> Session::ProtectionAddons()
    const {
  std::vector<std::pair<std::string, Gtob::Gct::ProtectionAddon*>> addons;
  // Add-ons that are not protection add-ons are skipped; the pointers come from the host, which
  // owns the add-ons.
  for (Core::Addon* addon : state_->host.Addons()) {
    if (auto* protection = Common::CastTo<Gtob::Gct::ProtectionAddon>(*addon))
      addons.emplace_back(addon->GetName(), protection);
  }
  return addons;
}

}  // namespace Browse
