#pragma once
// Tells this library's own implementations of the unit interfaces apart, so
// that hot walks can read them directly instead of calling through the
// interfaces.

#include <typeinfo>

namespace Por {
namespace Detail {

/// Whether `object` is exactly a T. Type identities are compared by address:
/// one load and no string compare. A T made by another copy of this library
/// merely answers false and takes the general path.
template <class T, class Base>
bool IsExactly(const Base& object) {
  return &typeid(object) == &typeid(T);
}

}  // namespace Detail
}  // namespace Por
