/*
 * Creates the module's add-ons and hands them to the registrar in this order: the VMFS item
 * provider, then protection add-ons for the directory, file and system-root item types. Each
 * protection add-on gets its id parsed from fixed GUID text.
 */
#include "addons/module.h"

#include <memory>
#include <string>

#include "addons/module_addons.h"
#include "common/guid.h"
#include "core/addon_registrar.h"
#include "protection/computer_protection_addon.h"
#include "vmfs/vmfs_item_types.h"

namespace Core {
namespace {

Common::Guid ParseGuid(const char* text) {
  Common::Guid guid;  // all zero when the text does not parse
  Common::StringToGuid(text, guid);
  return guid;
}

void Offer(AddonRegistrar* registrar, std::unique_ptr<Addon> addon) {
  // If Register throws, `addon` still destroys the add-on as the exception unwinds, and the
  // add-ons after it are never offered.
  registrar->Register(addon);
  // Whatever the registrar left in place is declined; `addon` destroys it.
}

std::unique_ptr<Addon> MakeProtector(const char* id, const std::string& itemType,
                                     const char* name) {
  // `name` becomes the add-on's registration name, the one GetName returns; `itemType` is stored
  // and returned by GetItemTypeName.
  return std::make_unique<Gtob::Gct::ComputerProtectionAddon>(ParseGuid(id), itemType, name);
}

}  // namespace

void Module::RegisterAddons(AddonRegistrar* registrar) {
  Offer(registrar, Gtob::Gxt::CreateVmfsItemProviderAddon());
  Offer(registrar, MakeProtector("F7B9FC1A-ECC6-45ab-809F-65CBAB379B9C",
                                 GctFileItemProvider::kVmfsDirItemType, "VmfsDirProtector"));
  Offer(registrar, MakeProtector("07FCAA39-F058-48a9-99BA-86901B4026E7",
                                 GctFileItemProvider::kVmfsFileItemType, "VmfsFileProtector"));
  Offer(registrar, MakeProtector("9402D3C0-8588-404c-8ABA-278EFA83B145",
                                 GctFileItemProvider::kVmfsSysRootItemType,
                                 "VmfsSysRootProtector"));
}

}  // namespace Core
