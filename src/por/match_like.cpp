// LIKE matching: "%" any run of characters, "_" one character.

#include <cstddef>
#include <string>

#include "por/match.h"

namespace Por {
namespace Detail {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Code units of the character at `at`: a surrogate pair is one character.
std::size_t CharacterLength(const std::u16string& text, std::size_t at) {
  return IsHighSurrogate(text[at]) && at + 1 < text.size() && IsLowSurrogate(text[at + 1]) ? 2 : 1;
}

}  // namespace

// Greedy with backtracking to the last "%": O(text * pattern) at worst and
// no recursion, whatever the input.
bool LikeMatches(const std::u16string& text, const std::u16string& pattern) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t t = 0;
  std::size_t p = 0;
  std::size_t resumePattern = kNone;  // just after the last "%"
  std::size_t resumeText = 0;         // where that "%" currently stops
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == u'%') {
      resumePattern = ++p;
      resumeText = t;
      continue;
    }
    if (p < pattern.size()) {
      const std::size_t textLength = CharacterLength(text, t);
      if (pattern[p] == u'_') {
        t += textLength;
        p += 1;
        continue;
      }
      const std::size_t patternLength = CharacterLength(pattern, p);
      if (patternLength == textLength && text.compare(t, textLength, pattern, p, patternLength) == 0) {
        t += textLength;
        p += patternLength;
        continue;
      }
    }
    if (resumePattern == kNone) return false;
    // Let the last "%" swallow one more character and retry from there.
    resumeText += CharacterLength(text, resumeText);
    t = resumeText;
    p = resumePattern;
  }
  while (p < pattern.size() && pattern[p] == u'%') ++p;
  return p == pattern.size();
}

}  // namespace Detail
}  // namespace Por
