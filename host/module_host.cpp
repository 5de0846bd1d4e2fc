/*
 * Loads module files with dlopen, calls each one's add-on entry point with a Registrar, and keeps
 * the add-ons handed over in State, each tagged with the index of the module that made it. A
 * closed module keeps its slot in State with a null handle until Unload() clears the list, so
 * recorded indices stay stable. Loader lets add-ons load further modules into the same host and
 * initialises only the newly registered add-ons. On each unload path the add-ons are destroyed
 * before their module is closed.
 */
#include "host/module_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <limits>
#include <new>

#include "core/addon_registrar.h"
#include "core/addons_loader.h"
#include "core/load_addons.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"
#include "runtime/strings.h"

VMFS_ERROR_SOURCE("host/module_host", 0x9B05688C2B3E6C1Full);

namespace Host {
namespace {

// No real module index reaches SIZE_MAX, so it marks "no module recorded" in LoadModule's
// out-parameter.
constexpr std::size_t kNoModule = std::numeric_limits<std::size_t>::max();

std::u16string Wide(const std::string& text) {
  std::u16string wide;
  Common::Utf8ToUtf16(wide, text.data(), text.size());  // bad bytes become U+FFFD
  return wide;
}

// The module's error as text: host errors must not keep frames of a module
// that may be unloaded before they are released.
std::u16string Describe(const Common::Error& error) {
  // 16 bytes hold "0x", eight hex digits, a space and the terminator: code 0xC10010 prints as
  // "0x00C10010 ".
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X ", error.Code());
  return Wide(code) + error.Message();
}

}  // namespace

struct ModuleHost::State {
  struct Module {
    std::string path;
    void* handle;  // null once closed
  };
  struct Entry {
    std::unique_ptr<Core::Addon> addon;
    // Index into State::modules of the module that registered the add-on; UnloadModule matches on
    // it.
    std::size_t module;
  };

  std::vector<Module> modules;
  std::vector<Entry> addons;
  AddonFilter filter;
  std::int32_t traceLevel = 2;
};

class ModuleHost::Registrar final : public Core::AddonRegistrar {
 public:
  Registrar(State& state, std::size_t module) : state_(state), module_(module) {}

  // The add-on is moved out only when accepted, so a null or declined one stays with the caller
  // and is destroyed on the module's side.
  void Register(std::unique_ptr<Core::Addon>& addon) override {
    if (!addon) return;
    if (state_.filter && !state_.filter(*addon)) return;  // declined: stays with the module
    state_.addons.push_back({std::move(addon), module_});
  }

 private:
  State& state_;
  std::size_t module_;
};

class ModuleHost::Loader final : public Core::AddonsLoader {
 public:
  explicit Loader(ModuleHost& host) : host_(host) {}

  Common::Error LoadModule(const char* path) override {
    if (path == nullptr) {
      return Common::Error(kCannotLoadModuleCode,
                           Common::FormatMessage(Msg::kHostCannotLoadModule, {u"", u"no path"}),
                           VMFS_HERE);
    }
    // Everything appended from `first` on came from this module, even if LoadModule then fails.
    // These add-ons are initialised here because Initialize() covers only the add-ons present when
    // it runs.
    const std::size_t first = host_.state_->addons.size();
    std::size_t module = kNoModule;
    Common::Error error = host_.LoadModule(path, &module);
    // Recorded even when LoadAddons failed, because the module stays open with its add-ons, and
    // UnloadModules must close it.
    if (module != kNoModule) modules_.push_back(module);
    const Core::AddonEnvironment environment = host_.Environment();
    for (std::size_t i = first; i < host_.state_->addons.size(); ++i) {
      host_.state_->addons[i].addon->Initialize(environment);
    }
    return error;
  }

  void UnloadModules() override {
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) host_.UnloadModule(*it);
    modules_.clear();
  }

 private:
  ModuleHost& host_;
  std::vector<std::size_t> modules_;
};

ModuleHost::ModuleHost() : state_(std::make_unique<State>()) {}

ModuleHost::~ModuleHost() { Unload(); }

Common::Error ModuleHost::Load(const std::string& path) { return LoadModule(path, nullptr); }

