// Parsing URI text: preparing the input, the grammar, and the errors.

#include <gtest/gtest.h>

#include <string>

#include "common/error.h"
#include "runtime/strings.h"
#include "uri/uri.h"
#include "uri/uri_prepare.h"
#include "uri_test_support.h"

namespace {

using Common::ParseUri;
using Common::UriComponents;
using UriTesting::Make;

// Builds the components expected for text with no scheme: scheme "file", empty userInfo and host,
// port -1 for "no port", the given path, and empty query and fragment. For example, "/" is
// expected to parse to {file, "", "", -1, "/"}.
UriComponents FilePath(std::u16string path) { return Make(u"file", u"", u"", -1, std::move(path)); }

// ---- Preparing the input ---------------------------------------------------------

struct PrepareCase {
  // Becomes the test-name suffix through the name generator, so it must be unique in the table and
  // use only letters, digits and underscores.
  const char* name;
  std::u16string input;
  // Narrow expected result. Non-ASCII characters appear as their UTF-8 bytes, so in
  // SchemeUnchanged "é" is expected as the two bytes "\xc3\xa9".
  std::string prepared;
};

class PrepareUriTextTest : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareUriTextTest, GivesTheGrammarThisText) {
  // PrepareUriText returns narrow text that is compared whole. The table fixes its rules. Text
  // without a scheme gets "file:" in front. A POSIX path has everything but slashes and
  // backslashes percent-encoded in lower-case hex, so " " becomes %20, ":" %3a, "?" %3f, "#" %23
  // and "%" %25. Network schemes in any case keep "://", userInfo, host and the first "?". Any
  // other scheme's text is left as it is.
  EXPECT_EQ(Common::UriGrammar::PrepareUriText(GetParam().input), GetParam().prepared);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrepareUriTextTest,
    ::testing::Values(PrepareCase{"Root", u"/", "file:/"},
                      PrepareCase{"PosixPathEncodesAllButSlashes", u"/a b/c:d?e#f%g\\h",
                                  "file:/a%20b/c%3ad%3fe%23f%25g\\h"},
                      PrepareCase{"NetworkPathKeepsItsDelimiters", u"smb://u:p@srv/a b?x=1#2%20",
                                  "smb://u:p@srv/a%20b?x%3d1%232%20"},
                      PrepareCase{"NetworkSchemeInAnyCase", u"FTP://h/a b", "FTP://h/a%20b"},
                      PrepareCase{"Nfs", u"nfs://h/x;y", "nfs://h/x%3by"},
                      PrepareCase{"DrivePath", u"C:\\dir\\a b", "file:C:\\dir\\a%20b"},
                      PrepareCase{"DriveAlone", u"c:", "file:c:"},
                      PrepareCase{"SchemeUnchanged", u"zvfs:/vmfile?a b#\u00e9",
                                  "zvfs:/vmfile?a b#\xc3\xa9"},
                      PrepareCase{"SchemeOfTwoLetters", u"ab:", "ab:"},
                      PrepareCase{"SchemeWithPlusMinusDot", u"a+b-c.d:x", "a+b-c.d:x"},
                      PrepareCase{"RelativePath", u"dir/a b?c", "file:dir/a%20b%3fc"},
                      PrepareCase{"TwoLeadingSlashes", u"//srv/share", "file://srv/share"},
                      PrepareCase{"UncPath", u"\\\\srv\\share", "file:\\\\srv\\share"},
                      PrepareCase{"NotASchemeCharacter", u"a_b:c", "file:a_b:c"},
                      PrepareCase{"DigitFirstIsNoScheme", u"1ab:c", "file:1ab:c"},
                      PrepareCase{"OneLetterIsNoScheme", u"a", "file:a"}),
    [](const ::testing::TestParamInfo<PrepareCase>& info) { return info.param.name; });

// ---- Parsing ---------------------------------------------------------------------

struct ParseCase {
  const char* name;
  std::u16string input;
  // Compared whole with EXPECT_EQ. PrintTo in the support header prints all seven components when
  // a case fails.
  UriComponents expected;
};

