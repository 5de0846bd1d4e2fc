// The placeholder protector of the VMFS item types and its factory.

#include <memory>
#include <utility>

#include "protection/computer_protector_factory.h"
#include "protection/delegating_selection.h"
#include "protection/null_protection.h"

namespace {

// Holds nothing but the id and behaviour it was given, so Reset has no state to clear.
class DummyProtector final : public Gtob::Gct::BaseProtector {
 public:
  DummyProtector(const Common::Guid& id, std::shared_ptr<const Por::View::Unit> behaviour)
      : id(id), behaviour(std::move(behaviour)) {}

  Common::Guid GetId() const override { return id; }

  /// Null when there is no selection to wrap.
  std::unique_ptr<Gtob::Gct::Selection> CreateSelection(Gtob::Gct::Selection* base) override {
    // A null base gives a null selection. Otherwise the wrapper keeps a reference to `*base`, so
    // the base must outlive it.
    if (base == nullptr) return nullptr;
    return std::make_unique<Gtob::Gct::DelegatingSelection>(*base);
  }

  std::unique_ptr<Gtob::Gct::Protection> CreateProtection() override {
    // Each call returns a new NullProtection, which completes its run before Run returns.
    return std::make_unique<Gtob::Gct::NullProtection>();
  }

  std::shared_ptr<const Por::View::Unit> GetBehaviour() const override { return behaviour; }

  void Reset() override {}

 private:
  Common::Guid id;
  std::shared_ptr<const Por::View::Unit> behaviour;
};

class DummyProtectorFactory final : public Gtob::Gct::ComputerProtectorFactory {
 public:
  // The context is ignored; the protector depends only on the id and the behaviour.
  std::unique_ptr<Gtob::Gct::Protector> CreateProtector(
      Gtob::Gct::ProtectionContext* /*context*/, const Common::Guid& id,
      const std::shared_ptr<const Por::View::Unit>& behaviour) override {
    return std::make_unique<DummyProtector>(id, behaviour);
  }
};

}  // namespace

namespace Gtob {
namespace Gct {

std::unique_ptr<ComputerProtectorFactory> MakeDummyProtectorFactory() {
  return std::make_unique<DummyProtectorFactory>();
}

}  // namespace Gct
}  // namespace Gtob
