// The module host's failures; loading the real module is end-to-end.

#include "host/module_host.h"

#include <gtest/gtest.h>

#include "core/addons_loader.h"
#include "runtime/strings.h"

namespace {

// Every unusable path must fail the same way through Load and through the loader from GetLoader,
// name the path in its message and leave no addons behind.
TEST(ModuleHost, ReportsFilesItCannotUse) {
  struct Case {
    const char* what;
    std::string path;
    std::uint32_t code;
  };
  // The third path is a real shared library without a LoadAddons export, so its failure code is
  // the missing entry point rather than the load.
  const Case cases[] = {
      {"missing file", "/nonexistent/libmodule.so", Host::kCannotLoadModuleCode},
      {"not a shared object", "/proc/self/status", Host::kCannotLoadModuleCode},
      {"no LoadAddons", VMFS_HOST_LIBRARY_PATH, Host::kNoEntryPointCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host::ModuleHost host;
    const Common::Error error = host.Load(c.path);
    EXPECT_EQ(error.Code(), c.code);
    EXPECT_NE(Common::ConvertToUtf8(error.Message()).find(c.path), std::string::npos)
        << Common::ConvertToUtf8(error.Message());
    EXPECT_TRUE(host.Addons().empty());
    EXPECT_EQ(host.GetLoader()->LoadModule(c.path.c_str()).Code(), c.code);
  }
}

// The trace level starts at 2 and follows SetTraceLevel; with nothing loaded, Find yields null
// even for this provider name.
TEST(ModuleHost, TheEnvironmentNamesTheHostAndItsLevel) {
  Host::ModuleHost host;
  EXPECT_EQ(host.Environment().provider, &host);
  EXPECT_EQ(host.Environment().traceLevel, 2);
  host.SetTraceLevel(6);
  EXPECT_EQ(host.Environment().traceLevel, 6);
  EXPECT_EQ(host.Find("VmfsItemProvider"), nullptr);
}

}  // namespace
