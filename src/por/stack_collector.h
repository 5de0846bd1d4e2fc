#pragma once
// Gathers the items a container walk offers onto a caller's scratch stack,
// so that one stack serves a whole tree walk without allocating per level.

#include <vector>

#include "por/item_processor.h"

namespace Por {
namespace Detail {

template <class T>
class StackCollector final : public ItemProcessor<const T> {
 public:
  explicit StackCollector(std::vector<const void*>& stack) : stack_(stack) {}
  bool ProcessItem(const T& item) override {
    stack_.push_back(&item);
    return false;
  }

 private:
  std::vector<const void*>& stack_;
};

}  // namespace Detail
}  // namespace Por
