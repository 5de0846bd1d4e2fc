/*
 * Tests two string helpers: LocalToUtf16, which converts code page 850 bytes into a UTF-16 string,
 * and ToLowerUtf16, which lower-cases a UTF-16 string in place. Conversion stops at the given
 * length or at the first zero byte. Table cases run through parameterised suites named after each
 * case. Further tests check that conversion reads nothing past the zero byte and gives the same
 * result on several threads at once. Lowering runs under a Turkish default ICU locale to show the
 * result does not depend on it.
 */
#include <unicode/locid.h>

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <thread>
#include <vector>

#include "guarded_page.h"
#include "runtime/strings.h"

namespace {

struct LocalCase {
  const char* name;
  std::string bytes;
  // The length is separate from the bytes so a case can stop before the string's end or reach past
  // an embedded zero.
  std::size_t length;
  std::u16string expected;
};

// Test names carry the case; gtest need not dump its bytes.
void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.name; }

class LocalToUtf16Test : public ::testing::TestWithParam<LocalCase> {};

// The English catalogue names code page 850.
TEST_P(LocalToUtf16Test, ConvertsCodePage850) {
  const LocalCase& c = GetParam();
  // The output starts non-empty so the check shows it is replaced, not appended to.
  std::u16string output = u"stale";
  EXPECT_TRUE(Common::LocalToUtf16(c.bytes.data(), c.length, output));
  EXPECT_EQ(output, c.expected);
}

// EndsAtZeroByte and EndsAtLength show conversion stops at whichever comes first, the zero byte or
// the length; ZeroFirst gives an empty result.
INSTANTIATE_TEST_SUITE_P(
    Table, LocalToUtf16Test,
    ::testing::Values(
        LocalCase{"Empty", "", 0, u""},
        LocalCase{"Ascii", "Datastore 1", 11, u"Datastore 1"},
        LocalCase{"UpperHalf", "\x81" "ber \xE1 \x9C \x84\x94", 11, u"\u00FCber \u00DF \u00A3 \u00E4\u00F6"},
        LocalCase{"BoxDrawing", "\xC9\xCD\xBB", 3, u"\u2554\u2550\u2557"},
        LocalCase{"EndsAtZeroByte", std::string("ab\0cd", 5), 5, u"ab"},
        LocalCase{"EndsAtLength", "abcd", 2, u"ab"},
        LocalCase{"ZeroFirst", std::string("\0ab", 3), 3, u""}),
    [](const ::testing::TestParamInfo<LocalCase>& info) { return info.param.name; });

// The length may be a buffer's capacity: nothing past the zero is read,
// even when it is the last readable byte.
TEST(LocalToUtf16, ReadsNothingPastTheZeroByte) {
  Testing::GuardedPage page;
  ASSERT_TRUE(page.ok());
  // The run of 'a' shifts where the zero falls, while 4096 as the length leaves only the zero byte
  // to stop the read.
  for (std::size_t run = 0; run < 40; ++run) {
    const std::string text = std::string(run, 'a') + '\x81' + '\0';
    const char* placed = page.PlaceAtEnd(text.data(), text.size());
    std::u16string output;
    EXPECT_TRUE(Common::LocalToUtf16(placed, 4096, output));
    EXPECT_EQ(output, std::u16string(run, u'a') + u"\u00FC");
  }
}

// The converter is opened lazily by whichever thread comes first and then
// shared; conversions must not interfere.
TEST(LocalToUtf16, ConvertsOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread counts in its own slot, so no counter is shared, and comparing the whole vector
  // shows which thread failed.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 500; ++i) {
        std::u16string output;
        if (!Common::LocalToUtf16("\x81" "ber", 4, output) || output != u"\u00FCber") {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

struct LowerCase {
  const char* name;
  std::u16string text;
  std::u16string expected;
};

void PrintTo(const LowerCase& c, std::ostream* os) { *os << c.name; }

class ToLowerUtf16Test : public ::testing::TestWithParam<LowerCase> {
 protected:
  // The result must not depend on the process's locale; Turkish is the one
  // that would lower-case 'I' differently.
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    // The previous locale is saved so TearDown can restore it; otherwise later tests would run
    // under Turkish.
    previous_ = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(previous_, status);
  }

 private:
  icu::Locale previous_;
};

TEST_P(ToLowerUtf16Test, LowersWithoutLocale) {
  const LowerCase& c = GetParam();
  std::u16string text = c.text;
  EXPECT_TRUE(Common::ToLowerUtf16(text));
  EXPECT_EQ(text, c.expected);
}

// The two capital-I cases expect locale-independent results that a Turkish default would change.
// The supplementary case checks that a surrogate pair is lowered as one code point.
INSTANTIATE_TEST_SUITE_P(
    Table, ToLowerUtf16Test,
    ::testing::Values(
        LowerCase{"Empty", u"", u""},
        LowerCase{"Ascii", u"VMFS Datastore-1", u"vmfs datastore-1"},
        LowerCase{"DottedCapitalI", u"\u0130STANBUL", u"i\u0307stanbul"},
        LowerCase{"CapitalIStaysDotted", u"IDE", u"ide"},
        LowerCase{"Umlauts", u"\u00C4\u00D6\u00DC\u00DF", u"\u00E4\u00F6\u00FC\u00DF"},
        LowerCase{"FinalSigma", u"\u039F\u0394\u039F\u03A3", u"\u03BF\u03B4\u03BF\u03C2"},
        LowerCase{"Cyrillic", u"\u0414\u0418\u0421\u041A", u"\u0434\u0438\u0441\u043A"},
        LowerCase{"Supplementary", u"\U00010400", u"\U00010428"}),
    [](const ::testing::TestParamInfo<LowerCase>& info) { return info.param.name; });

}  // namespace
