#pragma once
// Helpers over properties of composite units.

#include <cstdint>
#include <memory>

#include "por/name.h"
#include "por/property.h"
#include "por/unit.h"
#include "por/unit_factory.h"

namespace Por {
namespace Util {

/// Makes the property with factory.CreateProperty and adds it, replacing a
/// property of that name. The unit must be a composite (else the kind
/// mismatch error, 0xfa000a); a null unit fails with 0xfa000b.
void AddProperty(Construction::Unit& composite, const Name& name,
                 std::unique_ptr<Construction::Unit> unit, Construction::UnitFactory& factory);
/// As AddProperty with a deep copy of `unit`.
void AddPropertyCopy(Construction::Unit& composite, const Name& name, const View::Unit& unit,
                     Construction::UnitFactory& factory);

/// Removes the property of that name if present. The unit must be a
/// composite (else 0xfa000a).
void DeleteProperty(Construction::Unit& composite, const Name& name);

/// The number of properties in the tree below the unit: composites are
/// entered recursively, arrays are not.
std::uint64_t CountProperties(const View::Unit& unit);

namespace Detail {
[[noreturn]] void ThrowPropertyNotFound(const Name& name);
}

/// Returns `property` when not null; otherwise fails with
/// "POR: Property '{0}' cannot be found." (0xfa000d).
template <class P>
P* CheckPropertyValidity(P* property, const Name& name) {
  if (property == nullptr) Detail::ThrowPropertyNotFound(name);
  return property;
}

/// The unit of the property of that name, or null when there is none. The
/// unit must be a composite (else 0xfa000a).
const View::Unit* FindPropertyUnit(const View::Unit& composite, const Name& name);
Construction::Unit* FindPropertyUnit(Construction::Unit& composite, const Name& name);

/// As FindPropertyUnit; a missing property fails with 0xfa000d.
const View::Unit& GetPropertyUnit(const View::Unit& composite, const Name& name);
Construction::Unit& GetPropertyUnit(Construction::Unit& composite, const Name& name);

}  // namespace Util
}  // namespace Por
