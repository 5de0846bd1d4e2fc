// GUID text form: upper-case hexadecimal with hyphens, no braces.

#include "common/guid.h"

#include <cstdio>

#include "runtime/safe_assert.h"

namespace Common {
namespace {

// One format for printing and parsing, so that whatever we print reads back.
constexpr const char* kGuidFormat = "%08X-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X";
constexpr int kGuidFields = 11;

}  // namespace

std::string GuidToString(const Guid& guid) {
  char text[40];
  const int length =
      std::snprintf(text, sizeof text, kGuidFormat, guid.Data1, guid.Data2, guid.Data3,
                    guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                    guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

bool StringToGuid(const char* text, Guid& guid) {
  if (!VMFS_SAFE_ASSERT_AT(text != nullptr, "core/common/guid", 88)) {
    return false;
  }
  // sscanf's own rules apply: white space before a field is skipped, text
  // after the last field is ignored. The byte fields are read as unsigned
  // ints and keep their low byte.
  unsigned int data1 = 0;
  unsigned short data2 = 0;
  unsigned short data3 = 0;
  unsigned int data4[8] = {};
  const int fields =
      std::sscanf(text, kGuidFormat, &data1, &data2, &data3, &data4[0], &data4[1], &data4[2],
                  &data4[3], &data4[4], &data4[5], &data4[6], &data4[7]);
  if (fields != kGuidFields) {
    return false;
  }
  guid.Data1 = data1;
  guid.Data2 = data2;
  guid.Data3 = data3;
  for (int i = 0; i < 8; ++i) {
    guid.Data4[i] = static_cast<std::uint8_t>(data4[i]);
  }
  return true;
}

}  // namespace Common
