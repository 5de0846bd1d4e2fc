/*
 * Keeps a composite's properties in a vector sorted by name, each entry pairing a name pointer
 * with the property it owns, and answers every lookup by binary search over that order. Add
 * appends when the new name sorts after the last one; otherwise it inserts in place or replaces
 * the entry of the same name. Remove erases by name. The view, modification and construction
 * variants of ForEach and Find share one walk and one lookup.
 */
#include "por/composite_value_holder.h"

#include <algorithm>
#include <cstring>

#include "por/errors.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("common/por/composite_value_holder", 0x1F83D9ABFB41BD6Bull);

namespace Por {
namespace {

using PropertyPtr = std::unique_ptr<Construction::Property>;
using Entry = Detail::PropertyEntry;

constexpr std::size_t kInitialCapacity = 4;

/// strcmp order of the names; the first bytes settle most pairs without a call.
int CompareNames(const char* left, const char* right) {
  // Example: "cat" against "dog" is settled by 'c' < 'd' as -1 without a call; "ab" against "ac"
  // has equal nonzero first bytes, so strcmp("b", "c") decides. The strcmp result is not scaled to
  // -1 or 1, so callers test only its sign or zero.
  const unsigned char l = static_cast<unsigned char>(*left);
  const unsigned char r = static_cast<unsigned char>(*right);
  if (l != r) return l < r ? -1 : 1;
  return l == 0 ? 0 : std::strcmp(left + 1, right + 1);
}

// The lower_bound comparator: the entry comes first and the searched name second.
bool NameLess(const Entry& entry, const char* name) { return CompareNames(entry.name, name) < 0; }

template <class PropertyT, class Vector>
void ForEachOf(Vector& properties, ItemProcessor<PropertyT>& processor) {
  // By index: a processor may change the composite it walks.
  for (std::size_t i = 0; i < properties.size(); ++i) {
    // A processor that returns true stops the walk.
    if (processor.ProcessItem(*properties[i].property)) return;
  }
}

}  // namespace

const View::Unit* CompositeValueHolder::FindUnit(const char* name) const {
  const View::Property* property = Lookup(name);
  return property != nullptr ? &property->GetUnit() : nullptr;
}

Construction::Property* CompositeValueHolder::Lookup(const char* text) const {
  // lower_bound gives the first entry not less than the text, so an exact match needs its own
  // check. With {"a","c"}, looking up "b" lands on "c", which differs, so the result is null.
  auto it = std::lower_bound(properties_.begin(), properties_.end(), text, NameLess);
  if (it == properties_.end() || CompareNames(it->name, text) != 0) return nullptr;
  return it->property.get();
}

void CompositeValueHolder::ForEach(ItemProcessor<const View::Property>& processor) const {
  ForEachOf(properties_, processor);
}
bool CompositeValueHolder::Find(const Name& name, ItemProcessor<const View::Property>& processor) const {
  Construction::Property* property = Lookup(name);
  if (property == nullptr) return false;
  processor.ProcessItem(*property);
  return true;
}
View::PropertyIterator CompositeValueHolder::CreateIterator() const {
  return View::PropertyIterator(std::make_shared<Detail::PropertyIteratorState>(properties_));
}

void CompositeValueHolder::ForEach(ItemProcessor<Modification::Property>& processor) {
  ForEachOf(properties_, processor);
}
bool CompositeValueHolder::Find(const Name& name, ItemProcessor<Modification::Property>& processor) {
  Construction::Property* property = Lookup(name);
  if (property == nullptr) return false;
  processor.ProcessItem(*property);
  return true;
}

void CompositeValueHolder::ForEach(ItemProcessor<Construction::Property>& processor) {
  ForEachOf(properties_, processor);
}
bool CompositeValueHolder::Find(const Name& name, ItemProcessor<Construction::Property>& processor) {
  Construction::Property* property = Lookup(name);
  if (property == nullptr) return false;
  processor.ProcessItem(*property);
  return true;
}

void CompositeValueHolder::Add(std::unique_ptr<Construction::Property> property) {
  if (!property) Detail::ThrowNullUnit(VMFS_AT_FN("Add", __LINE__));
  const char* name = property->GetName().c_str();
  // Properties arrive mostly in name order (copies, builders): try the end first.
  if (properties_.empty() || NameLess(properties_.back(), name)) {
    // Most composites hold a handful of properties: skip the 1-2-4 regrowth.
    if (properties_.capacity() == 0) properties_.reserve(kInitialCapacity);
    // The entry's name points at the property's own name text, which stays alive because the entry
    // owns the property.
    properties_.push_back(Entry{name, std::move(property)});
    return;
  }
  auto it = std::lower_bound(properties_.begin(), properties_.end(), name, NameLess);
  if (it != properties_.end() && std::strcmp(it->name, name) == 0) {
    // Replacement: the new property takes the old one's place; the old one dies here.
    PropertyPtr old = std::move(it->property);
    *it = Entry{name, std::move(property)};
    return;
  }
  // Example: with {"a","c"}, adding "b" fails the end test and lower_bound lands on "c", so the
  // result is {"a","b","c"}.
  properties_.insert(it, Entry{name, std::move(property)});
}

void CompositeValueHolder::Remove(const Name& name) {
  const char* text = name.c_str();
  auto it = std::lower_bound(properties_.begin(), properties_.end(), text, NameLess);
  // A name that is not present leaves the composite unchanged.
  if (it == properties_.end() || std::strcmp(it->name, text) != 0) return;
  // Unlink first, destroy after, so the vector is consistent while the unit dies.
  PropertyPtr removed = std::move(it->property);
  properties_.erase(it);
}

Construction::PropertyIterator CompositeValueHolder::CreateIterator() {
  return Construction::PropertyIterator(std::make_shared<Detail::PropertyIteratorState>(properties_));
}

}  // namespace Por
