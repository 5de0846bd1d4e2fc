#pragma once
// The item-type names of the VMFS provider: one machine-level root type and
// the three types of the datastore tree below it. Built at start-up.

#include <string>

namespace GctFileItemProvider {

extern const std::string kVmfsMachineItemType;  ///< "mms::vm::machine"
extern const std::string kVmfsSysRootItemType;  ///< "mms::vm::sys_root"
extern const std::string kVmfsDirItemType;      ///< "mms::vm::dir"
extern const std::string kVmfsFileItemType;     ///< "mms::vm::file"

}  // namespace GctFileItemProvider
