// Value checks called from the URI lexer's rules.

#include "uri/uri_grammar_checks.h"

#include <cstddef>
#include <limits>

namespace Common {
namespace UriGrammar {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Splits `text` at dots into exactly four non-empty runs of digits.
bool SplitDottedQuad(std::string_view text, std::string_view (&groups)[4]) {
  std::size_t start = 0;
  // Each pass takes one run of digits. The first three runs must be followed by a dot and the
  // fourth must end the text, so "1.2.3" fails at the third run and "1.2.3.4." at the fourth.
  for (int g = 0; g < 4; ++g) {
    std::size_t end = start;
    while (end < text.size() && IsDigit(text[end])) {
      ++end;
    }
    if (end == start) {
      return false;
    }
    groups[g] = text.substr(start, end - start);
    if (g < 3) {
      if (end >= text.size() || text[end] != '.') {
        return false;
      }
      start = end + 1;
    } else if (end != text.size()) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsDecOctet(std::string_view digits) {
  if (digits.empty() || digits.size() > 3) {
    return false;
  }
  // With at most three digits the value stays at most 999, so the int cannot overflow.
  int value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) {
      return false;
    }
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

bool IsIpv4Address(std::string_view text) {
  std::string_view groups[4];
  if (!SplitDottedQuad(text, groups)) {
    return false;
  }
  for (std::string_view group : groups) {
    if (!IsDecOctet(group)) {
      return false;
    }
  }
  return true;
}

bool IsIpv6Literal(std::string_view bracketed) {
  if (bracketed.size() < 2 || bracketed.front() != '[' || bracketed.back() != ']') {
    return false;
  }
  const std::string_view text = bracketed.substr(1, bracketed.size() - 2);
  const std::size_t n = text.size();
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  // A leading "::" is taken here because the loop only sees a "::" after a group; for "[::1]" the
  // loop starts at "1".
  if (text.substr(0, 2) == "::") {
    compressed = true;
    i = 2;
  }
  while (i < n) {
    std::size_t j = i;
    while (j < n && IsHexDigit(text[j])) {
      ++j;
    }
    // A dot after the digits means everything from the start of this group must be a whole IPv4
    // address, so nothing may follow it.
    if (j < n && text[j] == '.') {
      // A trailing IPv4 address stands for the last two groups.
      if (!IsIpv4Address(text.substr(i))) {
        return false;
      }
      groups += 2;
      break;
    }
    if (j == i || j - i > 4) {
      return false;
    }
    ++groups;
    if (j == n) {
      break;
    }
    if (text[j] != ':') {
      return false;
    }
    // A second "::" is rejected. For "[1::]" this sets i to the end, so the loop stops with one
    // group.
    if (j + 1 < n && text[j + 1] == ':') {
      if (compressed) {
        return false;
      }
      compressed = true;
      i = j + 2;
    } else {
      i = j + 1;
      if (i == n) {
        return false;  // a single trailing colon
      }
    }
  }
  // A "::" stands for at least one group, so at most seven may be written with it and exactly
  // eight without it.
  return compressed ? groups <= 7 : groups == 8;
}

bool ParsePort(std::string_view digits, std::int32_t& port) {
  if (digits.empty()) {
    // -1 is the no-port value that UriParts and UriComponents use.
    port = -1;
    return true;
  }
  std::int64_t value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) {
      return false;
    }
    value = value * 10 + (c - '0');
    // Checking after each digit keeps the 64-bit value within int32 range, so "2147483648" fails
    // on its last digit.
    if (value > std::numeric_limits<std::int32_t>::max()) {
      return false;
    }
  }
  port = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace UriGrammar
}  // namespace Common
