// Locale-independent Unicode lower-casing with ICU.

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <climits>

#include "runtime/strings.h"

namespace Common {

bool ToLowerUtf16(std::u16string& text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
    return false;
  }
  icu::UnicodeString unicode(text.data(), static_cast<int32_t>(text.size()));
  // The root locale: the same result whatever the process's locale is.
  unicode.toLower(icu::Locale::getRoot());
  if (unicode.isBogus()) {
    return false;
  }
  text.assign(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
  return true;
}

}  // namespace Common
