#pragma once
// Values returned by value: boolean, the eight integer kinds and double.

#include "common/non_copyable.h"

namespace Por {
namespace View {
template <class T>
class ScalarValue : private Common::NonCopyable {
 public:
  using ValueType = T;
  virtual ~ScalarValue() = default;
  virtual T GetValue() const = 0;
};
}  // namespace View

namespace Modification {
template <class T>
class ScalarValue : public View::ScalarValue<T> {
 public:
  virtual void SetValue(T value) = 0;
};
}  // namespace Modification

namespace Construction {
template <class T>
class ScalarValue : public Modification::ScalarValue<T> {};
}  // namespace Construction
}  // namespace Por
