#include "addons/controller.h"

#include <list>
#include <memory>

#include "addons/logging_bind.h"
#include "core/addon_controller.h"
#include "core/addon_loading_trigger.h"

namespace Core {
namespace {

class Controller final : public AddonController {
 public:
  // A function-local static: thread-safe creation, and its destructor runs
  // among the module's exit handlers when the module unloads.
  static Controller& Instance() {
    static Controller instance;
    return instance;
  }

  void AddTrigger(std::unique_ptr<AddonLoadingTrigger> trigger) override {
    // If either step throws, the trigger is destroyed on the way out.
    std::shared_ptr<AddonLoadingTrigger> shared(std::move(trigger));
    triggers.push_back(std::move(shared));
  }

  void RunTriggers(AddonRegistrar& registrar) {
    for (const auto& entry : triggers) {
      // The copy keeps the trigger alive for the call, even if it throws.
      std::shared_ptr<AddonLoadingTrigger> trigger = entry;
      if (trigger) trigger->OnLoadAddons(registrar);
    }
  }

 private:
  Controller() : bound(bind.IsRegistered()) {}

  // Triggers go first; the binding unregisters itself after them.
  ~Controller() override { triggers.clear(); }

  Logging::Bind bind;
  // Whether `bind` was the module's first binding (and so is the one the
  // composite trace logic holds).
  [[maybe_unused]] bool bound;
  std::list<std::shared_ptr<AddonLoadingTrigger>> triggers;
};

}  // namespace

AddonController& GetAddonController() { return Controller::Instance(); }

void RunAddonLoadingTriggers(AddonRegistrar& registrar) {
  Controller::Instance().RunTriggers(registrar);
}

}  // namespace Core
