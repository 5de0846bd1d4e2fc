#pragma once
// The traits of a unit, kept sorted by (name, value) with the unit order of
// CompareUnits for equal names. A unit may carry several traits of one name
// with different values, never two identical ones.
//
// Add refuses a null trait ("POR: Null units are forbidden.", 0xfa000b);
// a trait equal in name and value to one already there is dropped. Either way
// the caller's pointer ends empty. Remove(name) destroys every trait of that
// name and returns how many there were.

#include <cstdint>
#include <memory>

#include "por/item_processor.h"
#include "por/name.h"
#include "common/non_copyable.h"
#include "por/trait.h"

namespace Por {
namespace View {
class Traits : private Common::NonCopyable {
 public:
  virtual ~Traits() = default;
  virtual void ForEach(ItemProcessor<const Trait>& processor) const = 0;
  /// Every trait of that name, in value order, until the processor stops.
  virtual void ForEachNamed(const Name& name, ItemProcessor<const Trait>& processor) const = 0;
};
}  // namespace View

namespace Modification {
class Traits : public View::Traits {};
}  // namespace Modification

namespace Construction {
class Traits : public Modification::Traits {
 public:
  virtual void Add(std::unique_ptr<View::Trait> trait) = 0;
  virtual std::uint64_t Remove(const Name& name) = 0;
};
}  // namespace Construction
}  // namespace Por
