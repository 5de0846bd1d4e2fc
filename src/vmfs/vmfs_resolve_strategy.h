#pragma once
// GctFileItemProvider::VmfsResolveStrategy: the resolve strategy of the VMFS
// item provider. Datastores (system roots), folders and files hang below one
// machine-level root item whose VFS path is "zvfs:/vmfile"; the path of an
// object inside a datastore carries the machine in its query, e.g.
//   zvfs:/vmfile?file://<machine GUID>/<datastore>/<dir>/<file>
//
// Immutable after construction and shared (std::shared_ptr) by the provider
// and its iterators; every operation may run on any thread.

#include <memory>
#include <string>
#include <vector>

#include "vmfs/fs_resolve_strategy_base.h"
#include "vmfs/vmfs_item_types.h"

namespace GctFileItemProvider {

class VmfsResolveStrategy : public FsResolveStrategyBase {
 public:
  /// The VMFS add-on passes one root key (empty id, "mms::vm::machine"),
  /// the root path "zvfs:/vmfile" and its composite attribute builder.
  VmfsResolveStrategy(Por::Construction::UnitFactory& porViewUnitFactory,
                      const std::vector<Gtob::Gxt::ItemKey>& rootItemKeysList,
                      const std::u16string& vfsRootPrefix,
                      std::shared_ptr<Gtob::Gct::ItemAttributeBuilder> attributeBuilder);
  ~VmfsResolveStrategy() override;

  /// In order of precedence: a system root (native path "/" or kinds
  /// 130..133) is "mms::vm::sys_root"; the machine-level kind 138 is the
  /// machine type; other kinds above 127 are "mms::vm::dir", the rest
  /// "mms::vm::file". Failures of the object are thrown.
  std::string GetItemType(VfsObject& object) const override;
  /// True for "mms::vm::dir" and "mms::vm::sys_root" (byte for byte).
  bool IsContainerType(const std::string& type) const override;
  /// The machine key of a VFS path: the host of the URI in the path's
  /// query, type "mms::vm::machine". "zvfs:/vmfile" and "" give the root
  /// key (empty id).
  Gtob::Gxt::ItemKey KeyFromVfsPath(const std::u16string& vfsPath) const override;
  /// "zvfs:/vmfile", with the key's id carried as the host of an inner URI
  /// in the query; the root key (empty id) gives exactly "zvfs:/vmfile".
  std::u16string VfsPathFromKey(const Gtob::Gxt::ItemKey& key) const override;

  /// The text of the machine part of a VFS path: the host of the URI in the
  /// path's query (empty for "zvfs:/vmfile" and for "").
  static std::u16string MachineOf(const std::u16string& vfsPath);

  /// An item type with the VMFS description unit: "AlternativeNames" =
  /// ["vm_file"] (UTF-16 strings), "ResolveRoots" = ["mms::vm::machine"],
  /// each written as a list by the Por serializer.
  static std::shared_ptr<Gtob::Gxt::ItemType> MakeItemType(
      const std::string& name, bool recursive, const std::vector<std::string>& parentTypes,
      Por::Construction::UnitFactory& factory);
};

}  // namespace GctFileItemProvider
