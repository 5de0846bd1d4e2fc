// LIKE patterns: the matcher agrees with a plain dynamic-programming matcher
// over code points on any text and pattern (surrogates, paired or not,
// included), and Match with a "Like" condition agrees with it on the
// lower-cased texts, for a string source and for a "Searchable" array.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "por/match.h"
#include "por/por.h"
#include "runtime/strings.h"

namespace {

using UnitPtr = std::unique_ptr<Por::Construction::Unit>;

constexpr std::size_t kMaxUnits = 48;  // per text: the reference is quadratic

void Check(bool condition) {
  if (!condition) std::abort();
}

Por::Construction::InMemoryUnitFactory& Factory() {
  static Por::Construction::InMemoryUnitFactory factory;
  return factory;
}

// Units that make matching interesting: wildcards, letters whose case
// differs, a pair's halves, characters that lower-case to two units.
const char16_t kAlphabet[] = {u'%', u'_', u'a', u'A', u'b', u'%', u'_', u'a',
                              0xD83D, 0xDE00, 0xDC00, u'\u0130', u'\u00DF', u'\u03A3', u'.', u'\0'};

std::u16string Text(const std::uint8_t*& at, const std::uint8_t* end) {
  std::u16string text;
  while (at < end && text.size() < kMaxUnits) {
    const std::uint8_t b = *at++;
    if (b == 0xFF) break;  // ends this text
    if (b >= 0xF0 && end - at >= 2) {
      text += static_cast<char16_t>(at[0] | (at[1] << 8));
      at += 2;
    } else {
      text += kAlphabet[b % (sizeof kAlphabet / sizeof *kAlphabet)];
    }
  }
  return text;
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Characters as code points: a high surrogate followed by a low one is one.
std::vector<std::u16string> Characters(const std::u16string& text) {
  std::vector<std::u16string> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1]) ? 2 : 1;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

bool ReferenceLike(const std::u16string& text, const std::u16string& pattern) {
  const auto t = Characters(text);
  const auto p = Characters(pattern);
  // match[i][j]: the first i pattern characters match the first j text characters.
  std::vector<std::vector<char>> match(p.size() + 1, std::vector<char>(t.size() + 1, 0));
  match[0][0] = 1;
  for (std::size_t i = 1; i <= p.size(); ++i) {
    const bool any = p[i - 1] == u"%";
    const bool one = p[i - 1] == u"_";
    for (std::size_t j = 0; j <= t.size(); ++j) {
      if (any) {
        match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
      } else if (j > 0) {
        match[i][j] = match[i - 1][j - 1] && (one || p[i - 1] == t[j - 1]);
      }
    }
  }
  return match[p.size()][t.size()];
}

std::u16string Lower(std::u16string text) {
  Common::ToLowerUtf16(text);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* at = data;
  const std::uint8_t* end = data + size;
  const std::u16string pattern = Text(at, end);
  const std::u16string text = Text(at, end);

  Check(Por::Detail::LikeMatches(text, pattern) == ReferenceLike(text, pattern));

  // Through Match: case is ignored.
  const bool expected = ReferenceLike(Lower(text), Lower(pattern));
  auto& f = Factory();
  UnitPtr source = f.CreateString(text);
  UnitPtr condition = f.CreateString(u"");
  Por::Util::AddTrait(*condition, Por::Name("Like"), f.CreateString(pattern), f);
  Check(Por::Match(*source, *condition) == expected);

  // A searchable array matches through its string elements; without the
  // trait it does not match at all.
  UnitPtr array = f.CreateArray();
  UnitPtr arrayCondition = f.CreateArray();
  Por::Util::AddTrait(*arrayCondition, Por::Name("Like"), f.CreateString(pattern), f);
  {
    Por::Construction::ArrayValue* elements = nullptr;
    struct Catcher final : Por::Construction::ArrayVisitor {
      using Por::Construction::ArrayVisitor::Visit;
      void Visit(Por::Construction::ArrayValue& value) override { array = &value; }
      Por::Construction::ArrayValue* array = nullptr;
    } catcher;
    array->Accept(static_cast<Por::Construction::UnitBuilder&>(catcher));
    elements = catcher.array;
    elements->PushBack(f.CreateNil());
    elements->PushBack(f.CreateDWord(7));
    elements->PushBack(f.CreateString(text));
  }
  Check(!Por::Match(*array, *arrayCondition));
  Por::Util::AddNilTrait(*array, Por::Name("Searchable"), f);
  Check(Por::Match(*array, *arrayCondition) == expected);
  return 0;
}
