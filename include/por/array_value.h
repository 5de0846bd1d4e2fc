#pragma once
// The value of an array unit: ordered owned units, possibly of different
// kinds, in insertion order.
//
// Indexes are checked: VisitAt and RemoveAt need index < size, Insert and
// InsertCopy index <= size (index == size appends); a failed check throws
// "POR: Out of range." (0xfa000f). VisitFront/VisitBack on an empty array and
// PopBack/PopFront on an empty array do nothing. A null unit is refused with
// "POR: Null units are forbidden." (0xfa000b).
// The *Copy operations insert a deep copy (CopyUnit with a fresh
// InMemoryUnitFactory) of a unit that stays with its owner.

#include <cstdint>
#include <memory>

#include "por/item_processor.h"
#include "common/non_copyable.h"
#include "por/unit.h"

namespace Por {
namespace View {
class ArrayValue : private Common::NonCopyable {
 public:
  virtual ~ArrayValue() = default;
  virtual bool IsEmpty() const = 0;
  virtual std::uint64_t GetSize() const = 0;
  virtual void VisitFront(ItemProcessor<const Unit>& processor) const = 0;
  virtual void VisitBack(ItemProcessor<const Unit>& processor) const = 0;
  virtual void VisitAt(std::uint64_t index, ItemProcessor<const Unit>& processor) const = 0;
  virtual void ForEach(ItemProcessor<const Unit>& processor) const = 0;
};
}  // namespace View

namespace Modification {
class ArrayValue : public View::ArrayValue {
 public:
  using View::ArrayValue::ForEach;
  using View::ArrayValue::VisitAt;
  using View::ArrayValue::VisitBack;
  using View::ArrayValue::VisitFront;

  virtual void Clear() = 0;
  virtual void InsertCopy(std::uint64_t index, const View::Unit& unit) = 0;
  virtual void RemoveAt(std::uint64_t index) = 0;
  virtual void VisitFront(ItemProcessor<Unit>& processor) = 0;
  virtual void VisitBack(ItemProcessor<Unit>& processor) = 0;
  virtual void PushBackCopy(const View::Unit& unit) = 0;
  virtual void PushFrontCopy(const View::Unit& unit) = 0;
  virtual void PopBack() = 0;
  virtual void PopFront() = 0;
  virtual void VisitAt(std::uint64_t index, ItemProcessor<Unit>& processor) = 0;
  virtual void ForEach(ItemProcessor<Unit>& processor) = 0;
};
}  // namespace Modification

namespace Construction {
class ArrayValue : public Modification::ArrayValue {
 public:
  using Modification::ArrayValue::ForEach;
  using Modification::ArrayValue::VisitAt;
  using Modification::ArrayValue::VisitBack;
  using Modification::ArrayValue::VisitFront;

  virtual void Insert(std::uint64_t index, std::unique_ptr<Unit> unit) = 0;
  virtual void VisitFront(ItemProcessor<Unit>& processor) = 0;
  virtual void VisitBack(ItemProcessor<Unit>& processor) = 0;
  virtual void PushBack(std::unique_ptr<Unit> unit) = 0;
  virtual void PushFront(std::unique_ptr<Unit> unit) = 0;
  virtual void VisitAt(std::uint64_t index, ItemProcessor<Unit>& processor) = 0;
  virtual void ForEach(ItemProcessor<Unit>& processor) = 0;
};
}  // namespace Construction
}  // namespace Por
