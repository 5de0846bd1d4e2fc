#pragma once
// GctFileItemProvider::ResolveStrategy: everything a file item provider asks
// of one particular file system: its item types, how a key becomes a VFS path
// and back, the type, identifier and parent of a VFS object, and how the
// provider's iterators are made.
//
// A strategy is immutable once built and is shared (always through a
// std::shared_ptr, which the iterator-creating operations rely on) by the
// provider and every iterator it creates; any operation may run on any
// thread. Failures are thrown as Common::Error.

#include <memory>
#include <string>
#include <vector>

#include "common/non_copyable.h"
#include "file_management/credentials_provider.h"
#include "file_management/vfs.h"
#include "gtob/gxt/item_key.h"
#include "gtob/gxt/item_type_visitor.h"
#include "por/unit.h"
#include "por/unit_factory.h"

namespace FileManagement {
namespace Addon {
class VfsRegistryHelper;
}
}  // namespace FileManagement

namespace GctFileItemProvider {

class ChildrenIterator;
class ResolveChildIterator;

using FileManagement::Addon::VfsEnumerator;
using FileManagement::Addon::VfsFileSystem;
using FileManagement::Addon::VfsObject;

class ResolveStrategy : public std::enable_shared_from_this<ResolveStrategy>,
                        private Common::NonCopyable {
 public:
  virtual ~ResolveStrategy() = default;

  /// Hands every item type served to `visitor`, one call each.
  virtual void EnumerateItemTypes(Gtob::Gxt::ItemTypeVisitor& visitor) const = 0;
  /// The identifier of the item of `object`: its full VFS path.
  virtual Gtob::Gxt::ItemID GetNodePath(VfsObject& object) const = 0;
  /// The item-type name of `object`.
  virtual std::string GetItemType(VfsObject& object) const = 0;
  /// The VFS path of the item of `key`.
  virtual std::u16string KeyToPath(const Gtob::Gxt::ItemKey& key) const = 0;
  /// True when items of `typeName` may have children here; throws otherwise.
  virtual bool EnsureParentTypeSupported(const std::string& typeName) const = 0;
  virtual std::vector<Gtob::Gxt::ItemKey> GetRootKeys() const = 0;
  /// The key of the parent item of an object resolved by key.
  virtual Gtob::Gxt::ItemKey GetParentKey(VfsObject& object) const = 0;
  /// Lets the provider's attribute builder add to `unit`.
  virtual void BuildAttributes(const Gtob::Gxt::ItemKey& key, const Gtob::Gxt::ItemKey& extraKey,
                               Por::Construction::Unit& unit,
                               Por::Construction::UnitFactory& unitFactory) const = 0;
  /// The enumerator of the children of `object` (found at `path`).
  virtual std::unique_ptr<VfsEnumerator> OpenEnumerator(const std::u16string& path,
                                                        VfsObject& object) const = 0;
  /// The file system that serves `id`, opened with `credentials`.
  virtual std::shared_ptr<VfsFileSystem> OpenVfs(
      const FileManagement::Addon::VfsRegistryHelper& registry, const Gtob::Gxt::ItemID& id,
      const FileManagement::Addon::Credentials& credentials) const = 0;
  /// The iterator that yields the one item of `key` (found at `id`).
  virtual std::unique_ptr<ResolveChildIterator> CreateResolveIterator(
      std::shared_ptr<VfsFileSystem> vfs, Por::Construction::UnitFactory& unitFactory,
      const Gtob::Gxt::ItemID& id, const Gtob::Gxt::ItemKey& key) const = 0;
  /// The iterator over the children of `parentKey` (found at `path`).
  virtual std::unique_ptr<ChildrenIterator> CreateChildrenIterator(
      std::shared_ptr<VfsFileSystem> vfs, Por::Construction::UnitFactory& unitFactory,
      const Gtob::Gxt::ItemKey& parentKey, const std::u16string& path) const = 0;
  /// True: a resolved object's type comes from GetItemType, not from the key.
  virtual bool IsTypeComputed(const std::string& typeName) const = 0;
  /// True when items of `typeName` are containers.
  virtual bool IsContainerType(const std::string& typeName) const = 0;
  /// Called after the attribute builder ran.
  virtual void OnAttributesBuilt(const Gtob::Gxt::ItemKey& key, const Gtob::Gxt::ItemKey& extraKey,
                                 Por::Construction::Unit& unit,
                                 Por::Construction::UnitFactory& unitFactory) const = 0;
  virtual Gtob::Gxt::ItemKey KeyFromVfsPath(const std::u16string& vfsPath) const = 0;
  virtual std::u16string VfsPathFromKey(const Gtob::Gxt::ItemKey& key) const = 0;
  virtual std::u16string IdToPath(const Gtob::Gxt::ItemID& id) const = 0;
};

}  // namespace GctFileItemProvider
