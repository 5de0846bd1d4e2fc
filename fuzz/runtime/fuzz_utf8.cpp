// Utf8ToUtf16 on arbitrary bytes: never reads past the input, and what it
// accepts as valid converts back to the same bytes. The same bytes read as
// UTF-16 check the other direction.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/strings.h"

namespace {

// Two three-byte surrogate forms in a row (ED A0..AF xx ED B0..BF xx) decode
// to a pair, which encodes back as one four-byte sequence.
bool HasEncodedSurrogatePair(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i + 6 <= size; ++i) {
    if (data[i] == 0xED && (data[i + 1] & 0xF0) == 0xA0 && (data[i + 2] & 0xC0) == 0x80 &&
        data[i + 3] == 0xED && (data[i + 4] & 0xF0) == 0xB0 && (data[i + 5] & 0xC0) == 0x80) {
      return true;
    }
  }
  return false;
}

void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact copy, so that any read past `size` lands outside the allocation.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u16string units;
  const bool valid = Common::Utf8ToUtf16(units, bytes.data(), bytes.size());
  Check(units.size() <= size);

  // Any UTF-16 text (up to its first zero) survives UTF-8 and back.
  const std::u16string upToZero = units.substr(0, units.find(u'\0'));
  const std::string encoded = Common::ConvertToUtf8(units);
  std::u16string decoded;
  Check(Common::Utf8ToUtf16(decoded, encoded.data(), encoded.size()));
  Check(decoded == upToZero);

  if (valid) {
    // ConvertToUtf8 stops at a zero unit, which came from a zero byte.
    const std::string expected = bytes.substr(0, bytes.find('\0'));
    Check(encoded == expected || HasEncodedSurrogatePair(data, size));
  }

  // The input read as UTF-16 units.
  std::u16string wide(size / 2, u'\0');
  std::memcpy(wide.data(), data, wide.size() * 2);
  const std::string wideEncoded = Common::ConvertToUtf8(wide);
  std::u16string wideBack;
  Check(Common::Utf8ToUtf16(wideBack, wideEncoded.data(), wideEncoded.size()));
  Check(wideBack == wide.substr(0, wide.find(u'\0')));
  return 0;
}
