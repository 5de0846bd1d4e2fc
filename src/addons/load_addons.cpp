// The module's entry point, and the start-up code that routes safe
// assertions into the module's tracing.

#include "core/load_addons.h"

#include <string>

#include "addons/controller.h"
#include "addons/module.h"
#include "addons/trace.h"
#include "runtime/safe_assert.h"
#include "runtime/strings.h"

namespace {

// Safe-assertion event reports (the assertion line, then its stack) become
// traces: level 5, values 0 and 27.
void TraceAssertionEvent(const char* text) {
  if (text == nullptr) return;
  const std::u16string wide = Common::Widen(text);
  Logging::TraceMessage(Logging::kLevelAssertion, 0, 27, wide.c_str());
}

// Lives in the same unit as LoadAddons so that linking the entry point
// always brings the sink with it.
[[maybe_unused]] const bool kAssertionSinkInstalled =
    (Common::SetSafeAssertEventSink(&TraceAssertionEvent), true);

}  // namespace

extern "C" void LoadAddons(Core::AddonRegistrar* registrar) {
  Core::Module module;
  Core::GetAddonController();  // first call binds the module's tracing
  Core::RunAddonLoadingTriggers(*registrar);
  module.RegisterAddons(registrar);
}
