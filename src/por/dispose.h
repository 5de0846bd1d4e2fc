#pragma once
// Destroying unit trees of any depth.
//
// A holder that destroyed the units it owns from inside its own destructor
// would nest one chain of native frames per level of the tree, and a chain a
// million levels deep overflows the stack. The holders that own units (array
// values, properties, traits) hand them to DisposeUnits instead: the
// outermost call on a thread destroys the units one at a time from a list,
// and the destructors that run meanwhile only append what they owned to that
// list.

#include <memory>

#include "por/unit.h"

namespace Por {
namespace Detail {

/// Destroys the units in [first, last) and everything below them, leaving
/// the pointers empty. Never throws.
void DisposeUnits(std::unique_ptr<Construction::Unit>* first,
                  std::unique_ptr<Construction::Unit>* last) noexcept;

inline void DisposeUnit(std::unique_ptr<Construction::Unit>& unit) noexcept {
  if (unit) DisposeUnits(&unit, &unit + 1);
}

}  // namespace Detail
}  // namespace Por