// Shared by the Table and LongRuns instantiations. GoogleTest puts the instantiation name in front
// of each case name.
class ParseUriTest : public ::testing::TestWithParam<ParseCase> {};

// A case that throws fails as an uncaught exception, not through a mismatch.
TEST_P(ParseUriTest, Components) { EXPECT_EQ(ParseUri(GetParam().input), GetParam().expected); }

// Starts with digits and holds hyphens, so as a host it must be read as a name and not as an IPv4
// quad. Inside a query it must pass through unchanged.
const std::u16string kGuid = u"0F3C2A61-7A0B-4C3E-9D1E-5B6A7C8D9E0F";

// Escapes are decoded once only, so "%2523" becomes "%23". Text without a scheme keeps "?", "#"
// and "%20" as literal path characters, because preparing encoded them first. Under a network
// scheme "#" stays in the path while "?" still starts the query. Four, five or six slashes show
// how the leading slashes are split between the authority and the path.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseUriTest,
    ::testing::Values(
        ParseCase{"VmfileRoot", u"zvfs:/vmfile", Make(u"zvfs", u"", u"", -1, u"/vmfile")},
        ParseCase{"SchemeAlone", u"zvfs:", Make(u"zvfs", u"", u"", -1, u"")},
        ParseCase{
            "NestedVfsPathInQuery", u"zvfs:/vmfile?file://" + kGuid + u"/datastore1/My VM",
            Make(u"zvfs", u"", u"", -1, u"/vmfile", u"file://" + kGuid + u"/datastore1/My VM")},
        ParseCase{"EscapesDecodedInEveryComponent",
                  u"sc://u%3Ap%40@h%2Fx:1/a%3fb%2523?q%26%3d#f%23",
                  Make(u"sc", u"u:p@", u"h/x", 1, u"/a?b%23", u"q&=", u"f#")},
        ParseCase{"EscapeDigitsInBothCases", u"sc:/%7e%7E%c3%A9",
                  Make(u"sc", u"", u"", -1, u"/~~\u00e9")},
        ParseCase{"EscapedZeroByte", u"sc:/a%00b",
                  Make(u"sc", u"", u"", -1, std::u16string(u"/a\0b", 4))},
        ParseCase{"RawNonAsciiAndSpace", u"sc:/\u65e5 \u00e9",
                  Make(u"sc", u"", u"", -1, u"/\u65e5 \u00e9")},
        ParseCase{"Root", u"/", FilePath(u"/")},
        ParseCase{"PosixPathKeepsQuestionMarkAndHash", u"/vmfs/volumes/ds 1/a?b#c%20",
                  FilePath(u"/vmfs/volumes/ds 1/a?b#c%20")},
        ParseCase{"DrivePath", u"C:\\dir\\a b", FilePath(u"C:\\dir\\a b")},
        ParseCase{"RelativePath", u"dir/a#b", FilePath(u"dir/a#b")},
        ParseCase{"TwoSlashesStartAnAuthority", u"//srv/share/x",
                  Make(u"file", u"", u"srv", -1, u"/share/x")},
        ParseCase{"BackslashesStartAnAuthority", u"\\\\srv\\share",
                  Make(u"file", u"", u"srv", -1, u"\\share")},
        ParseCase{"EmptyAuthority", u"file:///C:/x", Make(u"file", u"", u"", -1, u"/C:/x")},
        // Four slashes read as two: a network path, as with two backslashes.
        ParseCase{"FourSlashesAfterScheme", u"file:////server/share/x",
                  Make(u"file", u"", u"server", -1, u"/share/x")},
        ParseCase{"FourSlashesPlainPath", u"////server/share",
                  Make(u"file", u"", u"server", -1, u"/share")},
        ParseCase{"FourSlashesOtherScheme", u"sc:////x/", Make(u"sc", u"", u"x", -1, u"/")},
        ParseCase{"FourBackslashes", u"\\\\\\\\srv\\share", Make(u"file", u"", u"srv", -1, u"\\share")},
        ParseCase{"FourMixedSlashes", u"/\\/\\srv\\share", Make(u"file", u"", u"srv", -1, u"\\share")},
        ParseCase{"FourSlashesOnly", u"file:////", Make(u"file", u"", u"", -1, u"")},
        ParseCase{"FiveSlashes", u"file://///srv", Make(u"file", u"", u"", -1, u"/srv")},
        ParseCase{"SixSlashes", u"file://////srv/a", Make(u"file", u"", u"srv", -1, u"/a")},
        ParseCase{"NetworkPathHashIsPartOfTheName", u"smb://user:pw@srv/share/a b#1.txt?x=1",
                  Make(u"smb", u"user:pw", u"srv", -1, u"/share/a b#1.txt", u"x=1")},
        ParseCase{"NetworkPathEscapesKept", u"SMB://srv/a%20b",
                  Make(u"SMB", u"", u"srv", -1, u"/a b")},
        ParseCase{"Ipv4AndPort", u"https://192.168.0.1:8443/sdk",
                  Make(u"https", u"", u"192.168.0.1", 8443, u"/sdk")},
        ParseCase{"Ipv4Extremes", u"ht://0.255.10.249", Make(u"ht", u"", u"0.255.10.249", -1, u"")},
        ParseCase{"Ipv6Literal", u"https://[fe80::1]/x",
                  Make(u"https", u"", u"[fe80::1]", -1, u"/x")},
        ParseCase{"Ipv6FullWithPort", u"ht://[2001:DB8:0:0:8:800:200C:417A]:80",
                  Make(u"ht", u"", u"[2001:DB8:0:0:8:800:200C:417A]", 80, u"")},
        ParseCase{"Ipv6WithIpv4Tail", u"ht://[::ffff:10.0.0.1]/",
                  Make(u"ht", u"", u"[::ffff:10.0.0.1]", -1, u"/")},
        ParseCase{"Ipv6SevenGroupsCompressed", u"ht://[1:2:3:4:5:6:7::]",
                  Make(u"ht", u"", u"[1:2:3:4:5:6:7::]", -1, u"")},
        ParseCase{"Ipv6Unspecified", u"ht://[::]", Make(u"ht", u"", u"[::]", -1, u"")},
        ParseCase{"DottedNamesThatAreNoQuads", u"ht://1.2.3.4.5/",
                  Make(u"ht", u"", u"1.2.3.4.5", -1, u"/")},
        ParseCase{"ThreeGroups", u"ht://1.2.300", Make(u"ht", u"", u"1.2.300", -1, u"")},
        // Digits and dots that make no address are names: the composer writes them.
        ParseCase{"OctetTooLargeIsAName", u"ht://192.168.0.256/",
                  Make(u"ht", u"", u"192.168.0.256", -1, u"/")},
        ParseCase{"FirstOctetTooLargeIsAName", u"ht://300.1.1.1:8/",
                  Make(u"ht", u"", u"300.1.1.1", 8, u"/")},
        ParseCase{"FourDigitOctetIsAName", u"ht://1.2.3.2555", Make(u"ht", u"", u"1.2.3.2555", -1, u"")},
        ParseCase{"LeadingZerosBeyondThreeDigitsAreAName", u"ht://1.2.3.0001",
                  Make(u"ht", u"", u"1.2.3.0001", -1, u"")},
        ParseCase{"EscapedQuadWithBadOctetIsAName", u"ht://1%2e2.3.999/",
                  Make(u"ht", u"", u"1.2.3.999", -1, u"/")},
        ParseCase{"EscapedQuadThatIsAnAddress", u"ht://1%2e2.3.4",
                  Make(u"ht", u"", u"1.2.3.4", -1, u"")},
        ParseCase{"HostStartingWithDigits", u"ht://" + kGuid + u"/ds",
                  Make(u"ht", u"", kGuid, -1, u"/ds")},
        ParseCase{"EmptyPortIsNoPort", u"ht://x:/p", Make(u"ht", u"", u"x", -1, u"/p")},
        ParseCase{"LargestPort", u"ht://x:2147483647", Make(u"ht", u"", u"x", 2147483647, u"")},
        ParseCase{"EmptyUserInfo", u"ht://@x", Make(u"ht", u"", u"x", -1, u"")},
        ParseCase{"AtInPathIsNoUserInfo", u"ht://x/a@b", Make(u"ht", u"", u"x", -1, u"/a@b")},
        ParseCase{"MailtoPath", u"mailto:user@example.com",
                  Make(u"mailto", u"", u"", -1, u"user@example.com")},
        ParseCase{"QueryWithoutPath", u"ht://x?q?r", Make(u"ht", u"", u"x", -1, u"", u"q?r")},
        ParseCase{"FragmentTakesFurtherHashes", u"ht:/p#a#b",
                  Make(u"ht", u"", u"", -1, u"/p", u"", u"a#b")},
        ParseCase{"BracketsInPathAndQuery", u"ht:/[a]?[b]",
                  Make(u"ht", u"", u"", -1, u"/[a]", u"[b]")}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// Components are read in runs and decoded sixteen bytes at a time where they
// can be: escapes, non-ASCII characters and delimiters at every offset of
// such a block, and components longer than any buffer kept for them.
const std::u16string kRun(37, u'x');
// With "%20" after it, the escape in LongComponents sits 5001 units into the path, many
// sixteen-byte blocks past the start.
const std::u16string kLong(5000, u'y');

// In EscapeAtEveryOffset the decoded path "/AbcdefghijklmnoPqrstuvwxyzABCDEF" has its escaped
// letters at offsets 1, 16 and 32: inside the first block, at the start of the second and at the
// start of the third. "\U0001F600" is a surrogate pair in UTF-16 and four bytes in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    LongRuns, ParseUriTest,
    ::testing::Values(
        ParseCase{"EscapesAndNonAsciiAcrossBlocks",
                  u"ht://u" + kRun + u"%3A@h" + kRun + u"%2e:8/a" + kRun + u"%2F\u00e9" + kRun +
                      u"%c3%a9?q" + kRun + u"\U0001F600%26#f" + kRun + u"%23",
                  Make(u"ht", u"u" + kRun + u":", u"h" + kRun + u".", 8,
                       u"/a" + kRun + u"/\u00e9" + kRun + u"\u00e9", u"q" + kRun + u"\U0001F600&",
                       u"f" + kRun + u"#")},
        ParseCase{"EscapeAtEveryOffset", u"sc:/%41bcdefghijklmno%50qrstuvwxyzABCDE%46",
                  Make(u"sc", u"", u"", -1, u"/AbcdefghijklmnoPqrstuvwxyzABCDEF")},
        ParseCase{"LongComponents",
                  u"sc://" + kLong + u"/" + kLong + u"%20?" + kLong + u"#" + kLong,
                  Make(u"sc", u"", kLong, -1, u"/" + kLong + u" ", kLong, kLong)},
        ParseCase{"LongPlainPath", u"/" + kLong + u"\u00e9 #", FilePath(u"/" + kLong + u"\u00e9 #")},
        ParseCase{"LongNonAsciiPath", u"sc:/" + std::u16string(3000, u'\u65e5'),
                  Make(u"sc", u"", u"", -1, u"/" + std::u16string(3000, u'\u65e5'))}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// ---- Errors ----------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  std::u16string input;
  // Compared with Code(). Every parse error in the table uses one of three values.
  std::uint32_t code;
  const char* message;
  // The reported text is not always the input. Conversion errors report the decoded bytes of the
  // failing component. A zero unit cuts the text short at the zero. NetworkPathIpv6Literal reports
  // the prepared text.
  std::string parameter;  // the "string" parameter
};

class ParseUriErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseUriErrorTest, Raises) {
  const ErrorCase& c = GetParam();
  try {
    ParseUri(c.input);
    FAIL() << "no error";
  } catch (const Common::Error& e) {
    EXPECT_EQ(e.Code(), c.code);
    EXPECT_EQ(Common::ConvertToUtf8(e.Message()), c.message);
    // Stops the case before std::string would be built from a null pointer if the parameter were
    // missing.
    ASSERT_NE(e.GetString("string"), nullptr);
    EXPECT_EQ(std::string(e.GetString("string")), c.parameter);
    // Each parse error also carries a "$module" parameter equal to Common::kModuleName.
    EXPECT_STREQ(e.GetString("$module"), Common::kModuleName);
  }
}

