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

 private:
  using PropertyVector = Detail::PropertyVector;
  /// The property of that name, or null.
  Construction::Property* Lookup(const Name& name) const;

  PropertyVector properties_;
};

}  // namespace Por
