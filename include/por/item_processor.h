#pragma once
// Por::ItemProcessor<T>: the callback of every iteration over units,
// properties and traits. ProcessItem returns true to stop the iteration.

#include <type_traits>
#include <utility>

namespace Por {

template <class T>
class ItemProcessor {
 public:
  virtual ~ItemProcessor() = default;
  /// True stops the iteration.
  virtual bool ProcessItem(T& item) = 0;
};

/// Adapts a callable `bool(T&)` to an ItemProcessor<T>.
template <class T, class F>
class FunctionItemProcessor final : public ItemProcessor<T> {
 public:
  explicit FunctionItemProcessor(F function) : function_(std::move(function)) {}
  bool ProcessItem(T& item) override { return function_(item); }

 private:
  F function_;
};

/// auto p = Por::MakeItemProcessor<const Por::View::Unit>([&](auto& u) { ...; return false; });
template <class T, class F>
FunctionItemProcessor<T, std::decay_t<F>> MakeItemProcessor(F&& function) {
  return FunctionItemProcessor<T, std::decay_t<F>>(std::forward<F>(function));
}

}  // namespace Por
