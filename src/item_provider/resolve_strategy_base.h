#pragma once
// GctFileItemProvider::ResolveStrategyBase: what every resolve strategy does
// the same way: the root keys and root path of the provider, the check of a
// parent's type, key-to-path translation, opening the virtual file system,
// making the two item iterators and running the attribute builder. Derived
// strategies supply the item types, the type and identifier of an object,
// its parent and (where they differ) the key/path conversions.

#include <memory>
#include <string>
#include <vector>

#include "gtob/gct/item_attribute_builder.h"
#include "item_provider/resolve_strategy.h"

namespace GctFileItemProvider {

class ResolveStrategyBase : public ResolveStrategy {
 public:
  /// Error code of EnsureParentTypeSupported: "Cannot find GXT item type '{0}'."
  static constexpr std::uint32_t kUnknownItemTypeCode = 0x14B0015;

  ResolveStrategyBase(std::vector<Gtob::Gxt::ItemKey> rootKeys, std::u16string rootPath,
                      std::shared_ptr<Gtob::Gct::ItemAttributeBuilder> attributeBuilder);

  std::u16string KeyToPath(const Gtob::Gxt::ItemKey& key) const override;
  bool EnsureParentTypeSupported(const std::string& typeName) const override;
  std::vector<Gtob::Gxt::ItemKey> GetRootKeys() const override;
  void BuildAttributes(const Gtob::Gxt::ItemKey& key, const Gtob::Gxt::ItemKey& extraKey,
                       Por::Construction::Unit& unit,
                       Por::Construction::UnitFactory& unitFactory) const override;
  std::unique_ptr<VfsEnumerator> OpenEnumerator(const std::u16string& path,
                                                VfsObject& object) const override;
  std::shared_ptr<VfsFileSystem> OpenVfs(
      const FileManagement::Addon::VfsRegistryHelper& registry, const Gtob::Gxt::ItemID& id,
      const FileManagement::Addon::Credentials& credentials) const override;
  std::unique_ptr<ResolveChildIterator> CreateResolveIterator(
      std::shared_ptr<VfsFileSystem> vfs, Por::Construction::UnitFactory& unitFactory,
      const Gtob::Gxt::ItemID& id, const Gtob::Gxt::ItemKey& key) const override;
  std::unique_ptr<ChildrenIterator> CreateChildrenIterator(
      std::shared_ptr<VfsFileSystem> vfs, Por::Construction::UnitFactory& unitFactory,
      const Gtob::Gxt::ItemKey& parentKey, const std::u16string& path) const override;
  /// False: a resolved object has the type its key names.
  bool IsTypeComputed(const std::string& typeName) const override;
  /// Does nothing.
  void OnAttributesBuilt(const Gtob::Gxt::ItemKey& key, const Gtob::Gxt::ItemKey& extraKey,
                         Por::Construction::Unit& unit,
                         Por::Construction::UnitFactory& unitFactory) const override;
  /// The first root key, whatever the path.
  Gtob::Gxt::ItemKey KeyFromVfsPath(const std::u16string& vfsPath) const override;
  /// The root path, whatever the key.
  std::u16string VfsPathFromKey(const Gtob::Gxt::ItemKey& key) const override;
  /// `id` unchanged.
  std::u16string IdToPath(const Gtob::Gxt::ItemID& id) const override;

 protected:
  const std::vector<Gtob::Gxt::ItemKey>& RootKeys() const { return rootKeys_; }
  const std::vector<std::string>& ParentTypes() const { return parentTypes_; }
  const std::u16string& RootPath() const { return rootPath_; }

 private:
  std::vector<Gtob::Gxt::ItemKey> rootKeys_;
  std::vector<std::string> parentTypes_;  // the type of every root key, in order
  std::u16string rootPath_;
  std::shared_ptr<Gtob::Gct::ItemAttributeBuilder> attributeBuilder_;
};

}  // namespace GctFileItemProvider
