// StringToGuid on arbitrary text: it either refuses the text, leaving the
// GUID as it was, or gives a GUID whose printed form is the canonical 36
// characters and parses back to the same GUID.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/guid.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsCanonical(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The parser reads up to the terminating zero; the copy has exactly one.
  const std::string text(reinterpret_cast<const char*>(data), size);

  Common::Guid marker;
  std::memset(&marker, 0xA5, sizeof marker);
  Common::Guid guid = marker;
  if (!Common::StringToGuid(text.c_str(), guid)) {
    Check(guid == marker);
    return 0;
  }

  const std::string printed = Common::GuidToString(guid);
  Check(IsCanonical(printed));
  Common::Guid again;
  Check(Common::StringToGuid(printed.c_str(), again));
  Check(again == guid);
  Check(Common::GuidToString(again) == printed);

  // The printed form with anything after it still reads the same GUID.
  Common::Guid trailing;
  Check(Common::StringToGuid((printed + text).c_str(), trailing) && trailing == guid);
  return 0;
}
