#pragma once
// GctFileItemProvider::FsResolveStrategyBase: the layer of a resolve strategy
// over a tree of a host virtual file system. It holds the tree's three item
// types (system root, directory, file), names an object's item by its VFS
// path and finds the key of an object's parent. The concrete strategy fills
// the item types and decides an object's type and the key/path conversions.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gtob/gct/item_attribute_builder.h"
#include "gtob/gxt/item_key.h"
#include "gtob/gxt/item_type.h"
#include "item_provider/resolve_strategy_base.h"
#include "por/unit_factory.h"

namespace GctFileItemProvider {

class FsResolveStrategyBase : public ResolveStrategyBase {
 public:
  /// Kind of the machine-level object at the top of the tree; it stands for
  /// the root key.
  static constexpr std::uint32_t kMachineKind = 138;

  /// `porViewUnitFactory` is for the derived class, which builds its item
  /// types with it. A list of other than exactly one root key is a broken
  /// invariant: reported by a safe assertion, construction goes on.
  FsResolveStrategyBase(Por::Construction::UnitFactory& porViewUnitFactory,
                        const std::vector<Gtob::Gxt::ItemKey>& rootItemKeysList,
                        const std::u16string& vfsRootPrefix,
                        std::shared_ptr<Gtob::Gct::ItemAttributeBuilder> attributeBuilder);
  ~FsResolveStrategyBase() override;

  /// The system-root, directory and file types, in that order.
  void EnumerateItemTypes(Gtob::Gxt::ItemTypeVisitor& visitor) const override;
  /// The object's full VFS path.
  Gtob::Gxt::ItemID GetNodePath(VfsObject& object) const override;
  /// The root key for an object without parent or whose parent is the
  /// machine-level object; otherwise the parent's path with its item type.
  Gtob::Gxt::ItemKey GetParentKey(VfsObject& object) const override;

 protected:
  /// True for the native path "/" (a volume root) and for kinds 130..133.
  static bool IsSystemRoot(std::uint32_t kind, const std::u16string& nativePath);

  std::shared_ptr<Gtob::Gxt::ItemType> sysRootType;
  std::shared_ptr<Gtob::Gxt::ItemType> dirType;
  std::shared_ptr<Gtob::Gxt::ItemType> fileType;
};

}  // namespace GctFileItemProvider
