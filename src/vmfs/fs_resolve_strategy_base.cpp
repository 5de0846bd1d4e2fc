#include "vmfs/fs_resolve_strategy_base.h"

#include <utility>

#include "common/error.h"
#include "runtime/safe_assert.h"

namespace GctFileItemProvider {
namespace {

constexpr const char* kSource =
    "managers/gtob/providers/file_item_provider/local/fs_resolve_strategy_base";
constexpr int kRootKeysAssertionLine = 51;

// Host VFS operations report failure by result; here a failure is thrown.
void ThrowIfFailed(const Common::Error& error) {
  if (error) throw error;
}

}  // namespace

FsResolveStrategyBase::FsResolveStrategyBase(
    Por::Construction::UnitFactory& /*porViewUnitFactory*/,
    const std::vector<Gtob::Gxt::ItemKey>& rootItemKeysList, const std::u16string& vfsRootPrefix,
    std::shared_ptr<Gtob::Gct::ItemAttributeBuilder> attributeBuilder)
    : ResolveStrategyBase(rootItemKeysList, vfsRootPrefix, std::move(attributeBuilder)) {
  // The parent-key rules below know a single root only; more (or none) is
  // a mistake of the provider's author, not a reason to fail.
  VMFS_SAFE_ASSERT_AT(rootItemKeysList.size() == 1 &&
                          "Currently only the one root item should be available",
                      kSource, kRootKeysAssertionLine);
}

FsResolveStrategyBase::~FsResolveStrategyBase() {
  fileType.reset();
  dirType.reset();
  sysRootType.reset();
}

void FsResolveStrategyBase::EnumerateItemTypes(Gtob::Gxt::ItemTypeVisitor& visitor) const {
  visitor.Add(sysRootType);
  visitor.Add(dirType);
  visitor.Add(fileType);
}

Gtob::Gxt::ItemID FsResolveStrategyBase::GetNodePath(VfsObject& object) const {
  Gtob::Gxt::ItemID path;
  ThrowIfFailed(object.GetPath(path));
  return path;
}

Gtob::Gxt::ItemKey FsResolveStrategyBase::GetParentKey(VfsObject& object) const {
  std::shared_ptr<VfsObject> parent;
  ThrowIfFailed(object.GetParent(parent));
  if (!parent) return KeyFromVfsPath(std::u16string());

  std::uint32_t kind = 0;
  ThrowIfFailed(parent->GetKind(kind));
  // The machine-level top of the tree is represented by the root key.
  if (kind == kMachineKind) return KeyFromVfsPath(std::u16string());

  std::u16string path;
  ThrowIfFailed(parent->GetPath(path));
  std::string type = GetItemType(*parent);
  return Gtob::Gxt::ItemKey(std::move(path), std::move(type));
}

bool FsResolveStrategyBase::IsSystemRoot(std::uint32_t kind, const std::u16string& nativePath) {
  return nativePath == u"/" || (kind >= 130 && kind < 134);
}

}  // namespace GctFileItemProvider
