/*
 * Supplies the part of a resolve strategy that is fixed at construction: the root keys with their
 * types, a root path and an optional attribute builder. Parent-type checks and KeyToPath test
 * whether a type is one of the root types. By default, the key, path and identifier conversions
 * give the first root key, the root path and the identifier itself, and derived strategies may
 * override them. The iterator factories hand each iterator a shared_ptr to this strategy, so a
 * shared_ptr must already own it.
 */
#include "item_provider/resolve_strategy_base.h"

#include <algorithm>
#include <utility>

#include "item_provider/item_iterators.h"
#include "item_provider/vfs_registry_helper.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"
#include "runtime/strings.h"

VMFS_ERROR_SOURCE("managers/gtob/providers/file_item_provider/common/impl/resolve_strategy_base",
                  0x510E527FADE682D1ull);

namespace GctFileItemProvider {
namespace {

/// What an object that reports success without an enumerator has: nothing.
class EmptyEnumerator final : public VfsEnumerator {
 public:
  bool MoveNext() override { return false; }
  std::shared_ptr<VfsObject> Current() override { return nullptr; }
};

// Copies each key's type in order, duplicates included, so parentTypes_ lines up with rootKeys_ by
// index.
std::vector<std::string> TypesOf(const std::vector<Gtob::Gxt::ItemKey>& keys) {
  std::vector<std::string> types;
  types.reserve(keys.size());
  for (const Gtob::Gxt::ItemKey& key : keys) types.push_back(key.type);
  return types;
}

}  // namespace

// rootKeys_ is declared before parentTypes_, so it has already been moved in when TypesOf reads
// it. Reordering those fields would make TypesOf read an unconstructed vector.
ResolveStrategyBase::ResolveStrategyBase(
    std::vector<Gtob::Gxt::ItemKey> rootKeys, std::u16string rootPath,
    std::shared_ptr<Gtob::Gct::ItemAttributeBuilder> attributeBuilder)
    : rootKeys_(std::move(rootKeys)),
      parentTypes_(TypesOf(rootKeys_)),
      rootPath_(std::move(rootPath)),
      attributeBuilder_(std::move(attributeBuilder)) {}

std::u16string ResolveStrategyBase::KeyToPath(const Gtob::Gxt::ItemKey& key) const {
  // A key whose type is a root type takes VfsPathFromKey, which by default is the root path. For
  // example, with a root key of type "disk", a key of type "disk" yields rootPath_ whatever its
  // identifier. Any other key is mapped from its identifier by IdToPath.
  if (std::find(parentTypes_.begin(), parentTypes_.end(), key.type) != parentTypes_.end()) {
    return VfsPathFromKey(key);
  }
  return IdToPath(key.id);
}

bool ResolveStrategyBase::EnsureParentTypeSupported(const std::string& typeName) const {
  if (std::find(parentTypes_.begin(), parentTypes_.end(), typeName) != parentTypes_.end()) {
    return true;
  }
  // Root types are accepted first, then whatever the derived strategy's IsContainerType accepts.
  // Every return is true; refusal comes only as the thrown error.
  if (IsContainerType(typeName)) return true;
  std::u16string wideType;
  // The type name is UTF-8, while the message formatter takes UTF-16 arguments.
  Common::Utf8ToUtf16(wideType, typeName.data(), typeName.size());
  throw Common::Error(kUnknownItemTypeCode,
                      Common::FormatMessage(Msg::kCannotFindGxtItemType, {wideType}),
                      VMFS_AT_FN("EnsureParentTypeSupported", 72));
}

// Returns a copy on each call, so callers may change it or move from it, as KeyFromVfsPath does.
std::vector<Gtob::Gxt::ItemKey> ResolveStrategyBase::GetRootKeys() const { return rootKeys_; }

void ResolveStrategyBase::BuildAttributes(const Gtob::Gxt::ItemKey& key,
                                          const Gtob::Gxt::ItemKey& extraKey,
                                          Por::Construction::Unit& unit,
                                          Por::Construction::UnitFactory& unitFactory) const {
  if (attributeBuilder_) attributeBuilder_->Build(unit);
  // The base hook does nothing, so calling it always is calling it only
  // when a derived strategy replaced it.
  OnAttributesBuilt(key, extraKey, unit, unitFactory);
}

std::unique_ptr<VfsEnumerator> ResolveStrategyBase::OpenEnumerator(const std::u16string& /*path*/,
                                                                   VfsObject& object) const {
  std::unique_ptr<VfsEnumerator> enumerator;
  // An error reported by the object is thrown as it is. A success with a null enumerator becomes
  // an EmptyEnumerator, so callers can always call MoveNext.
  if (Common::Error error = object.Enumerate(enumerator)) throw error;
  if (!enumerator) enumerator = std::make_unique<EmptyEnumerator>();
  return enumerator;
}

std::shared_ptr<VfsFileSystem> ResolveStrategyBase::OpenVfs(
    const FileManagement::Addon::VfsRegistryHelper& registry, const Gtob::Gxt::ItemID& id,
    const FileManagement::Addon::Credentials& credentials) const {
  // The path comes from IdToPath, so overriding IdToPath also changes which registered file system
  // is chosen.
  return registry.OpenVfs(IdToPath(id), credentials);
}

std::unique_ptr<ResolveChildIterator> ResolveStrategyBase::CreateResolveIterator(
    std::shared_ptr<VfsFileSystem> vfs, Por::Construction::UnitFactory& unitFactory,
    const Gtob::Gxt::ItemID& id, const Gtob::Gxt::ItemKey& key) const {
  // Throws std::bad_weak_ptr when the strategy is not owned by a shared_ptr.
  std::shared_ptr<const ResolveStrategy> self = shared_from_this();
  return std::make_unique<ResolveChildIterator>(std::move(vfs), unitFactory, std::move(self), id,
                                                key);
}

std::unique_ptr<ChildrenIterator> ResolveStrategyBase::CreateChildrenIterator(
    std::shared_ptr<VfsFileSystem> vfs, Por::Construction::UnitFactory& unitFactory,
    const Gtob::Gxt::ItemKey& parentKey, const std::u16string& path) const {
  std::shared_ptr<const ResolveStrategy> self = shared_from_this();
  return std::make_unique<ChildrenIterator>(std::move(vfs), unitFactory, std::move(self),
                                            parentKey, path);
}

bool ResolveStrategyBase::IsTypeComputed(const std::string& /*typeName*/) const { return false; }

void ResolveStrategyBase::OnAttributesBuilt(const Gtob::Gxt::ItemKey& /*key*/,
                                            const Gtob::Gxt::ItemKey& /*extraKey*/,
                                            Por::Construction::Unit& /*unit*/,
                                            Por::Construction::UnitFactory& /*unitFactory*/) const {}

Gtob::Gxt::ItemKey ResolveStrategyBase::KeyFromVfsPath(const std::u16string& /*vfsPath*/) const {
  std::vector<Gtob::Gxt::ItemKey> roots = GetRootKeys();
  // A strategy without root keys has no top to name; an empty key says so.
  if (roots.empty()) return Gtob::Gxt::ItemKey();
  // The vector from GetRootKeys is a local copy, so its first key can be moved out without
  // touching rootKeys_.
  return std::move(roots.front());
}

std::u16string ResolveStrategyBase::VfsPathFromKey(const Gtob::Gxt::ItemKey& /*key*/) const {
  return rootPath_;
}

std::u16string ResolveStrategyBase::IdToPath(const Gtob::Gxt::ItemID& id) const { return id; }

}  // namespace GctFileItemProvider
