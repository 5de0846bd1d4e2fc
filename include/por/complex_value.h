#pragma once
// Values returned by reference: blob, GUID, string and error.

#include "common/non_copyable.h"

namespace Por {
namespace View {
template <class T>
class ComplexValue : private Common::NonCopyable {
 public:
  using ValueType = T;
  virtual ~ComplexValue() = default;
  virtual const T& GetValue() const = 0;
};
}  // namespace View

namespace Modification {
template <class T>
class ComplexValue : public View::ComplexValue<T> {
 public:
  /// An error value is stored as an independent copy of its serialized form.
  virtual void SetValue(const T& value) = 0;
};
}  // namespace Modification

namespace Construction {
template <class T>
class ComplexValue : public Modification::ComplexValue<T> {};
}  // namespace Construction
}  // namespace Por
