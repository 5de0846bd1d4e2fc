#pragma once
// The module-wide add-on controller: created on first use, destroyed when
// the module unloads. It holds the module's binding to the host tracer and
// the loading triggers.

namespace Core {

class AddonController;
class AddonRegistrar;

/// The controller, created (and the module's tracing bound) on first call.
AddonController& GetAddonController();

/// Runs the triggers, in the order they were added, with `registrar`.
/// Exceptions from a trigger propagate.
void RunAddonLoadingTriggers(AddonRegistrar& registrar);

}  // namespace Core
