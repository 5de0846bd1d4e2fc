// ParseUri on arbitrary text: it either raises one of its own errors or
// gives a value; composing that value and parsing the text again gives the
// same value and the same text.
//
// The first byte chooses how the rest becomes UTF-16: odd, as UTF-8 (the
// usual case); even, as raw little-endian units, so that zero units and
// unpaired surrogates are tried too.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/error.h"
#include "runtime/strings.h"
#include "uri/uri.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::u16string& text) {
  std::fprintf(stderr, "%s: %s\n", what, Common::ConvertToUtf8(text).c_str());
  std::abort();
}

std::u16string Decode(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  if (data[0] & 1) {
    Common::Utf8ToUtf16(text, reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    for (std::size_t i = 1; i + 1 < size; i += 2) {
      text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::u16string text = Decode(data, size);

  Common::UriComponents value;
  try {
    value = Common::ParseUri(text);
  } catch (const Common::Error& e) {
    if (e.Code() < 0x00260001 || e.Code() > 0x00260003 || e.GetString("string") == nullptr) {
      Fail("unexpected parse error", text);
    }
    return 0;
  }
  if (value.scheme.empty()) {
    Fail("parsed a URI without scheme", text);
  }

  std::u16string composed;
  try {
    composed = Common::UnparseUri(value);
  } catch (const Common::Error&) {
    // Every value the parser returns must compose again.
    Fail("unexpected compose error", text);
  }

  Common::UriComponents again;
  try {
    again = Common::ParseUri(composed);
  } catch (const Common::Error&) {
    Fail("composed text does not parse", composed);
  }
  if (again != value) {
    Fail("components changed through compose and parse", composed);
  }
  if (Common::UnparseUri(again) != composed) {
    Fail("composed text changed", composed);
  }
  return 0;
}
