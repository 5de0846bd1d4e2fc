/*
 * Keeps an array unit's elements as owned units in a vector and serves three access levels over
 * them: view, modification and construction. Each level has front, back, indexed and whole-array
 * visits. Copy operations duplicate a view unit through a fresh in-memory factory, while
 * construction inserts take ownership and refuse null. Indexed access and insertion check bounds
 * first and throw the Por out-of-range error. Front, back and pop calls do nothing on an empty
 * array.
 */
#include "por/array_value_holder.h"

#include "por/copy_unit.h"
#include "por/dispose.h"
#include "por/errors.h"
#include "por/in_memory_unit_factory.h"
#include "por/por_errors.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("common/por/array_value_holder", 0x7F4A7C15F39CC060ull);

namespace Por {
namespace {

// Uses a new factory for each copy, so the result is a construction unit separate from the source
// view.
std::unique_ptr<Construction::Unit> Copy(const View::Unit& unit) {
  Construction::InMemoryUnitFactory factory;
  return Util::CopyUnit(unit, factory);
}

}  // namespace

// The elements may head deep chains: see dispose.h.
ArrayValueHolder::~ArrayValueHolder() {
  // Elements are released through DisposeUnits rather than left to the vector's own destructor.
  Detail::DisposeUnits(items_.data(), items_.data() + items_.size());
}

void ArrayValueHolder::CheckIndex(std::uint64_t index, std::uint64_t limit) const {
  // The limit is exclusive. Reads and removals pass size(), while insertions pass size()+1 so that
  // index == size() appends. For example, with 3 elements, Insert(3) passes but VisitAt(3) throws.
  if (index >= limit) {
    throw ModuleError(Detail::MakeError(ErrorCode::kOutOfRange, Msg::kPorOutOfRange,
                                        VMFS_AT_FN("CheckIndex", __LINE__)));
  }
}

template <class UnitT, class Items>
void ArrayValueHolder::ForEachOf(Items& items, ItemProcessor<UnitT>& processor) {
  // By index: a processor may change the array it walks.
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A true answer from the processor ends the walk early.
    if (processor.ProcessItem(*items[i])) return;
  }
}

void ArrayValueHolder::VisitFront(ItemProcessor<const View::Unit>& processor) const {
  // The processor's answer is ignored here, since a single element leaves nothing to stop.
  if (!items_.empty()) processor.ProcessItem(*items_.front());
}
void ArrayValueHolder::VisitBack(ItemProcessor<const View::Unit>& processor) const {
  if (!items_.empty()) processor.ProcessItem(*items_.back());
}
void ArrayValueHolder::VisitAt(std::uint64_t index, ItemProcessor<const View::Unit>& processor) const {
  CheckIndex(index, items_.size());
  processor.ProcessItem(*items_[index]);
}
void ArrayValueHolder::ForEach(ItemProcessor<const View::Unit>& processor) const {
  ForEachOf(items_, processor);
}

void ArrayValueHolder::InsertCopy(std::uint64_t index, const View::Unit& unit) {
  // Bounds are checked before copying, and the copy is made before inserting. A bad index or a
  // failed copy therefore leaves the array unchanged.
  CheckIndex(index, items_.size() + 1);
  auto copy = Copy(unit);
  items_.insert(items_.begin() + index, std::move(copy));
}
void ArrayValueHolder::RemoveAt(std::uint64_t index) {
  CheckIndex(index, items_.size());
  // Erasing shifts the later elements down by one, so any index a caller holds past this point
  // moves.
  items_.erase(items_.begin() + index);
}
void ArrayValueHolder::VisitFront(ItemProcessor<Modification::Unit>& processor) {
  if (!items_.empty()) processor.ProcessItem(*items_.front());
}
void ArrayValueHolder::VisitBack(ItemProcessor<Modification::Unit>& processor) {
  if (!items_.empty()) processor.ProcessItem(*items_.back());
}
void ArrayValueHolder::PushBackCopy(const View::Unit& unit) { items_.push_back(Copy(unit)); }
void ArrayValueHolder::PushFrontCopy(const View::Unit& unit) {
  auto copy = Copy(unit);
  items_.insert(items_.begin(), std::move(copy));
}
void ArrayValueHolder::PopBack() {
  if (!items_.empty()) items_.pop_back();
}
void ArrayValueHolder::PopFront() {
  if (!items_.empty()) items_.erase(items_.begin());
}
void ArrayValueHolder::VisitAt(std::uint64_t index, ItemProcessor<Modification::Unit>& processor) {
  CheckIndex(index, items_.size());
  processor.ProcessItem(*items_[index]);
}
void ArrayValueHolder::ForEach(ItemProcessor<Modification::Unit>& processor) {
  ForEachOf(items_, processor);
}

void ArrayValueHolder::Insert(std::uint64_t index, std::unique_ptr<Construction::Unit> unit) {
  // The range is checked before the null test, so a bad index reports out-of-range even when the
  // unit is null.
  CheckIndex(index, items_.size() + 1);
  // A null element would break every reader of the tree later.
  if (!unit) Detail::ThrowNullUnit(VMFS_AT_FN("Insert", __LINE__));
  items_.insert(items_.begin() + index, std::move(unit));
}
void ArrayValueHolder::VisitFront(ItemProcessor<Construction::Unit>& processor) {
  if (!items_.empty()) processor.ProcessItem(*items_.front());
}
void ArrayValueHolder::VisitBack(ItemProcessor<Construction::Unit>& processor) {
  if (!items_.empty()) processor.ProcessItem(*items_.back());
}
void ArrayValueHolder::PushBack(std::unique_ptr<Construction::Unit> unit) {
  if (!unit) Detail::ThrowNullUnit(VMFS_AT_FN("PushBack", __LINE__));
  // Most arrays hold a handful of units: skip the 1-2-4 regrowth.
  if (items_.capacity() == 0) items_.reserve(4);
  items_.push_back(std::move(unit));
}
void ArrayValueHolder::PushFront(std::unique_ptr<Construction::Unit> unit) {
  if (!unit) Detail::ThrowNullUnit(VMFS_AT_FN("PushFront", __LINE__));
  // Inserting at the front moves every existing element, so the cost grows with the array's size.
  items_.insert(items_.begin(), std::move(unit));
}
void ArrayValueHolder::VisitAt(std::uint64_t index, ItemProcessor<Construction::Unit>& processor) {
  CheckIndex(index, items_.size());
  processor.ProcessItem(*items_[index]);
}
void ArrayValueHolder::ForEach(ItemProcessor<Construction::Unit>& processor) {
  ForEachOf(items_, processor);
}

}  // namespace Por
