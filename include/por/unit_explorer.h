#pragma once
// Depth-first explorers of a unit tree: from a unit into the units of its
// properties (in name order) and the elements of its arrays (in order).
// Trait values are not entered.
//
// A derived explorer implements OnUnit, which sees every unit before the
// units below it and returns true to stop the whole walk. The walk keeps
// its own list of units still to be seen, so a tree of any depth is walked
// in constant native stack: a unit offered to ProcessItem during a walk is
// queued, and seen after the units before it in depth-first order.

#include <algorithm>
#include <vector>

#include "por/array_value.h"
#include "por/composite_value.h"
#include "por/item_processor.h"
#include "por/trait.h"
#include "por/unit.h"
#include "por/visitors.h"

namespace Por {
namespace View {

class BaseUnitExplorer : public NullVisitor,
                         public ItemProcessor<const Unit>,
                         public ItemProcessor<const Trait>,
                         public ItemProcessor<const Property> {
 public:
  /// Walks `unit` and everything below it; true when OnUnit stopped the walk.
  bool Explore(const Unit& unit) {
    if (walking_) return ProcessItem(unit);
    if (stopped_) return true;
    walking_ = true;
    pending_.push_back(&unit);
    while (!pending_.empty()) {
      const Unit& next = *pending_.back();
      pending_.pop_back();
      if ((stopped_ = OnUnit(next))) break;
      const std::size_t base = pending_.size();
      next.Accept(static_cast<UnitReader&>(*this));
      // Queued in order, seen in order: the first child on top.
      std::reverse(pending_.begin() + static_cast<std::ptrdiff_t>(base), pending_.end());
    }
    pending_.clear();
    walking_ = false;
    return stopped_;
  }

  bool ProcessItem(const Unit& unit) override {
    if (!walking_) return Explore(unit);
    if (!stopped_) pending_.push_back(&unit);
    return stopped_;
  }
  bool ProcessItem(const Property& property) override { return ProcessItem(property.GetUnit()); }
  /// Derived explorers that walk a unit's traits override this.
  bool ProcessItem(const Trait&) override { return false; }

  using NullVisitor::Visit;
  void Visit(const ArrayValue& value) override {
    value.ForEach(static_cast<ItemProcessor<const Unit>&>(*this));
  }
  void Visit(const CompositeValue& value) override {
    value.ForEach(static_cast<ItemProcessor<const Property>&>(*this));
  }

 protected:
  virtual bool OnUnit(const Unit& unit) = 0;
  bool IsStopped() const { return stopped_; }

 private:
  bool stopped_ = false;
  bool walking_ = false;
  std::vector<const Unit*> pending_;
};

}  // namespace View

namespace Construction {

class BaseUnitExplorer : public NullVisitor,
                         public ItemProcessor<Unit>,
                         public ItemProcessor<const View::Trait>,
                         public ItemProcessor<Property> {
 public:
  bool Explore(Unit& unit) {
    if (walking_) return ProcessItem(unit);
    if (stopped_) return true;
    walking_ = true;
    pending_.push_back(&unit);
    while (!pending_.empty()) {
      Unit& next = *pending_.back();
      pending_.pop_back();
      if ((stopped_ = OnUnit(next))) break;
      const std::size_t base = pending_.size();
      next.Accept(static_cast<UnitBuilder&>(*this));
      std::reverse(pending_.begin() + static_cast<std::ptrdiff_t>(base), pending_.end());
    }
    pending_.clear();
    walking_ = false;
    return stopped_;
  }

  bool ProcessItem(Unit& unit) override {
    if (!walking_) return Explore(unit);
    if (!stopped_) pending_.push_back(&unit);
    return stopped_;
  }
  bool ProcessItem(Property& property) override { return ProcessItem(property.GetUnit()); }
  bool ProcessItem(const View::Trait&) override { return false; }

  using NullVisitor::Visit;
  void Visit(ArrayValue& value) override {
    value.ForEach(static_cast<ItemProcessor<Unit>&>(*this));
  }
  void Visit(CompositeValue& value) override {
    value.ForEach(static_cast<ItemProcessor<Property>&>(*this));
  }

 protected:
  virtual bool OnUnit(Unit& unit) = 0;
  bool IsStopped() const { return stopped_; }

 private:
  bool stopped_ = false;
  bool walking_ = false;
  std::vector<Unit*> pending_;
};

}  // namespace Construction
}  // namespace Por
