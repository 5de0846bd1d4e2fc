#pragma once
// Error codes of the property-object library (facility 0xFA00) and the error
// type its own checks throw.
//
// Failures travel as thrown Common::Error; catch `Common::Error&`.
// Por::ModuleError is thrown where the library rejects input that breaks a
// rule of the model (null units, indexes, paths, missing traits); kind
// mismatches are thrown as plain Common::Error.

#include <cstdint>

#include "common/error.h"
#include "por/name.h"

namespace Por {

namespace ErrorCode {
inline constexpr std::uint32_t kGeneral = 0xFA0001;           ///< paths, iterator, internal
inline constexpr std::uint32_t kTypeMismatch = 0xFA000A;      ///< visitor met another kind
inline constexpr std::uint32_t kNullUnit = 0xFA000B;          ///< "Null units are forbidden."
inline constexpr std::uint32_t kPropertyNotFound = 0xFA000D;  ///< CheckPropertyValidity
inline constexpr std::uint32_t kPattern = 0xFA000E;           ///< pattern matching
inline constexpr std::uint32_t kOutOfRange = 0xFA000F;        ///< array index
inline constexpr std::uint32_t kAssignProperties = 0xFA0010;  ///< Assign: properties differ
inline constexpr std::uint32_t kAssignTypes = 0xFA0012;       ///< Assign: kinds or traits differ
inline constexpr std::uint32_t kSerialize = 0xFA0019;         ///< serializer
inline constexpr std::uint32_t kDeserialize = 0xFA001A;       ///< deserializer
inline constexpr std::uint32_t kBranchNotFound = 0xFA001B;    ///< property on a path missing
inline constexpr std::uint32_t kTraitNotUnique = 0xFA001C;    ///< GetUniqueTraitByName
inline constexpr std::uint32_t kTraitNotFound = 0xFA001D;     ///< GetUniqueTraitByName
}  // namespace ErrorCode

class ModuleError : public Common::Error {
 public:
  using Common::Error::Error;
  explicit ModuleError(const Common::Error& error) : Common::Error(error) {}
};

namespace Detail {

/// "POR: There is a mismatch in object internal structure. Expected object
/// type is '{0}', actual object type is '{1}'." (0xfa000a), type names of
/// the two indexes.
Common::Error MakeTypeMismatchError(std::uint32_t expected, std::uint32_t actual);
[[noreturn]] void ThrowTypeMismatch(std::uint32_t expected, std::uint32_t actual);

/// "POR: Null units are forbidden." (0xfa000b) as a ModuleError raised at `where`.
[[noreturn]] void ThrowNullUnit(const Common::ErrorLocation& where);

}  // namespace Detail

namespace Util {
namespace Detail {

/// "POR: There is a mismatch in object property '{0}'. Expected property
/// type is '{1}', actual property type is '{2}'." (0xfa000a).
Common::Error MakePropertyTypeMismatchError(const Name& property, std::uint32_t expected,
                                            std::uint32_t actual);

}  // namespace Detail
}  // namespace Util
}  // namespace Por
