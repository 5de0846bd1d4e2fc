/*
 * Stores leaf values for the nil, scalar and complex kinds, each holder naming its view,
 * modification and construction interfaces through member aliases. Scalars are kept and returned
 * by value. Complex values are also kept by value, but every copy in, both at construction and on
 * SetValue, goes through StoredCopy. For Common::Error this calls CopyErrorValue; for other types
 * it returns the argument for ordinary copying.
 */
#pragma once
// Holders of leaf values: each implements the three layers of its kind.

#include <utility>

#include "por/complex_value.h"
#include "por/nil_value.h"
#include "por/scalar_value.h"
#include "por/error_copy.h"

namespace Por {

class NilValueHolder final : public Construction::NilValue {
 public:
  using ViewInterface = View::NilValue;
  using ModificationInterface = Modification::NilValue;
  using ConstructionInterface = Construction::NilValue;
};

template <class T>
class ScalarValueHolder final : public Construction::ScalarValue<T> {
 public:
  using ViewInterface = View::ScalarValue<T>;
  using ModificationInterface = Modification::ScalarValue<T>;
  using ConstructionInterface = Construction::ScalarValue<T>;

  explicit ScalarValueHolder(T value) : value_(value) {}
  T GetValue() const override { return value_; }
  void SetValue(T value) override { value_ = value; }

 private:
  T value_;
};

namespace Detail {
template <class T>
const T& StoredCopy(const T& value) {
  return value;
}
// As a non-template exact match, this overload wins over the template for Common::Error arguments.
inline Common::Error StoredCopy(const Common::Error& value) { return CopyErrorValue(value); }
}  // namespace Detail

template <class T>
class ComplexValueHolder final : public Construction::ComplexValue<T> {
 public:
  using ViewInterface = View::ComplexValue<T>;
  using ModificationInterface = Modification::ComplexValue<T>;
  using ConstructionInterface = Construction::ComplexValue<T>;

  explicit ComplexValueHolder(const T& value) : value_(Detail::StoredCopy(value)) {}
  const T& GetValue() const override { return value_; }
  void SetValue(const T& value) override { value_ = Detail::StoredCopy(value); }

 private:
  T value_;
};

}  // namespace Por
