/*
 * Declares the property-object types in three layers, View, Modification and Construction, each
 * layer adding operations to the one before, so headers can name them by reference or pointer
 * without their definitions.
 */
#pragma once
// Forward declarations of the property-object interfaces, by layer.

#include "por/value_types.h"

namespace Por {

class Name;
template <class T>
class ItemProcessor;
template <class PropertyT>
class BasicPropertyIterator;

namespace View {
class Unit;
class NilValue;
template <class T>
class ScalarValue;
template <class T>
class ComplexValue;
class ArrayValue;
class CompositeValue;
class Property;
// Only the View layer declares Trait; the factory's CreateTrait also returns a View::Trait.
class Trait;
class Traits;
class UnitReader;
}  // namespace View

namespace Modification {
class Unit;
class NilValue;
template <class T>
class ScalarValue;
template <class T>
class ComplexValue;
class ArrayValue;
class CompositeValue;
class Property;
class Traits;
class UnitWriter;
}  // namespace Modification

namespace Construction {
class Unit;
class NilValue;
template <class T>
class ScalarValue;
template <class T>
class ComplexValue;
class ArrayValue;
class CompositeValue;
class Property;
class Traits;
class UnitBuilder;
class UnitFactory;
}  // namespace Construction

}  // namespace Por
