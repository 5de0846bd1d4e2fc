#pragma once
// Gtob::Gct::ComputerProtectionAddon: the protection add-on of one VMFS item
// type ("VmfsDirProtector" for "mms::vm::dir", ...). Its protector is not
// available yet: GetProtector reports so.

#include <cstdint>
#include <string>

#include "addons/addon_impl_base.h"
#include "common/guid.h"
#include "gtob/gct/protection_addon.h"

namespace Gtob {
namespace Gct {

class ComputerProtectionAddon final
    : public Core::AddOnImplBase<ProtectionAddon, Core::Detail::EmptyBase> {
 public:
  ComputerProtectionAddon(const Common::Guid& id, const std::string& itemTypeName,
                          const std::string& name);

  std::string GetName() const override { return name; }
  std::uint32_t GetVersion() const override { return 1; }

  Common::Error GetProtector(ProtectionContext* context, Protector*& protector) override;
  void ReleaseProtector() override {}

  const Common::Guid& GetId() const { return id; }
  const std::string& GetItemTypeName() const { return itemTypeName; }

 private:
  Common::Guid id;
  std::string itemTypeName;
  std::string name;  // the registration name; the base's default name goes unused
};

}  // namespace Gct
}  // namespace Gtob
