#pragma once
// Por::CompositeValueHolder: owned properties, at most one per name, kept
// in strcmp order of their names.

#include <memory>
#include <vector>

#include "por/composite_value.h"
#include "por/property_iterator.h"

namespace Por {

class CompositeValueHolder final : public Construction::CompositeValue {
 public:
  using ViewInterface = View::CompositeValue;
  using ModificationInterface = Modification::CompositeValue;
  using ConstructionInterface = Construction::CompositeValue;

  void ForEach(ItemProcessor<const View::Property>& processor) const override;
  bool Find(const Name& name, ItemProcessor<const View::Property>& processor) const override;
  View::PropertyIterator CreateIterator() const override;
  void ForEach(ItemProcessor<Modification::Property>& processor) override;
  bool Find(const Name& name, ItemProcessor<Modification::Property>& processor) override;
  void ForEach(ItemProcessor<Construction::Property>& processor) override;
  bool Find(const Name& name, ItemProcessor<Construction::Property>& processor) override;
  void Add(std::unique_ptr<Construction::Property> property) override;
  void Remove(const Name& name) override;
  Construction::PropertyIterator CreateIterator() override;

  /// Room for `count` properties in all, for builders that know the size.
  void Reserve(std::size_t count) { properties_.reserve(count); }
  /// The properties in name order, for walks within this library that skip
  /// a call per property.
  const Detail::PropertyVector& Entries() const { return properties_; }
  /// The unit of the property named `name`, or null: a lookup by text that
  /// needs no Name and no processor.
  const View::Unit* FindUnit(const char* name) const;

 private:
  using PropertyVector = Detail::PropertyVector;
  /// The property of that name, or null.
  Construction::Property* Lookup(const Name& name) const { return Lookup(name.c_str()); }
  Construction::Property* Lookup(const char* text) const;

  PropertyVector properties_;
};

}  // namespace Por