// kSymbol is for characters the grammar rejects, such as a bad escape or a tab. kInvalid is for
// well-formed text whose values break a rule, such as a port range or an IPv6 group count. Both
// use 0x00260002.
constexpr const char* kSymbol = "URI is invalid: Incorrect symbol encountered.";
constexpr const char* kInvalid = "URI is invalid.";
// Used with code 0x00260003 when decoded escapes are not valid UTF-8.
constexpr const char* kConvert = "Cannot convert the string while parsing URI.";

// 2147483648 is one more than the LargestPort case accepts, so the port is read but fails the
// range check. The input of ZeroUnitIsNotAnEnd is ten units long including the zero, so the zero
// does not end the text: it is rejected, and the reported text stops in front of it. In
// NetworkPathIpv6Literal preparing encodes the brackets to %5b and %5d, so the host is no longer
// an IPv6 literal.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseUriErrorTest,
    ::testing::Values(
        ErrorCase{"Empty", u"", 0x00260001, "URI is empty.", ""},
        ErrorCase{"BadEscape", u"zvfs:/a%zz", 0x00260002, kSymbol, "zvfs:/a%zz"},
        ErrorCase{"CutEscape", u"zvfs:/a%4", 0x00260002, kSymbol, "zvfs:/a%4"},
        ErrorCase{"ControlCharacter", u"zvfs:/a\tb", 0x00260002, kSymbol, "zvfs:/a\tb"},
        ErrorCase{"ZeroUnitIsNotAnEnd", std::u16string(u"zvfs:/a\0/b", 10), 0x00260002, kSymbol,
                  "zvfs:/a"},
        ErrorCase{"TwoAtSigns", u"ht://a@b@c/", 0x00260002, kSymbol, "ht://a@b@c/"},
        ErrorCase{"PortNotDigits", u"ht://x:80x/", 0x00260002, kSymbol, "ht://x:80x/"},
        ErrorCase{"BracketInHost", u"ht://a]b", 0x00260002, kSymbol, "ht://a]b"},
        ErrorCase{"Ipv6NotHex", u"ht://[::g]/", 0x00260002, kSymbol, "ht://[::g]/"},
        ErrorCase{"Ipv6Unclosed", u"ht://[::1/", 0x00260002, kSymbol, "ht://[::1/"},
        ErrorCase{"NetworkPathIpv6Literal", u"smb://[::1]/s", 0x00260002, kSymbol,
                  "smb://%5b::1%5d/s"},
        ErrorCase{"PortTooLarge", u"ht://x:2147483648/", 0x00260002, kInvalid,
                  "ht://x:2147483648/"},
        ErrorCase{"Ipv6TooFewGroups", u"ht://[1:2:3]/", 0x00260002, kInvalid, "ht://[1:2:3]/"},
        ErrorCase{"Ipv6TwoCompressions", u"ht://[1::2::3]/", 0x00260002, kInvalid,
                  "ht://[1::2::3]/"},
        ErrorCase{"Ipv6TooManyGroups", u"ht://[1:2:3:4:5:6:7:8::]", 0x00260002, kInvalid,
                  "ht://[1:2:3:4:5:6:7:8::]"},
        ErrorCase{"Ipv6TrailingColon", u"ht://[::1:]", 0x00260002, kInvalid, "ht://[::1:]"},
        ErrorCase{"Ipv6LeadingColon", u"ht://[:1::]", 0x00260002, kInvalid, "ht://[:1::]"},
        ErrorCase{"Ipv6BadIpv4Tail", u"ht://[::1.2.3.256]", 0x00260002, kInvalid,
                  "ht://[::1.2.3.256]"},
        ErrorCase{"Ipv6GroupTooLong", u"ht://[12345::]/", 0x00260002, kInvalid, "ht://[12345::]/"},
        ErrorCase{"UserInfoWithoutHost", u"ht://u@/x", 0x00260002, kInvalid, "ht://u@/x"},
        ErrorCase{"PortWithoutHost", u"ht://:80/x", 0x00260002, kInvalid, "ht://:80/x"},
        ErrorCase{"PortWithoutHostAfterFourSlashes", u"ht:////:80/x", 0x00260002, kInvalid,
                  "ht:////:80/x"},
        // Escaped slashes cannot start a path without a host: it could not be composed.
        ErrorCase{"EscapedSlashesStartPath", u"ht:%2f%2fx", 0x00260002, kInvalid, "ht:%2f%2fx"},
        ErrorCase{"EscapedSlashAfterEmptyAuthority", u"ht:///%2fx", 0x00260002, kInvalid,
                  "ht:///%2fx"},
        ErrorCase{"EscapeNotUtf8", u"zvfs:/a%ff", 0x00260003, kConvert, "/a\xff"},
        ErrorCase{"OverlongSlash", u"zvfs:/a%c0%afb", 0x00260003, kConvert,
                  "/a\xc0\xaf"
                  "b"},
        // The same after runs longer than a block.
        ErrorCase{"BadEscapeAfterRun", u"zvfs:/" + std::u16string(40, u'a') + u"%zz", 0x00260002,
                  kSymbol, "zvfs:/" + std::string(40, 'a') + "%zz"},
        ErrorCase{"CutEscapeAfterRun", u"ht://" + std::u16string(40, u'a') + u"%4", 0x00260002,
                  kSymbol, "ht://" + std::string(40, 'a') + "%4"},
        ErrorCase{"ZeroUnitAfterRun",
                  u"zvfs:/" + std::u16string(30, u'a') + std::u16string(1, u'\0') + u"b",
                  0x00260002, kSymbol, "zvfs:/" + std::string(30, 'a')},
        ErrorCase{"EscapeNotUtf8AfterRun", u"zvfs:/" + std::u16string(40, u'a') + u"%ff",
                  0x00260003, kConvert, "/" + std::string(40, 'a') + "\xff"},
        ErrorCase{"EscapeNotUtf8InLongHost", u"ht://" + std::u16string(600, u'a') + u"%e2%82",
                  0x00260003, kConvert, std::string(600, 'a') + "\xe2\x82"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// Syntax and range errors are expected to come from ParseUri, and UTF-8 failures from ToString in
// a separate utilities source. File() is a path without an extension.
TEST(ParseUriErrorOriginTest, EachErrorNamesItsOrigin) {
  struct Origin {
    std::u16string input;
    const char* function;
    const char* file;
  };
  for (const Origin& o : {Origin{u"", "ParseUri", "core/common/uri/uri"},
                          Origin{u"ht://x:80x", "ParseUri", "core/common/uri/uri"},
                          Origin{u"ht://x:2147483648", "ParseUri", "core/common/uri/uri"},
                          Origin{u"zvfs:/%ff", "ToString", "core/common/uri/utils"}}) {
    try {
      ParseUri(o.input);
      // ADD_FAILURE does not stop the test, so the loop goes on to check the remaining inputs.
      ADD_FAILURE() << "no error for " << Common::ConvertToUtf8(o.input);
    } catch (const Common::Error& e) {
      EXPECT_STREQ(e.Function(), o.function);
      EXPECT_STREQ(e.File(), o.file);
    }
  }
  try {
    ParseUri(u"");
  } catch (const Common::Error& e) {
    // Pins the source line recorded for the empty-input error. Moving that throw in its source
    // changes this expectation.
    EXPECT_EQ(e.Line(), 154u);
  }
}

}  // namespace
