// LocalToUtf16 on arbitrary bytes: it reads up to the first zero byte and
// nothing past it, even when told a larger length (callers pass buffer
// capacities), agrees with ICU's own converter of the same name, and, where
// every byte maps to a character of its own, converts back to the same bytes.

#include <unicode/ucnv.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/catalogue.h"
#include "runtime/strings.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A converter of our own, opened by the name the catalogue gives the module.
UConverter* Reference() {
  static UConverter* converter = [] {
    const char* name = Common::NarrowMessage(Msg::kCodePageConverter);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* opened = ucnv_open(name != nullptr && *name ? name : "windows-850", &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return converter;
}

bool ToUtf16(const std::string& bytes, std::u16string& out) {
  UErrorCode status = U_ZERO_ERROR;
  out.assign(bytes.size() * 4 + 4, u'\0');
  const int32_t length = ucnv_toUChars(Reference(), reinterpret_cast<UChar*>(out.data()),
                                       static_cast<int32_t>(out.size()), bytes.data(),
                                       static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<std::size_t>(length));
  return true;
}

bool FromUtf16(const std::u16string& text, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  out.assign(text.size() * 4 + 4, '\0');
  const int32_t length = ucnv_fromUChars(Reference(), out.data(), static_cast<int32_t>(out.size()),
                                         reinterpret_cast<const UChar*>(text.data()),
                                         static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<std::size_t>(length));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::size_t text = strnlen(bytes, size);
  // The buffer ends right after the first zero (or with the input), so any
  // read past that zero leaves the allocation.
  const std::size_t allocated = text < size ? text + 1 : size;
  std::unique_ptr<char[]> buffer(new char[allocated == 0 ? 1 : allocated]);
  std::memcpy(buffer.get(), bytes, allocated);

  std::u16string converted(u"stale");
  const bool ok = Common::LocalToUtf16(buffer.get(), size, converted);
  if (!ok) {
    Check(converted.empty());
    return 0;
  }
  if (text == 0) {
    Check(converted.empty());
    return 0;
  }

  const std::string input(bytes, text);
  std::u16string expected;
  Check(Reference() != nullptr && ToUtf16(input, expected));
  Check(converted == expected);

  // Round trip where each byte is a character of its own (no substitutes).
  if (ucnv_getMaxCharSize(Reference()) == 1 && converted.size() == text &&
      converted.find(u'\uFFFD') == std::u16string::npos &&
      converted.find(u'\x1A') == std::u16string::npos) {
    std::string back;
    Check(FromUtf16(converted, back));
    Check(back == input);
  }

  // The length stops the text as well as the zero does.
  const std::size_t shorter = data[0] % (text + 1);
  std::u16string prefix;
  Check(Common::LocalToUtf16(buffer.get(), shorter, prefix));
  std::u16string expectedPrefix;
  Check(ToUtf16(input.substr(0, shorter), expectedPrefix) && prefix == expectedPrefix);
  return 0;
}
