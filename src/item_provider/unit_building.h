#pragma once
// Small helpers for filling the attribute units of items.

#include <memory>
#include <utility>

#include "por/array_value.h"
#include "por/unit.h"
#include "por/visitors.h"

namespace GctFileItemProvider {
namespace Detail {

/// Appends `element` to `array`, which must be an array unit (another kind
/// throws the Por kind-mismatch error).
inline void AppendToArray(Por::Construction::Unit& array,
                          std::unique_ptr<Por::Construction::Unit> element) {
  class Appender final : public Por::Construction::ArrayVisitor {
   public:
    explicit Appender(std::unique_ptr<Por::Construction::Unit> unit) : unit_(std::move(unit)) {}
    using Por::Construction::ArrayVisitor::Visit;
    void Visit(Por::Construction::ArrayValue& value) override { value.PushBack(std::move(unit_)); }

   private:
    std::unique_ptr<Por::Construction::Unit> unit_;
  };
  Appender appender(std::move(element));
  array.Accept(static_cast<Por::Construction::UnitBuilder&>(appender));
}

}  // namespace Detail
}  // namespace GctFileItemProvider
