// Percent-encoding and composing URI text from components.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/error.h"
#include "runtime/strings.h"
#include "uri/uri.h"
#include "uri/uri_utils.h"
#include "uri_test_support.h"

namespace {

using Common::UnparseUri;
using Common::UriComponents;
using UriTesting::Make;
using Common::UriUtils::EscapeComponent;

// ---- EscapeComponent --------------------------------------------------------

TEST(EscapeComponentTest, AlwaysAllowedCharactersStay) {
  // Letters, digits and this punctuation pass through with no flags set.
  const std::string kept = "abcxyzABCXYZ0189!$'()*,-._|~";
  EXPECT_EQ(EscapeComponent(kept, 0), kept);
}

TEST(EscapeComponentTest, AlwaysEncodedWhateverTheFlags) {
  // Controls, space, DEL, the unsafe punctuation and non-ASCII bytes, in
  // lower-case hexadecimal.
  const std::string input = "\x01\x1f \"#<>[]^`{}\x7f\xc3\xa9";
  // 0x1FF sets every flag bit tested below, yet none of these characters gets through. Each of é's
  // two UTF-8 bytes gets its own escape.
  EXPECT_EQ(EscapeComponent(input, 0x1FF), "%01%1f%20%22%23%3c%3e%5b%5d%5e%60%7b%7d%7f%c3%a9");
}

// A flag bit and the characters that bit alone lets through unescaped.
struct FlagCase {
  unsigned flag;
  std::string characters;
};

class EscapeFlagTest : public ::testing::TestWithParam<FlagCase> {};

// Each flag lets exactly its own characters through.
TEST_P(EscapeFlagTest, KeepsOnlyItsCharacters) {
  const FlagCase& c = GetParam();
  const std::string all = "/\\?:&=+@%;";
  std::string expected;
  // The expected text reuses the function's own single-character escapes with no flags, so it
  // depends only on which characters the flag keeps. The second check pins those escapes to their
  // hex forms.
  for (char ch : all) {
    if (c.characters.find(ch) != std::string::npos) {
      expected += ch;
    } else {
      expected += EscapeComponent(std::string(1, ch), 0);
    }
  }
  EXPECT_EQ(EscapeComponent(all, c.flag), expected);
  EXPECT_EQ(EscapeComponent(all, 0), "%2f%5c%3f%3a%26%3d%2b%40%25%3b");
}

// Nine single-bit flags from 0x001 to 0x100. 0x001 is the only one that keeps two characters,
// slash and backslash.
INSTANTIATE_TEST_SUITE_P(Flags, EscapeFlagTest,
                         ::testing::Values(FlagCase{0x001, "/\\"}, FlagCase{0x002, "?"},
                                           FlagCase{0x004, ":"}, FlagCase{0x008, "&"},
                                           FlagCase{0x010, "="}, FlagCase{0x020, "+"},
                                           FlagCase{0x040, "@"}, FlagCase{0x080, "%"},
                                           FlagCase{0x100, ";"}));

// The UTF-16 overload must match converting to UTF-8 first, across six flag sets, including for
// surrogate pairs and an unpaired surrogate.
TEST(EscapeComponentTest, Utf16FormMatchesUtf8Form) {
  const std::u16string samples[] = {
      u"My VM/disk 1.vmdk", u"\u00e9t\u00e9 & hiver = 100%", u"\u65e5\u672c\u8a9e",
      u"\U0001F600 smile",  // surrogate pair: one four-byte sequence
      u"lone \xD800 high",  // unpaired: its own three-byte form
      u"C:\\dir\\a?b#c",
  };
  for (const std::u16string& text : samples) {
    for (unsigned flags : {0u, 0x005u, 0x007u, 0x038u, 0x0C7u, 0x1FFu}) {
      const std::string viaUtf8 = EscapeComponent(Common::ConvertToUtf8(text), flags);
      EXPECT_EQ(Common::ConvertToUtf8(EscapeComponent(text, flags)), viaUtf8)
          << Common::ConvertToUtf8(text) << " flags " << flags;
    }
  }
}

// Both inputs carry an explicit length of 3, so the embedded zero is escaped as %00 instead of
// ending the text.
TEST(EscapeComponentTest, ZeroUnitIsEncodedNotAnEnd) {
  EXPECT_EQ(EscapeComponent(std::u16string(u"a\0b", 3), 0), u"a%00b");
  EXPECT_EQ(EscapeComponent(std::string("a\0b", 3), 0), "a%00b");
}

// ---- UnparseUri ----------------------------------------------------------------

struct ComposeCase {
  // Used by the naming lambda as the gtest case name, so each must be a unique identifier.
  const char* name;
  UriComponents components;
  std::u16string expected;
};

class UnparseUriTest : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(UnparseUriTest, Composes) {
  const ComposeCase& c = GetParam();
  // Compared as UTF-8 so a mismatch prints readably.
  EXPECT_EQ(Common::ConvertToUtf8(UnparseUri(c.components)), Common::ConvertToUtf8(c.expected));
}

// An empty scheme gives empty text, whatever else is set, and the scheme is written unescaped. A
// host brings "//", user info with '@', and a port unless it is -1; port 0 is written. Without a
// host, user info and port are dropped. Query and fragment appear only when non-empty. Which
// delimiters stay literal depends on the component.
INSTANTIATE_TEST_SUITE_P(
    Table, UnparseUriTest,
    ::testing::Values(
        ComposeCase{"EmptySchemeGivesEmptyText",
                    Make(u"", u"user", u"host", 80, u"/path", u"q", u"f"), u""},
        ComposeCase{"VmfileRoot", Make(u"zvfs", u"", u"", -1, u"/vmfile"), u"zvfs:/vmfile"},
        ComposeCase{"SchemeAlone", Make(u"zvfs", u"", u"", -1, u""), u"zvfs:"},
        ComposeCase{"SchemeNotEncoded", Make(u"a+b.c", u"", u"", -1, u"x"), u"a+b.c:x"},
        ComposeCase{"QueryDelimitersEncoded", Make(u"zvfs", u"", u"", -1, u"/vmfile", u"a&b=c#d"),
                    u"zvfs:/vmfile?a%26b%3dc%23d"},
        ComposeCase{"QueryKeepsSlashesQuestionMarksColons",
                    Make(u"zvfs", u"", u"", -1, u"/vmfile", u"file://h/a\\b?c"),
                    u"zvfs:/vmfile?file://h/a\\b?c"},
        ComposeCase{
            "SpaceAndAccentEverywhere",
            Make(u"s", u"\u00e9 u", u"h \u00e9", -1, u"/a \u00e9", u"q \u00e9", u"f \u00e9"),
            u"s://%c3%a9%20u@h%20%c3%a9/a%20%c3%a9?q%20%c3%a9#f%20%c3%a9"},
        ComposeCase{"AuthorityKeepsAmpersandEqualsPlus",
                    Make(u"s", u"u:p@x&=+", u"h:1@/&=+", -1, u""),
                    u"s://u%3ap%40x&=+@h%3a1%40%2f&=+"},
        ComposeCase{"EmptyUserInfoWritesNoAt", Make(u"s", u"", u"h", -1, u"/"), u"s://h/"},
        ComposeCase{"NoPort", Make(u"s", u"", u"h", -1, u"/x"), u"s://h/x"},
        ComposeCase{"PortZero", Make(u"s", u"", u"h", 0, u"/x"), u"s://h:0/x"},
        ComposeCase{"PortWithUserInfo", Make(u"s", u"u", u"h", 8443, u""), u"s://u@h:8443"},
        ComposeCase{"RelativePathAfterHostGetsSlash", Make(u"s", u"", u"h", -1, u"a/b"),
                    u"s://h/a/b"},
        ComposeCase{"BackslashPathAfterHostKept", Make(u"s", u"", u"h", -1, u"\\a"), u"s://h\\a"},
        ComposeCase{"TwoSlashPathWithHostWrittenUnchanged", Make(u"s", u"", u"h", -1, u"//a"),
                    u"s://h//a"},
        ComposeCase{"PathEncodesQuestionMarkAndHash", Make(u"file", u"", u"", -1, u"/a?b#c%d:e"),
                    u"file:/a%3fb%23c%25d:e"},
        ComposeCase{"NoHostDropsUserInfoAndPort", Make(u"s", u"u", u"", 80, u"/x"), u"s:/x"},
        ComposeCase{"OneSlashPath", Make(u"s", u"", u"", -1, u"/"), u"s:/"},
        ComposeCase{"OneBackslashPath", Make(u"s", u"", u"", -1, u"\\"), u"s:\\"},
        ComposeCase{"OneColonPath", Make(u"s", u"", u"", -1, u":"), u"s::"},
        ComposeCase{"OneQuestionMarkPath", Make(u"s", u"", u"", -1, u"?"), u"s:%3f"},
        ComposeCase{"DrivePath", Make(u"file", u"", u"", -1, u"C:\\dir\\a b"),
                    u"file:C:\\dir\\a%20b"},
        ComposeCase{"EmptyQueryAndFragmentWriteNothing", Make(u"s", u"", u"h", -1, u"/p", u"", u""),
                    u"s://h/p"},
        ComposeCase{"FragmentWithoutQuery", Make(u"s", u"", u"", -1, u"/p", u"", u"a#b&c"),
                    u"s:/p#a%23b%26c"}),
    [](const ::testing::TestParamInfo<ComposeCase>& info) { return info.param.name; });

// A path starting with two separators, in any mix of slash and backslash, would begin an authority
// after "scheme:". With no host it is refused, and the error carries the path under "string".
TEST(UnparseUriErrorTest, PathStartingWithTwoSlashesNeedsAHost) {
  for (const std::u16string path : {u"//a", u"\\\\a", u"/\\a", u"\\/", u"//"}) {
    try {
      UnparseUri(u"file", u"", u"", -1, path, u"", u"");
      ADD_FAILURE() << "no error for " << Common::ConvertToUtf8(path);
    } catch (const Common::Error& e) {
      EXPECT_EQ(e.Code(), 0x00260004u);
      EXPECT_EQ(Common::ConvertToUtf8(e.Message()), "Incorrect URI component has been specified.");
      ASSERT_NE(e.GetString("string"), nullptr);
      EXPECT_EQ(std::string(e.GetString("string")), Common::ConvertToUtf8(path));
      EXPECT_STREQ(e.Function(), "UnparseUri");
      EXPECT_STREQ(e.File(), "core/common/uri/uri");
      EXPECT_EQ(e.Line(), 274u);
    }
  }
  // The same paths are fine after an authority, and an empty scheme writes
  // nothing at all, so it raises nothing either.
  EXPECT_EQ(UnparseUri(u"file", u"", u"h", -1, u"//a", u"", u""), u"file://h//a");
  EXPECT_EQ(UnparseUri(u"", u"", u"", -1, u"//a", u"", u""), u"");
}

// ":-2" would be written but never read back.
TEST(UnparseUriErrorTest, PortBelowMinusOneIsRefused) {
  // Includes the int32 minimum; the error's "string" holds the port in decimal, as std::to_string
  // writes it.
  for (const std::int32_t port : {-2, -80, std::numeric_limits<std::int32_t>::min()}) {
    try {
      UnparseUri(u"s", u"u", u"h", port, u"/p", u"", u"");
      ADD_FAILURE() << "no error for port " << port;
    } catch (const Common::Error& e) {
      EXPECT_EQ(e.Code(), 0x00260004u);
      EXPECT_EQ(Common::ConvertToUtf8(e.Message()), "Incorrect URI component has been specified.");
      ASSERT_NE(e.GetString("string"), nullptr);
      EXPECT_EQ(std::string(e.GetString("string")), std::to_string(port));
      EXPECT_STREQ(e.Function(), "UnparseUri");
      EXPECT_STREQ(e.File(), "core/common/uri/uri");
    }
  }
  Common::Uri uri(u"ht://h/p");
  // SetPort takes -2 without complaint; the refusal comes only when ToString composes the text.
  uri.SetPort(-2);
  EXPECT_THROW(uri.ToString(), Common::Error);
}

}  // namespace
