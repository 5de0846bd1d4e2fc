/*
 * Reads property values out of the attribute units of items in tests. Has looks a property up by
 * name without requiring it; Get and Elements go through GetPropertyUnit, and Elements visits the
 * array behind the property. The pointers Elements returns point into the composite, so they are
 * valid only while it lives.
 */
#pragma once
// Reading the attribute units of items in tests.

#include <string>
#include <vector>

#include "por/array_value.h"
#include "por/item_processor.h"
#include "por/property_utils.h"
#include "por/value_getter.h"
#include "por/visitors.h"

namespace ItemProviderTest {

inline bool Has(const Por::View::Unit& composite, const char* name) {
  return Por::Util::FindPropertyUnit(composite, Por::Name(std::string(name))) != nullptr;
}

template <class T>
T Get(const Por::View::Unit& composite, const char* name) {
  return Por::Util::GetValue<T>(Por::Util::GetPropertyUnit(composite, Por::Name(std::string(name))));
}

/// The elements of the array property `name`.
inline std::vector<const Por::View::Unit*> Elements(const Por::View::Unit& composite,
                                                    const char* name) {
  // Records each element of the array it is shown, in the order ForEach gives them. This is why
  // the result is a list of pointers into the composite and not copies.
  struct Reader final : Por::View::ArrayVisitor {
    std::vector<const Por::View::Unit*> units;
    using Por::View::ArrayVisitor::Visit;
    void Visit(const Por::View::ArrayValue& array) override {
      auto collect = Por::MakeItemProcessor<const Por::View::Unit>([this](const Por::View::Unit& u) {
        units.push_back(&u);
        return false;
      });
      array.ForEach(collect);
    }
  } reader;
  Por::Util::GetPropertyUnit(composite, Por::Name(std::string(name)))
      .Accept(static_cast<Por::View::UnitReader&>(reader));
  return reader.units;
}

}  // namespace ItemProviderTest