Common::Error ModuleHost::LoadModule(const std::string& path, std::size_t* moduleIndex) {
  if (moduleIndex != nullptr) *moduleIndex = kNoModule;
  ::dlerror();
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps this
  // module's symbols from resolving other modules.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return Common::Error(kCannotLoadModuleCode,
                         Common::FormatMessage(Msg::kHostCannotLoadModule,
                                               {Wide(path), Wide(reason ? reason : "")}),
                         VMFS_HERE);
  }
  auto entry = reinterpret_cast<Core::LoadAddonsFunction>(
      ::dlsym(handle, Core::kLoadAddonsSymbol));
  if (entry == nullptr) {
    ::dlclose(handle);
    return Common::Error(kNoEntryPointCode,
                         Common::FormatMessage(Msg::kHostNoEntryPoint, {Wide(path)}), VMFS_HERE);
  }

  const std::size_t index = state_->modules.size();
  try {
    state_->modules.push_back({path, handle});
  } catch (const std::bad_alloc&) {
    ::dlclose(handle);
    return Common::Error(kCannotLoadModuleCode,
                         Common::FormatMessage(Msg::kHostCannotLoadModule,
                                               {Wide(path), u"out of memory"}),
                         VMFS_HERE);
  }
  // Set only after the module is recorded, so a caller never receives the index of a handle
  // already closed.
  if (moduleIndex != nullptr) *moduleIndex = index;

  std::u16string failure;
  try {
    Registrar registrar(*state_, index);
    entry(&registrar);
    return Common::Error();
  } catch (const Common::Error& error) {
    failure = Describe(error);
  } catch (const std::exception& exception) {
    failure = Wide(exception.what());
  } catch (...) {
    failure = u"unknown exception";
  }
  return Common::Error(kLoadAddonsFailedCode,
                       Common::FormatMessage(Msg::kHostLoadAddonsFailed, {Wide(path), failure}),
                       VMFS_HERE);
}

void ModuleHost::SetAddonFilter(AddonFilter filter) { state_->filter = std::move(filter); }

std::vector<Core::Addon*> ModuleHost::Addons() const {
  std::vector<Core::Addon*> addons;
  addons.reserve(state_->addons.size());
  for (const State::Entry& entry : state_->addons) addons.push_back(entry.addon.get());
  return addons;
}

Core::Addon* ModuleHost::Find(const std::string& name) const {
  for (const State::Entry& entry : state_->addons) {
    if (entry.addon->GetName() == name) return entry.addon.get();
  }
  return nullptr;
}

void ModuleHost::SetTraceLevel(std::int32_t level) { state_->traceLevel = level; }

Core::AddonEnvironment ModuleHost::Environment() {
  Core::AddonEnvironment environment;
  environment.provider = this;
  environment.traceLevel = state_->traceLevel;
  return environment;
}

void ModuleHost::Initialize() {
  const Core::AddonEnvironment environment = Environment();
  for (State::Entry& entry : state_->addons) entry.addon->Initialize(environment);
}

void ModuleHost::UnloadModule(std::size_t moduleIndex) {
  if (moduleIndex >= state_->modules.size()) return;  // already gone with Unload()
  auto& addons = state_->addons;
  // Last registered first, as Unload() does.
  for (std::size_t i = addons.size(); i-- > 0;) {
    // Walking down from the end, an erase shifts only entries already visited.
    if (addons[i].module == moduleIndex) addons.erase(addons.begin() + i);
  }
  State::Module& module = state_->modules[moduleIndex];
  if (module.handle != nullptr) {
    ::dlclose(module.handle);
    module.handle = nullptr;
  }
}

void ModuleHost::Unload() {
  // Add-ons go before the code that implements them.
  while (!state_->addons.empty()) state_->addons.pop_back();
  for (auto it = state_->modules.rbegin(); it != state_->modules.rend(); ++it) {
    if (it->handle != nullptr) ::dlclose(it->handle);
  }
  state_->modules.clear();
}

std::shared_ptr<Core::AddonsLoader> ModuleHost::GetLoader() {
  // The loader keeps a reference to this host.
  return std::make_shared<Loader>(*this);
}

}  // namespace Host
