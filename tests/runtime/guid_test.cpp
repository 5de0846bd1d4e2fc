/*
 * Tests both directions of the GUID text form: GuidToString prints upper-case hex in 8-4-4-4-12
 * groups, and StringToGuid parses that form back. The parser accepts either case and leading
 * whitespace and ignores text after the 36 characters, but rejects braces, short input, a missing
 * group, a wrong separator or a non-hex digit. On failure the target GUID must stay unchanged,
 * which the tests check by starting from a sentinel value that differs from the parsed sample.
 */
#include "common/guid.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Common::Guid;

const Guid kSample = {0xF7B9FC1A, 0xECC6, 0x45AB, {0x80, 0x9F, 0x65, 0xCB, 0xAB, 0x37, 0x9B, 0x9C}};
// Differs from kSample in every field, so any write by a failed parse shows.
const Guid kSentinel = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

TEST(GuidToString, PrintsUpperCaseWithHyphens) {
  EXPECT_EQ(Common::GuidToString(Guid()), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(Common::GuidToString(kSample), "F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C");
  // The first two of the eight bytes make the fourth group and the other six the fifth; 0x000A
  // keeps its leading zeros.
  const Guid high = {0xFFFFFFFF, 0xFFFF, 0x000A, {0, 1, 2, 3, 0xFE, 0xFF, 0x10, 0x0F}};
  EXPECT_EQ(Common::GuidToString(high), "FFFFFFFF-FFFF-000A-0001-0203FEFF100F");
}

struct ParseCase {
  const char* name;
  const char* text;
  bool parses;
};

// Test names carry the case; gtest need not dump its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class StringToGuidTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StringToGuidTest, ParsesOrLeavesTheGuidAlone) {
  const ParseCase& c = GetParam();
  Guid guid = kSentinel;
  EXPECT_EQ(Common::StringToGuid(c.text, guid), c.parses);
  // Streams the GUID's text when the check fails.
  EXPECT_EQ(guid, c.parses ? kSample : kSentinel) << Common::GuidToString(guid);
}

// Uses each case name directly as the test name, so names must be letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Table, StringToGuidTest,
    ::testing::Values(
        ParseCase{"UpperCase", "F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C", true},
        ParseCase{"LowerCase", "f7b9fc1a-ecc6-45ab-809f-65cbab379b9c", true},
        ParseCase{"LeadingWhiteSpace", " \t\nF7B9FC1A-ECC6-45AB-809F-65CBAB379B9C", true},
        ParseCase{"TrailingTextIgnored", "F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C}xyz", true},
        ParseCase{"Braces", "{F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C}", false},
        ParseCase{"LastByteMissing", "F7B9FC1A-ECC6-45AB-809F-65CBAB379B", false},
        ParseCase{"GroupMissing", "F7B9FC1A-ECC6-809F-65CBAB379B9C", false},
        ParseCase{"WrongSeparator", "F7B9FC1A:ECC6-45AB-809F-65CBAB379B9C", false},
        ParseCase{"NotHex", "G7B9FC1A-ECC6-45AB-809F-65CBAB379B9C", false},
        ParseCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(StringToGuid, RoundTripsThroughTheTextForm) {
  const Guid guids[] = {Guid(), kSample, kSentinel,
                        {0x01234567, 0x89AB, 0xCDEF, {0xFF, 0, 0x7F, 0x80, 1, 2, 3, 4}}};
  for (const Guid& original : guids) {
    Guid parsed = kSentinel;
    ASSERT_TRUE(Common::StringToGuid(Common::GuidToString(original).c_str(), parsed));
    EXPECT_EQ(parsed, original);
  }
}

TEST(StringToGuid, NullTextFailsWithoutTouchingTheGuid) {
  // Also raises a safe assertion; its text is checked in safe_assert_test.
  Guid guid = kSentinel;
  // A null text returns false and leaves the GUID as it was.
  EXPECT_FALSE(Common::StringToGuid(nullptr, guid));
  EXPECT_EQ(guid, kSentinel);
}

}  // namespace
