/*
 * Stores an array's elements as uniquely owned construction units in a single vector. It exposes
 * that vector through three interface layers: a read-only view, a modification layer that inserts
 * copies and removes units, and a construction layer that takes ownership of units handed in. All
 * three layers work on the same items_, so a unit added through one is seen through the others.
 * Visits hand units to an item processor one call at a time, while Units() gives library code the
 * vector itself for direct walks.
 */
#pragma once
// Por::ArrayValueHolder: owned units in insertion order.

#include <memory>
#include <vector>

#include "por/array_value.h"

namespace Por {

class ArrayValueHolder final : public Construction::ArrayValue {
 public:
  using ViewInterface = View::ArrayValue;
  using ModificationInterface = Modification::ArrayValue;
  using ConstructionInterface = Construction::ArrayValue;

  ArrayValueHolder() = default;
  ~ArrayValueHolder() override;

  // View
  bool IsEmpty() const override { return items_.empty(); }
  // The vector's size_t count is widened to the interface's 64-bit size.
  std::uint64_t GetSize() const override { return items_.size(); }
  void VisitFront(ItemProcessor<const View::Unit>& processor) const override;
  void VisitBack(ItemProcessor<const View::Unit>& processor) const override;
  void VisitAt(std::uint64_t index, ItemProcessor<const View::Unit>& processor) const override;
  void ForEach(ItemProcessor<const View::Unit>& processor) const override;
  // Modification
  void Clear() override { items_.clear(); }
  void InsertCopy(std::uint64_t index, const View::Unit& unit) override;
  void RemoveAt(std::uint64_t index) override;
  void VisitFront(ItemProcessor<Modification::Unit>& processor) override;
  void VisitBack(ItemProcessor<Modification::Unit>& processor) override;
  void PushBackCopy(const View::Unit& unit) override;
  void PushFrontCopy(const View::Unit& unit) override;
  void PopBack() override;
  void PopFront() override;
  void VisitAt(std::uint64_t index, ItemProcessor<Modification::Unit>& processor) override;
  void ForEach(ItemProcessor<Modification::Unit>& processor) override;
  // Construction
  void Insert(std::uint64_t index, std::unique_ptr<Construction::Unit> unit) override;
  void VisitFront(ItemProcessor<Construction::Unit>& processor) override;
  void VisitBack(ItemProcessor<Construction::Unit>& processor) override;
  void PushBack(std::unique_ptr<Construction::Unit> unit) override;
  void PushFront(std::unique_ptr<Construction::Unit> unit) override;
  void VisitAt(std::uint64_t index, ItemProcessor<Construction::Unit>& processor) override;
  void ForEach(ItemProcessor<Construction::Unit>& processor) override;

  /// Room for `count` units in all, for builders that know the size.
  void Reserve(std::size_t count) { items_.reserve(count); }
  /// The units, for walks within this library that skip a call per unit.
  const std::vector<std::unique_ptr<Construction::Unit>>& Units() const { return items_; }

 private:
  // A template over the unit interface type and the vector's constness, so the const and non-const
  // walks can share one body.
  template <class UnitT, class Items>
  static void ForEachOf(Items& items, ItemProcessor<UnitT>& processor);
  void CheckIndex(std::uint64_t index, std::uint64_t limit) const;

  // Owns each element; Clear and the holder's destruction free them all at once.
  std::vector<std::unique_ptr<Construction::Unit>> items_;
};

}  // namespace Por
