#pragma once
// The item iterators a resolve strategy makes for its provider:
//   ChildrenIterator      the children of one folder;
//   ResolveChildIterator  the one item of one key.
// Neither ends a request with an error: a Common::Error while opening,
// enumerating or making an item becomes one error item (see error_item.h),
// after which the iterator is exhausted, and Next still returns success.
//
// An iterator is driven by one work at a time and takes no lock. It holds
// the strategy and the file system for its whole life.

#include <memory>
#include <string>

#include "gtob/gct/item_iterator.h"
#include "gtob/gxt/item_key.h"
#include "item_provider/resolve_strategy.h"
#include "por/unit_factory.h"

namespace GctFileItemProvider {

/// The item type of the machine-level root, whose errors are shown as the
/// file system words them.
inline constexpr const char* kMachineItemType = "mms::vm::machine";

class FileItemIteratorBase : public Gtob::Gct::ItemIterator {
 public:
  FileItemIteratorBase(std::shared_ptr<VfsFileSystem> vfs,
                       Por::Construction::UnitFactory& unitFactory,
                       std::shared_ptr<const ResolveStrategy> strategy);

 protected:
  VfsFileSystem& Vfs() const { return *vfs_; }
  Por::Construction::UnitFactory& UnitFactory() const { return *unitFactory_; }
  const std::shared_ptr<const ResolveStrategy>& Strategy() const { return strategy_; }

  /// The error item for `error` met while serving `key` at `id`. Unless the
  /// key is the machine-level root, the file system words the error for the
  /// user first, naming the inner path of a "zvfs:" identifier (its query)
  /// or else the identifier itself.
  std::unique_ptr<Gtob::Gxt::Item> DecorateError(const Common::Error& error,
                                                 const Gtob::Gxt::ItemID& id,
                                                 const Gtob::Gxt::ItemKey& key) const;

 private:
  std::shared_ptr<VfsFileSystem> vfs_;
  Por::Construction::UnitFactory* unitFactory_;
  std::shared_ptr<const ResolveStrategy> strategy_;
};

class ChildrenIterator : public FileItemIteratorBase {
 public:
  ChildrenIterator(std::shared_ptr<VfsFileSystem> vfs, Por::Construction::UnitFactory& unitFactory,
                   std::shared_ptr<const ResolveStrategy> strategy, Gtob::Gxt::ItemKey parentKey,
                   std::u16string path);

  /// Opens the folder on the first call; then one child per call, skipping
  /// vanished entries. At the end of the enumeration: success, empty slot
  /// (a later call asks the enumerator again). After an error item: the end.
  Common::Error Next(std::unique_ptr<Gtob::Gxt::Item>& item) override;

 private:
  std::unique_ptr<Gtob::Gxt::Item> MakeChildItem(VfsObject& child) const;

  Gtob::Gxt::ItemKey parentKey_;
  std::u16string path_;
  std::shared_ptr<VfsObject> folder_;
  std::unique_ptr<VfsEnumerator> enumerator_;
  bool finished_ = false;
};

class ResolveChildIterator : public FileItemIteratorBase {
 public:
  ResolveChildIterator(std::shared_ptr<VfsFileSystem> vfs,
                       Por::Construction::UnitFactory& unitFactory,
                       std::shared_ptr<const ResolveStrategy> strategy, Gtob::Gxt::ItemID id,
                       Gtob::Gxt::ItemKey key);

  /// The item of the key (an item without attributes when they cannot be
  /// built) or an error item, on the first call; the end afterwards.
  Common::Error Next(std::unique_ptr<Gtob::Gxt::Item>& item) override;
  /// The key of the parent of the resolved object; the strategy's answer.
  virtual Gtob::Gxt::ItemKey GetParentKey(VfsObject& object);
  /// The object at `path`; the file system's. A failure is thrown.
  virtual std::shared_ptr<VfsObject> OpenObject(const std::u16string& path);

 private:
  Gtob::Gxt::ItemID id_;
  Gtob::Gxt::ItemKey key_;
  bool pending_ = true;
};

}  // namespace GctFileItemProvider
