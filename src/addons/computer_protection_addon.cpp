/*
 * Builds one protection add-on per VMFS item type from its id, item type and registration name.
 * Asking any of them for a protector always yields a not-available-yet error and leaves the out
 * pointer as it was.
 */
#include "addons/computer_protection_addon.h"

#include "addons/not_available.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("managers/gtob/protection/computer_protector/addon", 0x3C6EF372FE94F82Bull);

namespace Gtob {
namespace Gct {

ComputerProtectionAddon::ComputerProtectionAddon(const Common::Guid& id,
                                                 const std::string& itemTypeName,
                                                 const std::string& name)
    : id(id), itemTypeName(itemTypeName), name(name) {}

Common::Error ComputerProtectionAddon::GetProtector(ProtectionContext*, Protector*&) {
  return Core::MakeNotAvailableYetError("GetProtector", VMFS_HERE);
}

}  // namespace Gct
}  // namespace Gtob
