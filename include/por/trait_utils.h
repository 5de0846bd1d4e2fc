#pragma once
// Helpers over traits: adding, finding and removing them on a unit or a
// whole tree. The tree-wide helpers walk the unit, the units of its
// properties and the elements of its arrays (not trait values).

#include <cstdint>
#include <memory>

#include "por/name.h"
#include "por/unit.h"
#include "por/unit_factory.h"

namespace Por {
namespace Util {

/// Makes the trait with factory.CreateTrait and adds it: an identical trait
/// (name and value) is kept once. A null value fails with 0xfa000b.
void AddTrait(Construction::Unit& unit, const Name& name, std::unique_ptr<Construction::Unit> value,
              Construction::UnitFactory& factory);
/// A marker trait: the value is a new nil unit.
void AddNilTrait(Construction::Unit& unit, const Name& name, Construction::UnitFactory& factory);

bool HasAnyTrait(const View::Unit& unit);
bool HasTrait(const View::Unit& unit, const Name& name);
/// True when a trait of that name has a value equal (CompareUnits 0) to `value`.
bool HasTraitWithValue(const View::Unit& unit, const Name& name, const View::Unit& value);

/// The value of the one trait of that name (a reference into `unit`).
/// Fails with "POR: Trait '{0}' cannot be found." (0xfa001d) or
/// "POR: Trait '{0}' is not unique." (0xfa001c).
const View::Unit& GetUniqueTraitByName(const View::Unit& unit, const Name& name);

/// The unit or any unit below it has a trait of that name (with that value).
bool HasTraitAnywhere(const View::Unit& unit, const Name& name);
bool HasTraitWithValueAnywhere(const View::Unit& unit, const Name& name, const View::Unit& value);

/// Removes every trait of that name from the unit and every unit below it;
/// returns how many were removed.
std::uint64_t RemoveTraitsEverywhere(Construction::Unit& unit, const Name& name);

}  // namespace Util
}  // namespace Por
