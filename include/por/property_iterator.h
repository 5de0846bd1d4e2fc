#pragma once
// The iterator that CompositeValue::CreateIterator makes.
//
// Copies share one state: the current index and a reference to the
// composite's property vector. The iterator sees properties added or removed
// after its creation and does not guard against that; it must not outlive
// its composite.

#include <cstdint>
#include <memory>
#include <vector>

#include "por/property.h"

namespace Por {
namespace Detail {

/// A property of a composite with its name text kept beside the pointer, so
/// that lookups search one contiguous array instead of calling into each
/// property. `name` is property->GetName().c_str().
struct PropertyEntry {
  const char* name;
  std::unique_ptr<Construction::Property> property;
};

using PropertyVector = std::vector<PropertyEntry>;

struct PropertyIteratorState {
  PropertyIteratorState(const PropertyVector& vector) : properties(vector) {}
  std::uint64_t index = 0;
  const PropertyVector& properties;
};

/// Throws "Invalid iterator access attempt" (0xfa0001).
[[noreturn]] void ThrowInvalidIteratorAccess();

}  // namespace Detail

template <class PropertyT>
class BasicPropertyIterator {
 public:
  explicit BasicPropertyIterator(std::shared_ptr<Detail::PropertyIteratorState> state)
      : state_(std::move(state)) {}

  /// The property at the current index; throws when the iterator is not valid.
  PropertyT& Current() const {
    if (!IsValid()) Detail::ThrowInvalidIteratorAccess();
    return *state_->properties[state_->index].property;
  }
  /// Moves on while the index is below the count.
  void Advance() {
    if (IsValid()) ++state_->index;
  }
  bool IsValid() const { return state_->index < state_->properties.size(); }

 private:
  std::shared_ptr<Detail::PropertyIteratorState> state_;
};

namespace View {
using PropertyIterator = BasicPropertyIterator<const Property>;
}
namespace Construction {
using PropertyIterator = BasicPropertyIterator<Property>;
}

}  // namespace Por
