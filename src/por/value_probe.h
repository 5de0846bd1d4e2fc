#pragma once
// A reader that records the kind of a unit and the address of its View
// value interface, so that two units can be dispatched on together.

#include <cstdint>

#include "por/unit.h"
#include "por/unit_visitor.h"

namespace Por {
namespace Detail {

class ValueProbe final : public View::UnitReader {
 public:
  explicit ValueProbe(const View::Unit& unit) { unit.Accept(*this); }

#define POR_PROBE_VISIT(Interface, Index) \
  void Visit(const View::Interface& value) override { Record(Index, &value); }
  POR_FOR_EACH_VALUE_INTERFACE(POR_PROBE_VISIT)
#undef POR_PROBE_VISIT

  std::uint32_t Kind() const { return kind_; }
  /// The value interface; T must be the interface of Kind().
  template <class T>
  const T& As() const {
    return *static_cast<const T*>(value_);
  }

 private:
  void Record(std::uint32_t kind, const void* value) {
    kind_ = kind;
    value_ = value;
  }

  std::uint32_t kind_ = 0;
  const void* value_ = nullptr;
};

}  // namespace Detail
}  // namespace Por
