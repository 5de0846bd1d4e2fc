#pragma once
// Async::QuantumRefAdaptor<F>: a callable seen as a work quantum.

#include "async/work_quantum.h"

namespace Async {

/// Holds a reference to `F` (typically a lambda binding a member function
/// and its arguments), which must outlive the adaptor. F() returns
/// Common::Error.
template <typename F>
class QuantumRefAdaptor final : public WorkQuantum {
 public:
  explicit QuantumRefAdaptor(F& function) : function_(function) {}

  Common::Error Run() override { return function_(); }

 private:
  F& function_;
};

}  // namespace Async
