#pragma once
// A read-only table from node names to values, built on first use.
//
// The first lookup builds the table under a critical section and publishes
// it; later lookups read it without locking. The table lives until the
// module is unloaded (static destruction).

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/critical_section.h"

namespace Por {
namespace Serialization {
namespace Detail {

template <class Value>
class LazyNameTable {
 public:
  using Map = std::map<std::string, Value, std::less<>>;
  using Builder = Map (*)();

  explicit LazyNameTable(Builder builder) : builder_(builder) {}
  LazyNameTable(const LazyNameTable&) = delete;
  LazyNameTable& operator=(const LazyNameTable&) = delete;

  /// The value of `name`, or null when the table does not hold it.
  const Value* Find(std::string_view name) {
    const Map& map = Get();
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
  }

 private:
  const Map& Get() {
    const Map* map = published_.load(std::memory_order_acquire);
    if (map != nullptr) return *map;
    Common::CriticalSectionLock lock(section_);
    if (!owned_) {
      owned_ = std::make_unique<const Map>(builder_());
      published_.store(owned_.get(), std::memory_order_release);
    }
    return *owned_;
  }

  Builder builder_;
  Common::CriticalSection section_;
  std::unique_ptr<const Map> owned_;
  std::atomic<const Map*> published_{nullptr};
};

}  // namespace Detail
}  // namespace Serialization
}  // namespace Por
