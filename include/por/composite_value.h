#pragma once
// The value of a composite unit: owned properties, unique by name, kept in
// strcmp order of their names.
//
// Add replaces a property of the same name (the old one is destroyed) and
// refuses a null property ("POR: Null units are forbidden.", 0xfa000b).
// Remove destroys the property of that name, if any. Find calls the
// processor once with the property and returns true, or returns false.
// Lookups are binary searches.

#include <memory>

#include "por/item_processor.h"
#include "por/name.h"
#include "common/non_copyable.h"
#include "por/property.h"
#include "por/property_iterator.h"

namespace Por {
namespace View {
class CompositeValue : private Common::NonCopyable {
 public:
  virtual ~CompositeValue() = default;
  virtual void ForEach(ItemProcessor<const Property>& processor) const = 0;
  virtual bool Find(const Name& name, ItemProcessor<const Property>& processor) const = 0;
  virtual PropertyIterator CreateIterator() const = 0;
};
}  // namespace View

namespace Modification {
class CompositeValue : public View::CompositeValue {
 public:
  using View::CompositeValue::Find;
  using View::CompositeValue::ForEach;
  virtual void ForEach(ItemProcessor<Property>& processor) = 0;
  virtual bool Find(const Name& name, ItemProcessor<Property>& processor) = 0;
};
}  // namespace Modification

namespace Construction {
class CompositeValue : public Modification::CompositeValue {
 public:
  using Modification::CompositeValue::CreateIterator;
  using Modification::CompositeValue::Find;
  using Modification::CompositeValue::ForEach;
  virtual void ForEach(ItemProcessor<Property>& processor) = 0;
  virtual bool Find(const Name& name, ItemProcessor<Property>& processor) = 0;
  virtual void Add(std::unique_ptr<Property> property) = 0;
  virtual void Remove(const Name& name) = 0;
  virtual PropertyIterator CreateIterator() = 0;
};
}  // namespace Construction
}  // namespace Por
