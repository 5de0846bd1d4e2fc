#pragma once
// Gtob::Gct::ComputerProtectionAddon: the protection add-on of one VMFS item
// type ("VmfsDirProtector" for "mms::vm::dir", ...). It owns at most one
// protector: made on the first GetProtector, handed out by pointer until
// ReleaseProtector or the add-on's end. Called from one host thread at a
// time; never throws to the host.

#include <cstdint>
#include <memory>
#include <string>

#include "addons/addon_impl_base.h"
#include "common/guid.h"
#include "gtob/gct/protection_addon.h"
#include "gtob/gct/protector.h"
#include "por/unit.h"
#include "protection/computer_protector_factory.h"

namespace Gtob {
namespace Gct {

class ComputerProtectionAddon final
    : public Core::AddOnImplBase<ProtectionAddon, Core::Detail::EmptyBase> {
 public:
  /// A protector could not be made: "Cannot create '{0}'." with the add-on's
  /// name, and the reason as its cause.
  static constexpr std::uint32_t kCannotCreateCode = 0x133003C;

  /// The placeholder protector's add-on for items of `itemTypeName`.
  ComputerProtectionAddon(const Common::Guid& id, const std::string& itemTypeName,
                          const std::string& name);
  /// The same with another protector factory (tests). A null factory is a
  /// broken invariant: GetProtector then asserts and reports an error.
  ComputerProtectionAddon(const Common::Guid& id, const std::string& itemTypeName,
                          const std::string& name,
                          std::unique_ptr<ComputerProtectorFactory> factory);
  ~ComputerProtectionAddon() override;

  std::string GetName() const override { return name; }
  std::uint32_t GetVersion() const override { return 1; }

  Common::Error GetProtector(ProtectionContext* context, Protector*& protector) override;
  void ReleaseProtector() override;

  const Common::Guid& GetId() const { return id; }
  /// The unit that describes the protected items: "ItemType" = their type.
  const std::shared_ptr<const Por::View::Unit>& GetBehaviour() const { return behaviour; }

 private:
  std::unique_ptr<Protector> protector;
  Common::Guid id;
  std::shared_ptr<const Por::View::Unit> behaviour;
  std::string name;  // the registration name; the base's default name goes unused
  std::unique_ptr<ComputerProtectorFactory> factory;
};

}  // namespace Gct
}  // namespace Gtob
