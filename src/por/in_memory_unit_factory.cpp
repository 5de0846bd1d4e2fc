/*
 * Implements each factory call by allocating the matching holder wrapped in Object and handing it
 * to the caller as a unique_ptr. Scalars go through ScalarValueHolder, blobs, GUIDs, strings and
 * errors through ComplexValueHolder, and arrays and composites start empty, to be filled later
 * through their construction interfaces. Traits and properties pair a name with the unit passed
 * in, taking ownership of it.
 */
#include "por/in_memory_unit_factory.h"

#include "por/array_value_holder.h"
#include "por/composite_value_holder.h"
#include "por/object.h"
#include "por/property_holder.h"
#include "por/trait_holder.h"
#include "por/value_holders.h"

namespace Por {
namespace Construction {
namespace {

// One template serves all ten scalar calls: T is deduced from each call's parameter type, so
// CreateWord's unsigned short yields ScalarValueHolder<unsigned short>.
template <class T>
std::unique_ptr<Unit> MakeScalar(T value) {
  return std::make_unique<Object<ScalarValueHolder<T>>>(value);
}

template <class T>
std::unique_ptr<Unit> MakeComplex(const T& value) {
  return std::make_unique<Object<ComplexValueHolder<T>>>(value);
}

}  // namespace

std::unique_ptr<Unit> InMemoryUnitFactory::CreateNil() {
  return std::make_unique<Object<NilValueHolder>>();
}
std::unique_ptr<Unit> InMemoryUnitFactory::CreateBoolean(bool value) { return MakeScalar(value); }
std::unique_ptr<Unit> InMemoryUnitFactory::CreateByte(unsigned char value) { return MakeScalar(value); }
std::unique_ptr<Unit> InMemoryUnitFactory::CreateSByte(signed char value) { return MakeScalar(value); }
std::unique_ptr<Unit> InMemoryUnitFactory::CreateWord(unsigned short value) { return MakeScalar(value); }
std::unique_ptr<Unit> InMemoryUnitFactory::CreateSWord(short value) { return MakeScalar(value); }
std::unique_ptr<Unit> InMemoryUnitFactory::CreateDWord(unsigned int value) { return MakeScalar(value); }
std::unique_ptr<Unit> InMemoryUnitFactory::CreateSDWord(int value) { return MakeScalar(value); }
std::unique_ptr<Unit> InMemoryUnitFactory::CreateQWord(unsigned long long value) {
  return MakeScalar(value);
}
std::unique_ptr<Unit> InMemoryUnitFactory::CreateSQWord(long long value) { return MakeScalar(value); }
std::unique_ptr<Unit> InMemoryUnitFactory::CreateDouble(double value) { return MakeScalar(value); }
std::unique_ptr<Unit> InMemoryUnitFactory::CreateBlob(const std::vector<unsigned char>& value) {
  return MakeComplex(value);
}
std::unique_ptr<Unit> InMemoryUnitFactory::CreateGuid(const Guid& value) { return MakeComplex(value); }
std::unique_ptr<Unit> InMemoryUnitFactory::CreateString(const std::u16string& value) {
  return MakeComplex(value);
}
std::unique_ptr<Unit> InMemoryUnitFactory::CreateError(const Common::Error& value) {
  return MakeComplex(value);
}
// Starts empty with no reserved room, since this call takes no size; CopyUnit's HolderMaker builds
// the same holder directly so it can reserve first.
std::unique_ptr<Unit> InMemoryUnitFactory::CreateArray() {
  return std::make_unique<Object<ArrayValueHolder>>();
}
// Starts with no properties; they are added one per name in strcmp order, as
// CompositeValueHolder's declaration states.
std::unique_ptr<Unit> InMemoryUnitFactory::CreateComposite() {
  return std::make_unique<Object<CompositeValueHolder>>();
}
// The unit is moved into the holder, so the caller's pointer is empty afterwards; CreateProperty
// below does the same.
std::unique_ptr<View::Trait> InMemoryUnitFactory::CreateTrait(const Name& name,
                                                              std::unique_ptr<Unit> value) {
  return std::make_unique<TraitHolder>(name, std::move(value));
}
std::unique_ptr<Property> InMemoryUnitFactory::CreateProperty(const Name& name,
                                                              std::unique_ptr<Unit> unit) {
  return std::make_unique<PropertyHolder>(name, std::move(unit));
}

}  // namespace Construction
}  // namespace Por
