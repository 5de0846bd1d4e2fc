#pragma once
// The provider over the reference host's local VFS: a machine whose folder
// is a fresh temporary directory, a minimal strategy for its objects, and
// a consumer and completion that may be used from service threads.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "async/completion.h"
#include "async/test_support.h"
#include "common/guid.h"
#include "gtob/gxt/item_consumer.h"
#include "host/local_vfs.h"
#include "item_provider/file_item_provider.h"
#include "item_provider/resolve_strategy_base.h"
#include "por/in_memory_unit_factory.h"

namespace ItemProviderTest {

inline constexpr const char* kMachine = "mms::vm::machine";
inline constexpr const char* kSysRoot = "mms::vm::sys_root";
inline constexpr const char* kDir = "mms::vm::dir";
inline constexpr const char* kFile = "mms::vm::file";

/// Types by the local VFS's kinds; a resolved object's parent is read from
/// the VFS, the top standing for the root key.
class LocalStrategy : public GctFileItemProvider::ResolveStrategyBase {
 public:
  LocalStrategy()
      : ResolveStrategyBase({Gtob::Gxt::ItemKey(u"", kMachine)}, Host::kVfsTopPath, nullptr) {}

  void EnumerateItemTypes(Gtob::Gxt::ItemTypeVisitor&) const override {}
  Gtob::Gxt::ItemID GetNodePath(GctFileItemProvider::VfsObject& object) const override {
    std::u16string path;
    if (Common::Error error = object.GetPath(path)) throw error;
    return path;
  }
  std::string GetItemType(GctFileItemProvider::VfsObject& object) const override {
    std::uint32_t kind = 0;
    if (Common::Error error = object.GetKind(kind)) throw error;
    switch (kind) {
      case Host::kKindTop: return kMachine;
      case Host::kKindDatastore: return kSysRoot;
      case Host::kKindFolder: return kDir;
      default: return kFile;
    }
  }
  Gtob::Gxt::ItemKey GetParentKey(GctFileItemProvider::VfsObject& object) const override {
    std::shared_ptr<GctFileItemProvider::VfsObject> parent;
    if (Common::Error error = object.GetParent(parent)) throw error;
    if (!parent || GetItemType(*parent) == kMachine) return RootKeys().front();
    return Gtob::Gxt::ItemKey(GetNodePath(*parent), GetItemType(*parent));
  }
  bool IsContainerType(const std::string& type) const override {
    return type == kSysRoot || type == kDir;
  }
};

/// Counts items (names kept) from any thread; notes a second Consume that
/// overlaps a running one.
class SafeConsumer : public Gtob::Gxt::ItemConsumer {
 public:
  explicit SafeConsumer(int stopAt = 0) : stopAt_(stopAt) {}
  bool Consume(std::unique_ptr<Gtob::Gxt::Item>&& item) override {
    if (inside_.exchange(true)) overlapped = true;
    std::unique_ptr<Gtob::Gxt::Item> taken = std::move(item);
    int position;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      position = static_cast<int>(items_.size()) + 1;
      items_.push_back(std::move(taken));
    }
    inside_ = false;
    return position == stopAt_;
  }
  std::vector<std::u16string> Names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::u16string> names;
    for (const auto& item : items_) names.push_back(item->GetName());
    return names;
  }
  std::vector<Gtob::Gxt::ItemKey> Keys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Gtob::Gxt::ItemKey> keys;
    for (const auto& item : items_) keys.push_back(item->GetKey());
    return keys;
  }
  std::shared_ptr<const Por::View::Unit> Attributes(std::size_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.at(index)->GetAttributes();
  }
  std::size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }
  std::atomic<bool> overlapped{false};

 private:
  const int stopAt_;
  mutable std::mutex mutex_;
  std::atomic<bool> inside_{false};
  std::vector<std::unique_ptr<Gtob::Gxt::Item>> items_;
};

/// Records the completion's calls; Wait() blocks for the first one.
using WaitableCompletion = AsyncTest::RecordingCompletion;

/// A temporary machine folder with datastore "ds1" holding the folders
/// "big" (6000 files), "pages" (250 files) and "small" (3 files), and an
/// empty datastore "ds2".
class LocalMachine {
 public:
  LocalMachine() {
    char pattern[] = "/tmp/vmfs_items_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) throw std::runtime_error("mkdtemp failed");
    root_ = made;
    Fill("ds1/big", 6000);
    Fill("ds1/pages", 250);
    Fill("ds1/small", 3);
    std::filesystem::create_directories(root_ / "ds2");
    machine_.Data1 = 0x0123ABCD;
    machine_.Data4[7] = 0x42;
  }
  ~LocalMachine() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const Common::Guid& Guid() const { return machine_; }
  std::string Folder() const { return root_.string(); }
  std::u16string Path(const std::u16string& relative) const {
    return Host::LocalVfsPath(machine_, relative);
  }

 private:
  void Fill(const std::string& relative, int files) {
    const std::filesystem::path folder = root_ / relative;
    std::filesystem::create_directories(folder);
    for (int i = 0; i < files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "file%05d.vmdk", i);
      std::ofstream(folder / name) << i;
    }
  }

  std::filesystem::path root_;
  Common::Guid machine_;
};

}  // namespace ItemProviderTest
