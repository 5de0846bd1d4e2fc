/*
 * Unit::Accept calls one of these Visit overloads, the one for the unit's kind, so a visitor
 * learns the kind from which overload runs and gets that kind's typed value interface. UnitReader
 * takes the const View interfaces, UnitWriter the Modification ones and UnitBuilder the
 * Construction ones. The macro's order and indexes must match ValueTypeIndex and these overload
 * lists: GetValueTypeIndexVisitor and UnitValueGetter expand it to write all seventeen overrides
 * at once.
 */
#pragma once
// The visitor interfaces of the three layers: one Visit per value kind, in
// type-index order (nil first, composite last).

#include <string>

#include "por/array_value.h"
#include "por/complex_value.h"
#include "por/composite_value.h"
#include "por/nil_value.h"
#include "por/scalar_value.h"
#include "por/value_types.h"

/// X(Interface, TypeIndex) for each value interface, in type-index order;
/// used to spell out the ready-made visitors.
#define POR_FOR_EACH_VALUE_INTERFACE(X) \
  X(NilValue, 0) \
  X(ScalarValue<bool>, 1) \
  X(ScalarValue<unsigned char>, 2) \
  X(ScalarValue<signed char>, 3) \
  X(ScalarValue<unsigned short>, 4) \
  X(ScalarValue<short>, 5) \
  X(ScalarValue<unsigned int>, 6) \
  X(ScalarValue<int>, 7) \
  X(ScalarValue<unsigned long long>, 8) \
  X(ScalarValue<long long>, 9) \
  X(ScalarValue<double>, 10) \
  X(ComplexValue<::Por::Blob>, 11) \
  X(ComplexValue<::Por::Guid>, 12) \
  X(ComplexValue<std::u16string>, 13) \
  X(ComplexValue<::Common::Error>, 14) \
  X(ArrayValue, 15) \
  X(CompositeValue, 16)

namespace Por {
namespace View {
// The visitor View::Unit::Accept takes; every overload is pure, so a direct implementation must
// override all seventeen.
class UnitReader {
 public:
  virtual ~UnitReader() = default;
  // Index 0; a nil unit carries no value, so this overload can only react to the kind.
  virtual void Visit(const NilValue& value) = 0;
  // Indexes 1 to 10 are ScalarValue kinds, whose GetValue returns a copy.
  virtual void Visit(const ScalarValue<bool>& value) = 0;
  virtual void Visit(const ScalarValue<unsigned char>& value) = 0;
  virtual void Visit(const ScalarValue<signed char>& value) = 0;
  virtual void Visit(const ScalarValue<unsigned short>& value) = 0;
  virtual void Visit(const ScalarValue<short>& value) = 0;
  virtual void Visit(const ScalarValue<unsigned int>& value) = 0;
  virtual void Visit(const ScalarValue<int>& value) = 0;
  virtual void Visit(const ScalarValue<unsigned long long>& value) = 0;
  virtual void Visit(const ScalarValue<long long>& value) = 0;
  virtual void Visit(const ScalarValue<double>& value) = 0;
  // Indexes 11 to 14 are ComplexValue kinds, whose value is reached by reference rather than
  // copied.
  virtual void Visit(const ComplexValue<Blob>& value) = 0;
  virtual void Visit(const ComplexValue<Guid>& value) = 0;
  virtual void Visit(const ComplexValue<std::u16string>& value) = 0;
  virtual void Visit(const ComplexValue<Common::Error>& value) = 0;
  // Walkers reach child units only through these last two overloads: BaseUnitExplorer calls
  // ForEach here to queue elements and property units.
  virtual void Visit(const ArrayValue& value) = 0;
  virtual void Visit(const CompositeValue& value) = 0;
};
}  // namespace View

namespace Modification {
// The visitor Modification::Unit::Accept takes; the value interfaces it receives add setters such
// as ScalarValue::SetValue.
class UnitWriter {
 public:
  virtual ~UnitWriter() = default;
  // Same kind order as UnitReader, so one index table serves all three visitors.
  virtual void Visit(NilValue& value) = 0;
  virtual void Visit(ScalarValue<bool>& value) = 0;
  virtual void Visit(ScalarValue<unsigned char>& value) = 0;
  virtual void Visit(ScalarValue<signed char>& value) = 0;
  virtual void Visit(ScalarValue<unsigned short>& value) = 0;
  virtual void Visit(ScalarValue<short>& value) = 0;
  virtual void Visit(ScalarValue<unsigned int>& value) = 0;
  virtual void Visit(ScalarValue<int>& value) = 0;
  virtual void Visit(ScalarValue<unsigned long long>& value) = 0;
  virtual void Visit(ScalarValue<long long>& value) = 0;
  virtual void Visit(ScalarValue<double>& value) = 0;
  virtual void Visit(ComplexValue<Blob>& value) = 0;
  virtual void Visit(ComplexValue<Guid>& value) = 0;
  virtual void Visit(ComplexValue<std::u16string>& value) = 0;
  virtual void Visit(ComplexValue<Common::Error>& value) = 0;
  virtual void Visit(ArrayValue& value) = 0;
  virtual void Visit(CompositeValue& value) = 0;
};
}  // namespace Modification

namespace Construction {
// The visitor Construction::Unit::Accept takes; Construction::BaseUnitExplorer uses it so that the
// children it queues are mutable Construction units.
class UnitBuilder {
 public:
  virtual ~UnitBuilder() = default;
  virtual void Visit(NilValue& value) = 0;
  virtual void Visit(ScalarValue<bool>& value) = 0;
  virtual void Visit(ScalarValue<unsigned char>& value) = 0;
  virtual void Visit(ScalarValue<signed char>& value) = 0;
  virtual void Visit(ScalarValue<unsigned short>& value) = 0;
  virtual void Visit(ScalarValue<short>& value) = 0;
  virtual void Visit(ScalarValue<unsigned int>& value) = 0;
  virtual void Visit(ScalarValue<int>& value) = 0;
  virtual void Visit(ScalarValue<unsigned long long>& value) = 0;
  virtual void Visit(ScalarValue<long long>& value) = 0;
  virtual void Visit(ScalarValue<double>& value) = 0;
  virtual void Visit(ComplexValue<Blob>& value) = 0;
  virtual void Visit(ComplexValue<Guid>& value) = 0;
  virtual void Visit(ComplexValue<std::u16string>& value) = 0;
  virtual void Visit(ComplexValue<Common::Error>& value) = 0;
  // The Construction array and composite interfaces are where a tree is changed while walking it.
  virtual void Visit(ArrayValue& value) = 0;
  virtual void Visit(CompositeValue& value) = 0;
};
}  // namespace Construction
}  // namespace Por
