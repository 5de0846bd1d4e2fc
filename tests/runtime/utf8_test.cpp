/*
 * Tests conversion between UTF-16 and UTF-8. Table cases cover each encoded length, surrogates,
 * zeros and explicit lengths. A unit-by-unit reference encoder is compared on pseudo-random and
 * boundary texts, and a round trip of every scalar value is checked against ICU. Guarded-page
 * tests fail if a conversion reads past the terminating zero or the given length. Unpaired
 * surrogates are encoded as three-byte sequences rather than rejected; malformed UTF-8 makes
 * Utf8ToUtf16 return false, mostly with U+FFFD per bad byte, while overlong forms still decode to
 * their value.
 */
#include <unicode/ustring.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>

#include "guarded_page.h"
#include "runtime/strings.h"

namespace {

using Common::kToTerminator;

// Each byte becomes two hex digits and a space, which with the terminator fills the 4-byte buffer;
// failures then show the bytes themselves.
std::string Hex(const std::string& bytes) {
  std::string out;
  char buffer[4];
  for (unsigned char b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", b);
    out += buffer;
  }
  return out;
}

// Four hex digits, a space and the terminator fill the 6-byte buffer.
std::string Hex(const std::u16string& units) {
  std::string out;
  char buffer[6];
  for (char16_t u : units) {
    std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(u));
    out += buffer;
  }
  return out;
}

// ---- UTF-16 to UTF-8 -------------------------------------------------------

struct ToUtf8Case {
  const char* name;
  std::u16string input;
  std::size_t length;  // kToTerminator: the whole input
  std::string expected;
};

// Test names carry the case; gtest need not dump its bytes.
void PrintTo(const ToUtf8Case& c, std::ostream* os) { *os << c.name; }

class ConvertToUtf8Test : public ::testing::TestWithParam<ToUtf8Case> {};

TEST_P(ConvertToUtf8Test, Encodes) {
  const ToUtf8Case& c = GetParam();
  // kToTerminator selects the overload that reads to the zero; any other value passes the data
  // with that length.
  const std::string actual = c.length == kToTerminator
                                 ? Common::ConvertToUtf8(c.input.c_str())
                                 : Common::ConvertToUtf8(c.input.data(), c.length);
  EXPECT_EQ(Hex(actual), Hex(c.expected));
}

// These 40-unit runs put long ASCII stretches ahead of other text.
const std::string kLongAscii(40, 'a');
const std::u16string kLongAscii16(40, u'a');

