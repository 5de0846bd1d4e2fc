// The textual form of an error chain.

#include "runtime/error_text.h"

#include <cinttypes>
#include <cstdio>

#include "runtime/error_frame.h"
#include "runtime/strings.h"

namespace Common {

void AppendErrorText(std::string& out, const Error& error, std::string_view label,
                     std::size_t indent, std::string_view lineEnd) {
  // A copy is walked, leaving the caller's error untouched.
  Error entry = error;
  std::size_t depth = 0;
  do {
    char numbers[80];
    std::snprintf(numbers, sizeof numbers, " Code = %" PRIu32 " LineTag = %" PRIx64, entry.Code(),
                  entry.LineTag());
    out.append(indent, ' ');
    out += label;
    out += numbers;
    out += " Message = ";
    out += ConvertToUtf8(entry.Message());
    out += lineEnd;
    entry = entry.Cause();
    label = "(SubError)";
    // Indentation grows only for the first kMaxIndentedLevels causes and then stays fixed. The
    // do-while always writes the first entry.
    if (++depth <= kMaxIndentedLevels) indent += 2;
  } while (entry);
}

}  // namespace Common
