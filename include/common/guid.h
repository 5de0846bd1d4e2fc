#pragma once
// The 16-byte GUID of the platform and its text form
// "F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C" (upper case, no braces).

#include <cstdint>
#include <cstring>
#include <string>

namespace Common {

/// Byte order of Data1..Data3 in memory; the platform's GUIDs are little-endian.
struct LittleEndian {};

template <class ByteOrder>
struct GuidTemplate {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};

  /// The all-zero GUID stands for "no value".
  bool IsNull() const { return *this == GuidTemplate(); }

  friend bool operator==(const GuidTemplate& a, const GuidTemplate& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
  }
  friend bool operator!=(const GuidTemplate& a, const GuidTemplate& b) { return !(a == b); }
  /// Field by field: Data1, Data2, Data3, then Data4 bytewise.
  friend bool operator<(const GuidTemplate& a, const GuidTemplate& b) {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    return std::memcmp(a.Data4, b.Data4, sizeof a.Data4) < 0;
  }
};

using Guid = GuidTemplate<LittleEndian>;
static_assert(sizeof(Guid) == 16, "a GUID is 16 bytes");

/// "%08X-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X": 36 characters.
std::string GuidToString(const Guid& guid);

/// Parses the text form (lower-case digits accepted, leading white space
/// skipped, trailing text ignored). True when all eleven fields were read;
/// otherwise `guid` is left unchanged. A null text is a broken invariant.
bool StringToGuid(const char* text, Guid& guid);

}  // namespace Common