// Per the table, a lone 0xD800 is encoded like any BMP unit as ED A0 80, a length of 1 splits a
// pair so only its high half is encoded, and a zero within the given length, at index 40 of 81
// units, ends the output.
INSTANTIATE_TEST_SUITE_P(
    Table, ConvertToUtf8Test,
    ::testing::Values(
        ToUtf8Case{"Empty", u"", kToTerminator, ""},
        ToUtf8Case{"Ascii", u"Hello", kToTerminator, "Hello"},
        ToUtf8Case{"TwoBytes", u"\u00E9\u07FF", kToTerminator, "\xC3\xA9\xDF\xBF"},
        ToUtf8Case{"ThreeBytes", u"\u0800\u20AC\uFFFF", kToTerminator,
                   "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
        ToUtf8Case{"SurrogatePair", u"\U0001F600", kToTerminator, "\xF0\x9F\x98\x80"},
        ToUtf8Case{"HighestPair", u"\U0010FFFF", kToTerminator, "\xF4\x8F\xBF\xBF"},
        ToUtf8Case{"LoneHighThenAscii", std::u16string{0xD800, u'A'}, kToTerminator,
                   "\xED\xA0\x80" "A"},
        ToUtf8Case{"LoneLow", std::u16string{0xDC00}, kToTerminator, "\xED\xB0\x80"},
        ToUtf8Case{"LowBeforeHigh", std::u16string{0xDC00, 0xD800}, kToTerminator,
                   "\xED\xB0\x80\xED\xA0\x80"},
        ToUtf8Case{"PairCutByLength", u"\U0001F600", 1, "\xED\xA0\xBD"},
        ToUtf8Case{"StopsAtZeroWithinLength", std::u16string(u"ab\0cd", 5), 5, "ab"},
        ToUtf8Case{"StopsAtLength", u"abcd", 2, "ab"},
        ToUtf8Case{"AsciiRunThenMixed", kLongAscii16 + u"\u00E9" + kLongAscii16 + u"\U0001F600",
                   kToTerminator, kLongAscii + "\xC3\xA9" + kLongAscii + "\xF0\x9F\x98\x80"},
        ToUtf8Case{"ZeroInsideAsciiRun", kLongAscii16 + std::u16string(1, 0) + kLongAscii16, 81,
                   kLongAscii}),
    [](const ::testing::TestParamInfo<ToUtf8Case>& info) { return info.param.name; });

// The rule written out one unit at a time, as the reference for the texts
// below (ICU rejects unpaired surrogates, so it cannot judge those).
std::string ReferenceUtf8(const std::u16string& text) {
  // Worked example: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600; a surrogate without
  // its partner stays below 0x10000 and takes the three-byte branch.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // ++i consumes the low unit so it is not encoded a second time.
      cp = ((cp - 0xD800) << 10) + (text[++i] - 0xDC00u) + 0x10000;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// One of each kind of unit: ASCII, two bytes, three bytes on both sides of
// the surrogates, a pair, a lone high and a lone low surrogate.
const std::u16string kUnitKinds[] = {u"a",          u"\u00E9",     u"\u07FF",
                                     u"\u0800",     u"\uD7FF",     u"\uE000",
                                     u"\uFFFF",     u"\U0001F600", std::u16string{0xDBFF},
                                     std::u16string{0xDC00}};

// Texts long and varied enough for every path: runs of each kind that start
// at every offset of a block, mixed in random order, across the point where
// long texts are cut into pieces.
TEST(Utf8Conversion, MixedTextsMatchTheUnitByUnitRule) {
  // A fixed seed for this linear congruential generator makes every failing round reproducible.
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  for (int round = 0; round < 40; ++round) {
    std::u16string text;
    // The first 20 rounds are 40 to 239 units long and the rest 900 to 4899, long enough to cross
    // the points where texts are cut into pieces.
    const std::size_t target = round < 20 ? 40 + next(200) : 900 + next(4000);
    while (text.size() < target) {
      const std::u16string& kind = kUnitKinds[next(std::size(kUnitKinds))];
      // Even rounds repeat each kind 1 to 3 times and odd rounds 1 to 40 times, giving both short
      // and long runs.
      for (std::uint32_t n = 1 + next(round % 2 == 0 ? 3 : 40); n > 0; --n) text += kind;
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << text.size() << " units");
    ASSERT_EQ(Hex(Common::ConvertToUtf8(text)), Hex(ReferenceUtf8(text)));
    // A zero inside ends the text, whatever the length says.
    const std::size_t zeroAt = next(static_cast<std::uint32_t>(text.size()));
    text[zeroAt] = 0;
    ASSERT_EQ(Hex(Common::ConvertToUtf8(text)), Hex(ReferenceUtf8(text.substr(0, zeroAt))));
  }
}

// A pair or a lone surrogate right where a long text is cut into pieces, for
// every text kind before it.
TEST(Utf8Conversion, KeepsPairsWholeAcrossLongTexts) {
  // The tails are a pair followed by ASCII, a lone high surrogate, a low unit before a high one,
  // and a two-byte and a three-byte unit.
  const std::u16string tails[] = {u"\U0001F600x", std::u16string{0xD800, u'b'},
                                  std::u16string{0xDC00, 0xD800}, u"\u00E9\u20AC"};
  for (const std::u16string& fill : {std::u16string(u"a"), std::u16string(u"\u4E2D")}) {
    // These counts bracket 1024 and 2048 units, so the tail starts just before, at and after those
    // points.
    for (std::size_t before : {1020u, 1021u, 1022u, 1023u, 1024u, 1025u, 2045u, 2046u, 2047u}) {
      for (const std::u16string& tail : tails) {
        std::u16string text;
        for (std::size_t i = 0; i < before; ++i) text += fill;
        text += tail;
        // Doubling the text repeats the tail further on.
        text += text;
        SCOPED_TRACE(testing::Message() << before << " units, tail " << Hex(tail));
        EXPECT_EQ(Hex(Common::ConvertToUtf8(text)), Hex(ReferenceUtf8(text)));
        // A length of before + 1 ends right after the tail's first unit, for example splitting the
        // pair so that its high half is encoded alone.
        EXPECT_EQ(Hex(Common::ConvertToUtf8(text.c_str(), before + 1)),
                  Hex(ReferenceUtf8(text.substr(0, before + 1))));
      }
    }
  }
}

// ---- UTF-8 to UTF-16 -------------------------------------------------------

struct ToUtf16Case {
  const char* name;
  std::string input;
  std::size_t length;  // kToTerminator: up to the zero byte
  std::u16string expected;
  bool valid;
};

void PrintTo(const ToUtf16Case& c, std::ostream* os) { *os << c.name; }

class Utf8ToUtf16Test : public ::testing::TestWithParam<ToUtf16Case> {};

TEST_P(Utf8ToUtf16Test, Decodes) {
  const ToUtf16Case& c = GetParam();
  // A non-empty start shows that the conversion replaces the output rather than appending to it.
  std::u16string output = u"stale";
  const std::size_t length = c.length == kToTerminator ? kToTerminator : c.length;
  EXPECT_EQ(Common::Utf8ToUtf16(output, c.input.data(), length), c.valid);
  EXPECT_EQ(Hex(output), Hex(c.expected));
}

const std::u16string kFFFD(1, 0xFFFD);

// Per the table, ED A0 80 decodes to 0xD800 and counts as valid, mirroring the encoder; overlong
// forms yield their value but return false.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ToUtf16Test,
    ::testing::Values(
        ToUtf16Case{"LengthZero", "abc", 0, u"", true},
        ToUtf16Case{"ToTerminator", "abc", kToTerminator, u"abc", true},
        ToUtf16Case{"EmbeddedZeroWithLength", std::string("a\0b", 3), 3,
                    std::u16string(u"a\0b", 3), true},
        ToUtf16Case{"AllLengths", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 10,
                    u"A\u00E9\u20AC\U0001F600", true},
        ToUtf16Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", 4, u"\U0010FFFF", true},
        ToUtf16Case{"EncodedSurrogateDecodes", "\xED\xA0\x80", 3, std::u16string{0xD800}, true},
        ToUtf16Case{"OverlongZero", "\xC0\x80", 2, std::u16string(1, 0), false},
        ToUtf16Case{"OverlongThreeBytes", "\xE0\x80\xAF", 3, u"/", false},
        ToUtf16Case{"OverlongFourBytes", "\xF0\x82\x82\xAC", 4, u"\u20AC", false},
        ToUtf16Case{"LoneFF", "\xFF", 1, kFFFD, false},
        ToUtf16Case{"LoneContinuation", "a\x80z", 3, u"a\uFFFDz", false},
        ToUtf16Case{"MissingContinuation", "\xE2\x82" "A", 3, u"\uFFFD\uFFFDA", false},
        ToUtf16Case{"CutByLength", "\xE2\x82\xAC", 2, u"\uFFFD\uFFFD", false},
        ToUtf16Case{"CutFourByteAtEnd", "ab\xF0\x9F\x98", 5, u"ab\uFFFD\uFFFD\uFFFD", false},
        ToUtf16Case{"AboveUnicode", "\xF4\x90\x80\x80", 4, u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        ToUtf16Case{"FiveByteLead", "\xF8\x88\x80\x80\x80", 5,
                    u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", false},
        ToUtf16Case{"BadByteInsideAsciiRun", kLongAscii + "\xFF" + kLongAscii, kToTerminator,
                    kLongAscii16 + u"\uFFFD" + kLongAscii16, false},
        ToUtf16Case{"MixedAfterAsciiRun", kLongAscii + "\xC3\xA9" + kLongAscii + "\xF0\x9F\x98\x80",
                    kToTerminator, kLongAscii16 + u"\u00E9" + kLongAscii16 + u"\U0001F600", true}),
    [](const ::testing::TestParamInfo<ToUtf16Case>& info) { return info.param.name; });

// ---- Both directions against ICU -------------------------------------------

// Every scalar value once, with ASCII runs in between so that the block
// paths meet every kind of sequence at every offset.
std::u16string AllScalarValues() {
  // Code point 0 is skipped because a zero ends the text, and surrogates are skipped because they
  // are not scalar values; every 97th code point is preceded by cp % 23 x's, between 0 and 22.
  std::u16string text;
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      continue;
    }
    if (cp % 97 == 0) {
      text.append(cp % 23, u'x');
    }
    if (cp < 0x10000) {
      text.push_back(static_cast<char16_t>(cp));
    } else {
      text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  return text;
}

TEST(Utf8Conversion, AgreesWithIcuOnEveryScalarValue) {
  const std::u16string text = AllScalarValues();

  const std::string utf8 = Common::ConvertToUtf8(text);
  // Each UTF-16 unit needs at most 3 bytes, and a pair needs 4 for its 2 units, so this buffer is
  // large enough.
  std::string icuUtf8(text.size() * 3, '\0');
  int32_t icuLength = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(icuUtf8.data(), static_cast<int32_t>(icuUtf8.size()), &icuLength, text.data(),
              static_cast<int32_t>(text.size()), &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  icuUtf8.resize(static_cast<std::size_t>(icuLength));
  // ASSERT_TRUE avoids printing megabytes of text when the strings differ.
  ASSERT_TRUE(utf8 == icuUtf8);

  std::u16string back;
  // The round trip must be valid and must give back every unit unchanged.
  EXPECT_TRUE(Common::Utf8ToUtf16(back, utf8.data(), utf8.size()));
  EXPECT_TRUE(back == text);
}

// Callers pass buffer capacities as lengths: with the zero right before an
// unreadable page, nothing past it may be read. Every start alignment and
// text end, through the scalar and the block paths.
TEST(Utf8Conversion, ReadsNothingPastTheTerminatingZero) {
  Testing::GuardedPage page;
  ASSERT_TRUE(page.ok());
  const std::u16string tails[] = {u"", u"\u00E9", u"\u20AC", u"\U0001F600",
                                  std::u16string{u'a', 0xD800}};
  for (std::size_t run = 0; run < 40; ++run) {
    for (const std::u16string& tail : tails) {
      std::u16string text = kLongAscii16.substr(0, run) + tail;
      // The expected bytes are computed before the zero is appended, from an ordinary string.
      const std::string expected = Common::ConvertToUtf8(text);
      text.push_back(0);
      const char16_t* placed = page.PlaceAtEnd(text.data(), text.size());
      SCOPED_TRACE(testing::Message() << "run " << run << ", tail " << Hex(tail));
      // A length of 1000 is far larger than the text, so only the zero can stop the read.
      EXPECT_EQ(Hex(Common::ConvertToUtf8(placed, 1000)), Hex(expected));
      EXPECT_EQ(Hex(Common::ConvertToUtf8(placed, kToTerminator)), Hex(expected));
    }
  }
}

// A UTF-8 length is read whole, up to the last byte of the page and no further.
TEST(Utf8Conversion, DecodesUpToTheLastReadableByte) {
  Testing::GuardedPage page;
  ASSERT_TRUE(page.ok());
  for (std::size_t run = 0; run < 40; ++run) {
    // The two-byte sequence ends exactly at the given length, so decoding it needs the final byte.
    const std::string text = kLongAscii.substr(0, run) + "\xC3\xA9";
    const char* placed = page.PlaceAtEnd(text.data(), text.size());
    std::u16string output;
    EXPECT_TRUE(Common::Utf8ToUtf16(output, placed, text.size()));
    EXPECT_EQ(output, kLongAscii16.substr(0, run) + u"\u00E9");
  }
}

TEST(Widen, CopiesEachByteAsOneUnit) {
  // Bytes at or above 0x80 are copied as the same unit value, not decoded as UTF-8, and null is
  // treated like an empty string.
  EXPECT_EQ(Common::Widen("A\xE9\xFF\x01"), (std::u16string{u'A', 0xE9, 0xFF, 0x01}));
  EXPECT_EQ(Common::Widen(""), u"");
  EXPECT_EQ(Common::Widen(nullptr), u"");
}

}  // namespace
