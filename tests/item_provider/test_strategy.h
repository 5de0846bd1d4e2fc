#pragma once
// A resolve strategy over the fake VFS, and a service that runs works only
// when the test says so.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "async/base_job.h"
#include "async/service.h"
#include "gtob/gct/item_attribute_builder.h"
#include "gtob/gxt/item_type.h"
#include "item_provider/resolve_strategy_base.h"
#include "por/in_memory_unit_factory.h"
#include "por/property_utils.h"

namespace ItemProviderTest {

inline constexpr const char* kMachineType = "mms::vm::machine";
inline constexpr const char* kDirType = "mms::vm::dir";
inline constexpr const char* kFileType = "mms::vm::file";
inline constexpr const char16_t* kRootPath = u"zvfs:/vmfile";

/// Adds "Built" = true, so tests see that the builder ran.
class MarkingBuilder : public Gtob::Gct::ItemAttributeBuilder {
 public:
  void Build(Por::Construction::Unit& unit) override {
    Por::Util::AddProperty(unit, "Built", factory_.CreateBoolean(true), factory_);
  }

 private:
  Por::Construction::InMemoryUnitFactory factory_;
};

/// Folders (kind 128) are "mms::vm::dir", everything else "mms::vm::file";
/// the identifier of an object is its path; every resolved object hangs
/// below the first root key.
class TestStrategy : public GctFileItemProvider::ResolveStrategyBase {
 public:
  explicit TestStrategy(std::vector<Gtob::Gxt::ItemKey> roots = {
                            Gtob::Gxt::ItemKey(u"", kMachineType)})
      : ResolveStrategyBase(std::move(roots), kRootPath, std::make_shared<MarkingBuilder>()) {}

  void EnumerateItemTypes(Gtob::Gxt::ItemTypeVisitor& visitor) const override {
    visitor.Add(std::make_shared<Gtob::Gxt::ItemType>(kDirType, true,
                                                      std::vector<std::string>{kMachineType},
                                                      nullptr));
    visitor.Add(std::make_shared<Gtob::Gxt::ItemType>(
        kFileType, false, std::vector<std::string>{kMachineType, kDirType}, nullptr));
  }
  Gtob::Gxt::ItemID GetNodePath(GctFileItemProvider::VfsObject& object) const override {
    std::u16string path;
    if (Common::Error error = object.GetPath(path)) throw error;
    return path;
  }
  std::string GetItemType(GctFileItemProvider::VfsObject& object) const override {
    std::uint32_t kind = 0;
    if (Common::Error error = object.GetKind(kind)) throw error;
    return kind == 128 ? kDirType : kFileType;
  }
  Gtob::Gxt::ItemKey GetParentKey(GctFileItemProvider::VfsObject&) const override {
    return GetRootKeys().front();
  }
  bool IsContainerType(const std::string& typeName) const override {
    ++containerChecks;
    return typeName == kDirType;
  }
  bool IsTypeComputed(const std::string&) const override { return computeTypes; }

  bool computeTypes = false;
  mutable std::atomic<int> containerChecks{0};
};

/// Queues works and runs them when asked, on the calling thread, as the
/// host's service would: Execute, release the work, then complete.
class ManualService : public Async::Service {
 public:
  class ManualJob : public Async::BaseJob {
   public:
    explicit ManualJob(std::weak_ptr<Async::Work> work) : work_(std::move(work)) {}
    void Cancel() override {
      if (auto work = work_.lock()) work->Cancel();
    }

   private:
    std::weak_ptr<Async::Work> work_;
  };

  std::shared_ptr<Async::Job> Schedule(std::shared_ptr<Async::Work> work,
                                       Async::Completion& completion) override {
    auto job = std::make_shared<ManualJob>(work);
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({std::move(work), &completion});
    return job;
  }

  std::size_t Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

  /// Runs the oldest queued work; false when there is none.
  bool RunNext() {
    Entry entry;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return false;
      entry = std::move(queue_.front());
      queue_.pop_front();
    }
    const Common::Error result = entry.work->Execute();
    entry.work.reset();
    entry.completion->Complete(result);
    return true;
  }

  void RunAll() {
    while (RunNext()) {
    }
  }

 private:
  struct Entry {
    std::shared_ptr<Async::Work> work;
    Async::Completion* completion = nullptr;
  };
  mutable std::mutex mutex_;
  std::deque<Entry> queue_;
};

}  // namespace ItemProviderTest
