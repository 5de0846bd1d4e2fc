// The text form of unit trees.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "por/unit_builders.h"

namespace {

using namespace PorTest;
using Por::Util::PrintUnit;
using Por::Util::UnitToString;

// One expected rendering; the text includes the newline UnitToString adds after each line by
// default.
struct PrintCase {
  const char* what;
  std::function<UnitPtr()> unit;
  const char* text;
};

class PrintUnitTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintUnitTest, Prints) {
  const PrintCase& c = GetParam();
  EXPECT_EQ(UnitToString(*c.unit()), c.text) << c.what;
}

// A guid with every field set, so the printed form shows each group in order.
Por::Guid SampleGuid() {
  Por::Guid guid;
  guid.Data1 = 0xF7B9FC1A;
  guid.Data2 = 0xECC6;
  guid.Data3 = 0x45AB;
  const std::uint8_t tail[8] = {0x80, 0x9F, 0x65, 0xCB, 0xAB, 0x37, 0x9B, 0x9C};
  std::memcpy(guid.Data4, tail, 8);
  return guid;
}

// Each line reads name (kind) = value, with the root named Root and each numeric kind given its
// own short tag. A blob prints only its size. Traits print in brackets before the children, and
// array elements print by index. Strings print as UTF-8, so ä becomes the bytes C3 A4.
INSTANTIATE_TEST_SUITE_P(
    Lines, PrintUnitTest,
    ::testing::Values(
        PrintCase{"composite with one string", [] { return Composite(Prop("name", Str(u"text"))); },
                  "Root (Composite)\n  name (Common::String) = text\n"},
        PrintCase{"nil", [] { return Nil(); }, "Root (NIL)\n"},
        PrintCase{"bool", [] { return Bool(true); }, "Root (b) = 1\n"},
        PrintCase{"byte", [] { return Byte(200); }, "Root (h) = 200\n"},
        PrintCase{"sbyte", [] { return SByte(-7); }, "Root (a) = -7\n"},
        PrintCase{"word", [] { return Word(65535); }, "Root (t) = 65535\n"},
        PrintCase{"sword", [] { return SWord(-32768); }, "Root (s) = -32768\n"},
        PrintCase{"dword", [] { return DWord(4294967295u); }, "Root (j) = 4294967295\n"},
        PrintCase{"sdword", [] { return SDWord(-2147483647 - 1); }, "Root (i) = -2147483648\n"},
        PrintCase{"qword", [] { return QWord(18446744073709551615ull); }, "Root (y) = 18446744073709551615\n"},
        PrintCase{"sqword", [] { return SQWord(-9223372036854775807ll - 1); },
                  "Root (x) = -9223372036854775808\n"},
        PrintCase{"double", [] { return Double(0.1); }, "Root (d) = 0.1\n"},
        PrintCase{"blob", [] { return BlobUnit({1, 2, 3}); }, "Root (Blob) Size = 3\n"},
        PrintCase{"guid", [] { return GuidUnit(SampleGuid()); },
                  "Root (Common::Guid) = F7B9FC1A-ECC6-45AB-809F-65CBAB379B9C\n"},
        PrintCase{"string in UTF-8", [] { return Str(u"\u00e4\u20ac"); },
                  "Root (Common::String) = \xc3\xa4\xe2\x82\xac\n"},
        PrintCase{"array elements by index, traits first",
                  [] { return With(Array(DWord(1), Array(Nil())), "IsContainer", Str(u"vector")); },
                  "Root (Array)\n"
                  "  [IsContainer] (Common::String) = vector\n"
                  "  0 (j) = 1\n"
                  "  1 (Array)\n"
                  "    0 (NIL)\n"},
        PrintCase{"trait values with their own children",
                  [] { return With(Nil(), "IsPolymorph", With(Composite(Prop("id", DWord(3))), "x", Nil())); },
                  "Root (NIL)\n"
                  "  [IsPolymorph] (Composite)\n"
                  "    [x] (NIL)\n"
                  "    id (j) = 3\n"},
        PrintCase{"error chain",
                  [] {
                    // Error codes print in decimal and line tags in lowercase hex, so 0xFA0001
                    // shows as 16384001 and 0x1F as 1f. The cause follows on its own line as
                    // SubError, two spaces deeper.
                    return Composite(Prop("e", ErrorUnit(Common::Error(
                                                   0xFA0001, u"outer", Common::ErrorLocation{0x1F, "f", "g", 1},
                                                   Common::Error(2, u"inner", Common::ErrorLocation{0xA, "f", "g", 2})))));
                  },
                  "Root (Composite)\n"
                  "  e (Common::Error) Code = 16384001 LineTag = 1f Message = outer\n"
                  "    (SubError) Code = 2 LineTag = a Message = inner\n"}));

// Each cause indents two more spaces up to the 32nd; deeper causes stay
// there, so a long chain prints in linear space.
TEST(PorPrint, ErrorChainIndentationStopsGrowingAfter32Causes) {
  // Far beyond the 32-level cap, so any indentation growth past the cap shows up as a mismatch.
  constexpr int kFrames = 20000;
  Common::Error chain;
  // Built from the innermost cause outwards, so the outermost error has code 1 and the cause at
  // depth k has code k.
  for (int i = kFrames; i > 0; --i) {
    // The empty location prints as LineTag = 0.
    chain = Common::Error(static_cast<std::uint32_t>(i), u"m", {}, chain);
  }
  const std::string text = UnitToString(*Composite(Prop("e", ErrorUnit(chain))));

  std::istringstream lines(text);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "Root (Composite)");
  for (int frame = 1; frame <= kFrames; ++frame) {
    ASSERT_TRUE(std::getline(lines, line)) << frame;
    // Frame 1 is property e at two spaces. Frame 33 reaches 2 + 64 = 66, and every later frame
    // stays at 66.
    const std::size_t indent = 2 + 2 * static_cast<std::size_t>(std::min(frame - 1, 32));
    const std::string label = frame == 1 ? "e (Common::Error)" : "(SubError)";
    const std::string expected = std::string(indent, ' ') + label + " Code = " +
                                 std::to_string(frame) + " LineTag = 0 Message = m";
    if (line != expected) {
      // Stops at the first wrong line so a faulty indentation is reported once instead of
      // thousands of times.
      ADD_FAILURE() << "frame " << frame << ": " << line;
      break;
    }
  }
  // No line may follow the last cause.
  EXPECT_FALSE(std::getline(lines, line));
}

TEST(PorPrint, IndentationPrefixAndOpenLastLine) {
  UnitPtr unit = Composite(Prop("a", DWord(1)), Prop("b", Nil()));
  std::ostringstream stream;
  // Indent level 1 puts two spaces before the prefix, children get two more, and false leaves the
  // last line without a newline.
  PrintUnit(stream, *unit, 1, false, "Unit: ");
  EXPECT_EQ(stream.str(), "  Unit: Root (Composite)\n    Unit: a (j) = 1\n    Unit: b (NIL)");
}

}  // namespace
