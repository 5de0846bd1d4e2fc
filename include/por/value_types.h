#pragma once
// The seventeen value kinds of a unit, their type indexes and type names.
//
// The index is the kind's position in the fixed order below; visitor
// operations, factory operations and type names follow the same order.

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/guid.h"

namespace Por {

using Blob = std::vector<unsigned char>;
using Guid = Common::GuidTemplate<Common::LittleEndian>;

enum ValueTypeIndex : std::uint32_t {
  kNilType = 0,
  kBooleanType = 1,
  kByteType = 2,
  kSByteType = 3,
  kWordType = 4,
  kSWordType = 5,
  kDWordType = 6,
  kSDWordType = 7,
  kQWordType = 8,
  kSQWordType = 9,
  kDoubleType = 10,
  kBlobType = 11,
  kGuidType = 12,
  kStringType = 13,
  kErrorType = 14,
  kArrayType = 15,
  kCompositeType = 16,
};

inline constexpr std::uint32_t kValueTypeCount = 17;

/// Kinds whose value is returned by value (`ScalarValue<T>`) or by reference
/// (`ComplexValue<T>`).
struct ScalarValueTag {};
struct ComplexValueTag {};

/// ValueTraits<T>: the type index and the tag of the kind that stores a T.
template <class T>
struct ValueTraits;

#define POR_DEFINE_VALUE_TRAITS(Type, Index, TagType) \
  template <>                                         \
  struct ValueTraits<Type> {                          \
    static constexpr std::uint32_t kIndex = Index;    \
    using Tag = TagType;                              \
  }

POR_DEFINE_VALUE_TRAITS(bool, kBooleanType, ScalarValueTag);
POR_DEFINE_VALUE_TRAITS(unsigned char, kByteType, ScalarValueTag);
POR_DEFINE_VALUE_TRAITS(signed char, kSByteType, ScalarValueTag);
POR_DEFINE_VALUE_TRAITS(unsigned short, kWordType, ScalarValueTag);
POR_DEFINE_VALUE_TRAITS(short, kSWordType, ScalarValueTag);
POR_DEFINE_VALUE_TRAITS(unsigned int, kDWordType, ScalarValueTag);
POR_DEFINE_VALUE_TRAITS(int, kSDWordType, ScalarValueTag);
POR_DEFINE_VALUE_TRAITS(unsigned long long, kQWordType, ScalarValueTag);
POR_DEFINE_VALUE_TRAITS(long long, kSQWordType, ScalarValueTag);
POR_DEFINE_VALUE_TRAITS(double, kDoubleType, ScalarValueTag);
POR_DEFINE_VALUE_TRAITS(Blob, kBlobType, ComplexValueTag);
POR_DEFINE_VALUE_TRAITS(Guid, kGuidType, ComplexValueTag);
POR_DEFINE_VALUE_TRAITS(std::u16string, kStringType, ComplexValueTag);
POR_DEFINE_VALUE_TRAITS(Common::Error, kErrorType, ComplexValueTag);

#undef POR_DEFINE_VALUE_TRAITS

namespace Util {

/// The UTF-16 type name of a kind ("nil", "boolean", ..., "composite"); an
/// index above 16 yields the index in decimal.
std::u16string GetValueTypeName(std::uint64_t index);

}  // namespace Util
}  // namespace Por
