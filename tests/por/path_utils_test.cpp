// Unit paths: walking, escaping and finding units.

#include <gtest/gtest.h>

#include "por/unit_builders.h"

namespace {

using namespace PorTest;
using namespace Por::Util;

// Property names holding . or ^ must be escaped in paths. So a.b here is a separate property from
// b under a, reachable only as .a&d;b.
UnitPtr Tree() {
  // {a: {b: 1}, "a.b": 2, "x^y": {z: 3}, s: "leaf"}
  return Composite(Prop("a", Composite(Prop("b", DWord(1)))), Prop("a.b", DWord(2)),
                   Prop("x^y", Composite(Prop("z", DWord(3)))), Prop("s", Str(u"leaf")));
}

struct PathCase {
  const char16_t* path;
  const char* expected;  // printed unit, "null" for a missing property, or the error
};

class FindUnitByPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(FindUnitByPathTest, Finds) {
  UnitPtr tree = Tree();
  const PathCase& c = GetParam();
  std::string result;
  // Caught returns an error only if the lookup threw; otherwise result holds the printed unit or
  // null.
  const Common::Error error = Caught([&] {
    // The cast selects the read-only overload; the Construction overload is exercised separately.
    const Por::View::Unit* unit = FindUnitByPath(static_cast<const Por::View::Unit&>(*tree), c.path);
    // Indent 0 and false leave no newline after the last line, which is why the expected texts do
    // not end in one.
    result = unit == nullptr ? "null" : UnitToString(*unit, 0, false);
  });
  if (error) {
    char code[16];
    // %#x prints the code in lowercase hex with a 0x prefix, so 0xFA0001 appears as 0xfa0001.
    std::snprintf(code, sizeof code, "%#x ", error.Code());
    result = code + Utf8(error.Message());
  }
  EXPECT_EQ(result, c.expected) << Utf8(c.path);
}

// The empty path is the root; every other path starts with a dot and has no empty token or
// trailing dot. Properties print by name, not building order, so s comes before x^y. Descending
// into the string s raises an error rather than returning null.
INSTANTIATE_TEST_SUITE_P(
    Paths, FindUnitByPathTest,
    ::testing::Values(
        PathCase{u"", "Root (Composite)\n  a (Composite)\n    b (j) = 1\n  a.b (j) = 2\n"
                      "  s (Common::String) = leaf\n  x^y (Composite)\n    z (j) = 3"},
        PathCase{u".a", "Root (Composite)\n  b (j) = 1"},
        PathCase{u".a.b", "Root (j) = 1"},
        PathCase{u".a&d;b", "Root (j) = 2"},
        PathCase{u".x&r;y.z", "Root (j) = 3"},
        PathCase{u".a.c", "null"},
        PathCase{u".missing.deeper", "null"},
        PathCase{u"a", "0xfa0001 POR: Beginning of unit path 'a' contains an incorrect symbol."},
        PathCase{u".", "0xfa0001 POR: Unit path '.' contains an empty token."},
        PathCase{u".a.", "0xfa0001 POR: There is an invalid separator at the end of path '.a.'."},
        PathCase{u".a..b", "0xfa0001 POR: Unit path '.a..b' contains an empty token."},
        PathCase{u".s.t", "0xfa0001 POR: An internal error has occurred."}));

TEST(PorPaths, StructureErrorRecordsTheDiagnostic) {
  UnitPtr tree = Tree();
  const Common::Error error = Caught([&] { FindUnitByPath(static_cast<const Por::View::Unit&>(*tree), u".a.b.c"); });
  EXPECT_EQ(error.Code(), 0xFA0001u);
  // b is a DWord, so stepping past it is a structure error reported from OnProperty, with the
  // offending name in the recorded string.
  EXPECT_STREQ(error.Function(), "OnProperty");
  EXPECT_STREQ(error.GetString("string"), "Path .a.b.c contains non composite unit 'b'");
}

TEST(PorPaths, AccessorsOfMissingPaths) {
  UnitPtr tree = Tree();
  const Por::View::Unit& root = *tree;
  EXPECT_EQ(GetValue<unsigned int>(GetUnitByPath(root, u".a.b")), 1u);
  // Unlike FindUnitByPath, GetUnitByPath raises on a missing property instead of returning null.
  const Common::Error access = Caught([&] { GetUnitByPath(root, u".a.zz"); });
  EXPECT_EQ(access.Code(), 0xFA0001u);
  EXPECT_EQ(access.Message(), u"POR: Cannot access property by path '.a.zz'.");
  const Common::Error branch = Caught([&] { GetBranchByPath(root, u".a.zz"); });
  // GetBranchByPath reports a missing branch with a code of its own.
  EXPECT_EQ(branch.Code(), 0xFA001Bu);
  EXPECT_EQ(branch.Message(), u"POR: Branch '.a.zz' cannot be found.");
  EXPECT_STREQ(branch.Function(), "CheckBranchValidity");
  // The Construction overload reaches a unit that can be changed.
  Por::Construction::Unit* b = FindUnitByPath(*tree, u".a.b");
  ASSERT_NE(b, nullptr);
  AddNilTrait(*b, "Mark", Factory());
  EXPECT_TRUE(HasTrait(GetUnitByPath(root, u".a.b"), "Mark"));
}

TEST(PorPaths, EscapingRoundTrips) {
  const std::u16string name = u"a.b^c&d;";
  // Dot becomes &d; and caret becomes &r;, while & and ; are written as they stand.
  EXPECT_EQ(EscapePathName(name), u"a&d;b&r;c&d;");
  // Unknown sequences such as &x;, and an unterminated &d, are kept as written.
  EXPECT_EQ(UnescapePathName(u"a&d;b&r;c&x;&d"), u"a.b^c&x;&d");
  // Each name gets a leading dot and its own escaping, so ^ alone becomes .&r;.
  EXPECT_EQ(MakeUnitPath({"a", "b.c", "^"}), u".a.b&d;c.&r;");

  UnitPtr tree = With(Composite(Prop("p.q", With(Composite(Prop("r", With(Nil(), "T", Nil()))), "T", Nil()))),
                      "T", Nil());
  const std::vector<std::u16string> paths = EnumerateTraitPaths(*tree, "T");
  // The root's path is empty, and child names come out escaped, so each path can be fed straight
  // back to FindUnitByPath.
  EXPECT_EQ(paths, (std::vector<std::u16string>{u"", u".p&d;q", u".p&d;q.r"}));
  for (const std::u16string& path : paths) {
    const Por::View::Unit* unit = FindUnitByPath(static_cast<const Por::View::Unit&>(*tree), path);
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(HasTrait(*unit, "T"));
  }
}

TEST(PorPaths, WalkPathHandsOutUnescapedNamesAndNothingForBadPaths) {
  struct Recorder : PathCallback {
    void OnRoot() override { steps.push_back("<root>"); }
    void OnName(const std::string& name) override { steps.push_back(name); }
    std::vector<std::string> steps;
  } recorder;
  WalkPath(u"", recorder);
  WalkPath(u".a&d;.b", recorder);
  // &d; reaches the callback as a literal dot, and the empty path yields only the root step.
  EXPECT_EQ(recorder.steps, (std::vector<std::string>{"<root>", "a.", "b"}));
  recorder.steps.clear();
  // Malformed paths, a zero that would cut a name short among them.
  for (const std::u16string bad : {std::u16string(u".a.b..c"), std::u16string(u".\0", 2),
                                   std::u16string(u".a\0b", 4), std::u16string(u".a.b\0", 5)}) {
    EXPECT_TRUE(Caught([&] { WalkPath(bad, recorder); }));
  }
  // No callback fired for any bad path, not even for the valid leading tokens of .a.b..c, so the
  // whole path is checked before any step is handed out.
  EXPECT_TRUE(recorder.steps.empty());
}

}  // namespace
