#include "por/dispose.h"

#include <cstddef>
#include <new>
#include <vector>

namespace Por {
namespace Detail {
namespace {

/// The units still to be destroyed by the outermost DisposeUnits of a
/// thread. Most trees are small: the first units stay in a fixed block on
/// the stack, so destroying them allocates nothing.
class Graveyard {
 public:
  Graveyard() = default;
  Graveyard(const Graveyard&) = delete;
  Graveyard& operator=(const Graveyard&) = delete;

  /// False only when memory is short; the caller then destroys the unit itself.
  bool Push(Construction::Unit* unit) noexcept {
    if (inlineCount_ < kInline) {
      inline_[inlineCount_++] = unit;
      return true;
    }
    try {
      overflow_.push_back(unit);
    } catch (...) {
      return false;
    }
    return true;
  }

  Construction::Unit* Pop() noexcept {
    if (!overflow_.empty()) {
      Construction::Unit* unit = overflow_.back();
      overflow_.pop_back();
      return unit;
    }
    return inlineCount_ != 0 ? inline_[--inlineCount_] : nullptr;
  }

 private:
  static constexpr std::size_t kInline = 32;
  Construction::Unit* inline_[kInline];
  std::size_t inlineCount_ = 0;
  std::vector<Construction::Unit*> overflow_;
};

thread_local Graveyard* t_graveyard = nullptr;

}  // namespace

void DisposeUnits(std::unique_ptr<Construction::Unit>* first,
                  std::unique_ptr<Construction::Unit>* last) noexcept {
  if (Graveyard* graveyard = t_graveyard) {
    for (; first != last; ++first) {
      // When the list cannot grow, the unit is destroyed right here: deeper
      // native nesting, but no leak.
      if (*first && graveyard->Push(first->get())) first->release();
      first->reset();
    }
    return;
  }
  Graveyard graveyard;
  t_graveyard = &graveyard;
  for (; first != last; ++first) {
    first->reset();
    while (Construction::Unit* unit = graveyard.Pop()) delete unit;
  }
  t_graveyard = nullptr;
}

}  // namespace Detail
}  // namespace Por
