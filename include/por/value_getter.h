#pragma once
// Reading the kind and the value of a unit.
//
//   std::uint32_t kind = Por::Util::GetValueTypeIndex(unit);
//   int n = Por::Util::GetValue<int>(unit);             // throws on another kind
//   int m = Por::Util::GetValueOr<int>(unit, -1);       // -1 on another kind

#include <cstdint>
#include <type_traits>
#include <utility>

#include "por/errors.h"
#include "por/unit.h"
#include "por/unit_visitor.h"
#include "por/value_types.h"

namespace Por {
namespace Util {

/// Stores the visited kind's index (0 to 16) into the caller's variable.
class GetValueTypeIndexVisitor : public View::UnitReader {
 public:
  explicit GetValueTypeIndexVisitor(std::uint32_t& index) : index_(index) {}

#define POR_STORE_INDEX(Interface, Index) \
  void Visit(const View::Interface&) override { index_ = Index; }
  POR_FOR_EACH_VALUE_INTERFACE(POR_STORE_INDEX)
#undef POR_STORE_INDEX

 private:
  std::uint32_t& index_;
};

inline std::uint32_t GetValueTypeIndex(const View::Unit& unit) {
  std::uint32_t index = 0;
  GetValueTypeIndexVisitor visitor(index);
  unit.Accept(visitor);
  return index;
}

/// What a UnitValueGetter does when the unit holds another kind.
namespace TypeMismatchHandlers {

/// Throws the kind-mismatch error (expected: the kind of T).
template <class T>
struct Throw {
  void operator()(T&, std::uint32_t actual) const {
    ::Por::Detail::ThrowTypeMismatch(ValueTraits<T>::kIndex, actual);
  }
};

/// Stores the fail-safe value given when the getter was made.
template <class T>
struct ReturnFailSafeValue {
  explicit ReturnFailSafeValue(T failSafe) : value(std::move(failSafe)) {}
  void operator()(T& result, std::uint32_t) const { result = value; }
  T value;
};

}  // namespace TypeMismatchHandlers

namespace Detail {

/// Copies the value of a unit of T's kind into `result`; any other kind is
/// handed to the handler.
template <class T, class Tag, class Handler>
class UnitValueGetter : public View::UnitReader {
 public:
  using Interface = std::conditional_t<std::is_same<Tag, ScalarValueTag>::value,
                                       View::ScalarValue<T>, View::ComplexValue<T>>;

  explicit UnitValueGetter(T& result, Handler handler = Handler())
      : result_(result), handler_(std::move(handler)) {}

#define POR_GET_VALUE(Interface, Index) \
  void Visit(const View::Interface& value) override { Take(value, Index); }
  POR_FOR_EACH_VALUE_INTERFACE(POR_GET_VALUE)
#undef POR_GET_VALUE

 private:
  void Take(const Interface& value, std::uint32_t) { result_ = value.GetValue(); }
  template <class Other>
  void Take(const Other&, std::uint32_t actual) {
    handler_(result_, actual);
  }

  T& result_;
  Handler handler_;
};

}  // namespace Detail

template <class T>
T GetValue(const View::Unit& unit) {
  T result{};
  Detail::UnitValueGetter<T, typename ValueTraits<T>::Tag, TypeMismatchHandlers::Throw<T>> getter(
      result);
  unit.Accept(getter);
  return result;
}

template <class T>
T GetValueOr(const View::Unit& unit, T failSafe) {
  T result{};
  using Handler = TypeMismatchHandlers::ReturnFailSafeValue<T>;
  Detail::UnitValueGetter<T, typename ValueTraits<T>::Tag, Handler> getter(
      result, Handler(std::move(failSafe)));
  unit.Accept(getter);
  return result;
}

}  // namespace Util
}  // namespace Por
