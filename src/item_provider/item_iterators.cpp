/*
 * Builds the items of a listing or a resolve by opening paths on the file system and asking the
 * strategy for types, keys and enumerators. Both iterators share the base's file system, factory
 * and strategy. Each Common::Error passes through DecorateError, which may let the file system
 * reword it for display before it becomes an error item. ChildrenIterator opens its folder on
 * first use and yields one file item per live entry; ResolveChildIterator yields a single item on
 * its first call.
 */
#include "item_provider/item_iterators.h"

#include <utility>

#include "item_provider/error_item.h"
#include "item_provider/file_item.h"
#include "item_provider/provider_errors.h"
#include "runtime/error_source.h"
#include "uri/uri.h"

VMFS_ERROR_SOURCE("managers/gtob/providers/file_item_provider/common/impl/item_iterators",
                  0x9B05688C2B3E6C1Full);

namespace GctFileItemProvider {
namespace {

/// What the user is shown for `id`: the inner path of a "zvfs:" URI (its
/// query), any other identifier as it is, also one that is no URI at all.
std::u16string DisplayText(const Gtob::Gxt::ItemID& id) {
  // A parse failure is swallowed, so an identifier that is no URI is shown unchanged; a zvfs URI
  // shows only its query part.
  try {
    Common::UriComponents uri = Common::ParseUri(id);
    if (uri.scheme == u"zvfs") return std::move(uri.query);
  } catch (const Common::Error&) {
  }
  return id;
}

std::shared_ptr<VfsObject> OpenPath(VfsFileSystem& vfs, const std::u16string& path) {
  std::shared_ptr<VfsObject> object;
  // A reported error and a success with an empty object are both thrown, so a returned object is
  // never null.
  if (Common::Error error = vfs.Open(path, object)) throw error;
  if (!object) throw MakeVfsObjectMissingError(VMFS_HERE);
  return object;
}

}  // namespace

FileItemIteratorBase::FileItemIteratorBase(std::shared_ptr<VfsFileSystem> vfs,
                                           Por::Construction::UnitFactory& unitFactory,
                                           std::shared_ptr<const ResolveStrategy> strategy)
    : vfs_(std::move(vfs)), unitFactory_(&unitFactory), strategy_(std::move(strategy)) {}

std::unique_ptr<Gtob::Gxt::Item> FileItemIteratorBase::DecorateError(
    const Common::Error& error, const Gtob::Gxt::ItemID& id, const Gtob::Gxt::ItemKey& key) const {
  Common::Error shown = error;
  // The machine root's errors, and any error met without a file system, skip the rewording and
  // become the error item as given.
  if (key.type != kMachineItemType && vfs_) {
    Common::Error decorated =
        vfs_->DecorateError(VMFS_AT_FN("DecorateError", 224), error, DisplayText(id));
    // A file system that words a failure as success would hide it.
    if (decorated) shown = std::move(decorated);
  }
  return MakeErrorItem(shown, key, *unitFactory_);
}

ChildrenIterator::ChildrenIterator(std::shared_ptr<VfsFileSystem> vfs,
                                   Por::Construction::UnitFactory& unitFactory,
                                   std::shared_ptr<const ResolveStrategy> strategy,
                                   Gtob::Gxt::ItemKey parentKey, std::u16string path)
    : FileItemIteratorBase(std::move(vfs), unitFactory, std::move(strategy)),
      parentKey_(std::move(parentKey)),
      path_(std::move(path)) {}

Common::Error ChildrenIterator::Next(std::unique_ptr<Gtob::Gxt::Item>& item) {
  item.reset();
  if (finished_) return Common::Error();
  try {
    // A null enumerator means the folder is not open yet; the opened folder is held in a member
    // alongside the enumerator built from it.
    if (!enumerator_) {
      folder_ = OpenPath(Vfs(), path_);
      enumerator_ = Strategy()->OpenEnumerator(path_, *folder_);
    }
    for (;;) {
      if (!enumerator_->MoveNext()) return Common::Error();
      // A null Current is passed over and the loop moves on, so one call may consume several
      // entries.
      if (std::shared_ptr<VfsObject> child = enumerator_->Current()) {
        item = MakeChildItem(*child);
        return Common::Error();
      }
    }
  } catch (const Common::Error& error) {
    // Failures of opening, enumerating or making a child are all reported against the folder path
    // and parent key, not the child.
    item = DecorateError(error, path_, parentKey_);
    finished_ = true;
  }
  return Common::Error();
}

std::unique_ptr<Gtob::Gxt::Item> ChildrenIterator::MakeChildItem(VfsObject& child) const {
  // The child's key pairs the strategy's node path with its item type; its only parent key is the
  // listing's parent.
  const std::string typeName = Strategy()->GetItemType(child);
  Gtob::Gxt::ItemKey key(Strategy()->GetNodePath(child), typeName);
  const FileItemContext context{parentKey_, Strategy(), &UnitFactory()};
  std::u16string name;
  // A name or attribute failure is thrown out to Next, which turns it into the listing's last
  // item.
  if (Common::Error error = child.GetName(name)) throw error;
  // Unlike a resolve, a listing reports attributes it cannot build.
  std::unique_ptr<Por::Construction::Unit> attributes =
      BuildFileItemAttributes(context, key, child, Gtob::Gxt::ItemKey());
  return MakeFileProviderItem(std::move(key), {parentKey_}, std::move(name),
                              std::move(attributes));
}

ResolveChildIterator::ResolveChildIterator(std::shared_ptr<VfsFileSystem> vfs,
                                           Por::Construction::UnitFactory& unitFactory,
                                           std::shared_ptr<const ResolveStrategy> strategy,
                                           Gtob::Gxt::ItemID id, Gtob::Gxt::ItemKey key)
    : FileItemIteratorBase(std::move(vfs), unitFactory, std::move(strategy)),
      id_(std::move(id)),
      key_(std::move(key)) {}

Common::Error ResolveChildIterator::Next(std::unique_ptr<Gtob::Gxt::Item>& item) {
  item.reset();
  if (!pending_) return Common::Error();
  // Cleared before any work, so a failed resolve still yields exactly one item, and later calls
  // yield the end.
  pending_ = false;
  try {
    std::shared_ptr<VfsObject> object = OpenObject(id_);
    const FileItemContext context{GetParentKey(*object), Strategy(), &UnitFactory()};
    std::string typeName = key_.type;
    // The requested type is kept unless the strategy marks it as computed; then the opened object
    // decides it.
    if (Strategy()->IsTypeComputed(typeName)) typeName = Strategy()->GetItemType(*object);
    item = MakeFileItem(context, *object, typeName, Gtob::Gxt::ItemKey());
  } catch (const Common::Error& error) {
    item = DecorateError(error, id_, key_);
  }
  return Common::Error();
}

// The default asks the strategy; a subclass may override this to supply another parent.
Gtob::Gxt::ItemKey ResolveChildIterator::GetParentKey(VfsObject& object) {
  return Strategy()->GetParentKey(object);
}

std::shared_ptr<VfsObject> ResolveChildIterator::OpenObject(const std::u16string& path) {
  return OpenPath(Vfs(), path);
}

}  // namespace GctFileItemProvider
