// vmfs-addons: loads an add-on module through the reference host and prints
// the add-ons it registered, with the interfaces each one answers.
//
//   vmfs-addons [--resources DIR] [--language LANG] [--trace-level N] MODULE

#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/dynamic_caster.h"
#include "core/addon.h"
#include "gtob/gct/protection_addon.h"
#include "gtob/gxt/item_provider_addon.h"
#include "host/module_host.h"
#include "host/resource_library.h"
#include "host/tracer.h"
#include "runtime/strings.h"

namespace {

// name is only printed; key is what gets passed to Cast.
struct KnownInterface {
  const char* name;  // readable name
  const char* key;   // cast key
};

// The interfaces a host asks add-ons for. Interfaces this build has no
// header for are named by their key.
std::vector<KnownInterface> KnownInterfaces() {
  return {
      {"Gtob::Gxt::ItemProviderAddOn", Common::InterfaceKey<Gtob::Gxt::ItemProviderAddOn>()},
      {"Gtob::Gct::ProtectionAddon", Common::InterfaceKey<Gtob::Gct::ProtectionAddon>()},
      {"FileManagement::Addon::VfsAccessor", "PN14FileManagement5Addon11VfsAccessorE"},
  };
}

// For example, "lib/libx.so" gives "lib" and a bare "libx.so" gives ".". A path like "/libx.so"
// gives "", which makes the default resource folder "/../resources".
std::string ModuleDirectory(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Loads an add-on module through the reference host and lists its add-ons."};
  std::string modulePath;
  std::string resources;
  std::string language = "en";
  int traceLevel = 2;
  app.add_option("module", modulePath, "The module file, e.g. libvmfs_item_provider.so")
      ->required();
  app.add_option("--resources", resources,
                 "Folder of the per-language resources (default: <module dir>/../resources)");
  app.add_option("--language", language, "Language of the module's messages")
      ->capture_default_str();
  app.add_option("--trace-level", traceLevel, "Lowest trace level written to stderr")
      ->capture_default_str();
  // On --help or a parse error, the macro returns from main with CLI11's exit code.
  CLI11_PARSE(app, argc, argv);

  Host::DefaultTracer().SetLevel(traceLevel);
  Host::ResourceLibrary& library = Host::ResourceLibrary::Instance();
  library.SetFolder(resources.empty() ? ModuleDirectory(modulePath) + "/../resources"
                                      : resources);
  // Exit code 2 marks a bad language name, and 1 marks a failed module load.
  if (!library.SetLanguage(language)) {
    std::fprintf(stderr, "vmfs-addons: '%s' is not a language name\n", language.c_str());
    return 2;
  }

  Host::ModuleHost host;
  host.SetTraceLevel(traceLevel);
  // The same level is given to the module host as to the default tracer.
  if (Common::Error error = host.Load(modulePath)) {
    std::fprintf(stderr, "vmfs-addons: error 0x%08X: %s\n", error.Code(),
                 Common::ConvertToUtf8(error.Message()).c_str());
    return 1;
  }
  // Reached only after a successful Load.
  host.Initialize();

  const std::vector<Core::Addon*> addons = host.Addons();
  std::printf("%s: %zu add-on(s)\n", modulePath.c_str(), addons.size());
  for (Core::Addon* addon : addons) {
    std::printf("  %-22s version %u\n", addon->GetName().c_str(), addon->GetVersion());
    // Every add-on is tried against every known interface, and a line is printed for each cast
    // that returns non-null. Interfaces missing from the list are never reported.
    for (const KnownInterface& known : KnownInterfaces()) {
      if (addon->Cast(known.key) != nullptr) {
        std::printf("    %-36s (%s)\n", known.name, known.key);
      }
    }
  }
  return 0;
}
