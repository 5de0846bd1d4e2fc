// Pattern matching: every condition with its kinds and the rules chosen for
// the open points, the structural walk, and the pattern finaliser.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "por/match.h"
#include "por/unit_builders.h"

namespace {

using namespace PorTest;

using Builder = std::function<UnitPtr()>;

// A pattern unit of `kind` (given as a sample unit) with one condition.
UnitPtr Cond(UnitPtr pattern, const std::string& condition, UnitPtr operand) {
  // With adds the named trait, whose value is the operand, to the sample unit. Wrapping one Cond
  // in another stacks a second condition on the same unit, and the table expects both to hold.
  // Once a condition is present, the sample's own value no longer counts, only its kind: the
  // AnyValue row matches SDWord 9 against an SDWord 0 sample.
  return With(std::move(pattern), condition, std::move(operand));
}

// Between reads its bounds from the From and To properties of this composite. Both ends are
// inclusive, so DWord 1 and DWord 10 both lie in Range(1, 10). A range whose From exceeds To, such
// as 9 to 1, holds nothing. A Between operand that is not a composite, or that lacks To, raises
// the structure mismatch error instead of giving a false result.
UnitPtr Range(UnitPtr from, UnitPtr to) { return Composite(Prop("From", std::move(from)), Prop("To", std::move(to))); }

// A nil unit carrying "AnyValue": the operand of "Source" for "any value".
UnitPtr AnyMarker() { return With(Nil(), "AnyValue", Nil()); }

// One row of the condition table. The trees are stored as builders, so the static table holds no
// units and every test run builds fresh ones. The expected field is the result Por::Match must
// return for that source and pattern.
struct MatchCase {
  const char* name;
  Builder source;
  Builder pattern;
  bool expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing parameter is shown by
// the row's name instead of its raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

// The table expects a NaN source to sort after numbers, so Greater than 1 holds for it. Yet
// Between 0 and 1 does not take it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Kinds must agree before any condition runs: DWord 7 never matches an SDWord pattern, not even
// under AnyValue or Greater. Ordering conditions also need an operand of the source's kind.
// Between, by contrast, compares mixed numeric kinds exactly: QWord 2^53+1 falls outside a Double
// bound of 2^53, although converting it to double would round it down to 2^53. Plain values,
// EqualValue, ordering and ValueIn ignore the source's traits. In and IncludedInArray compare them
// too.
const MatchCase kMatchCases[] = {
    // Step 1 and 2: nil patterns and kinds.
    {"nil pattern matches composite", [] { return Composite(Prop("a", DWord(1))); }, [] { return Nil(); }, true},
    {"nil pattern matches array", [] { return Array(DWord(1)); }, [] { return Nil(); }, true},
    {"nil pattern matches nil", [] { return Nil(); }, [] { return Nil(); }, true},
    {"kinds differ", [] { return DWord(7); }, [] { return SDWord(7); }, false},
    {"plain value equal", [] { return Str(u"x"); }, [] { return Str(u"x"); }, true},
    {"plain value differs", [] { return Str(u"x"); }, [] { return Str(u"y"); }, false},
    {"plain value ignores source traits", [] { return With(SDWord(3), "Version", QWord(1)); },
     [] { return SDWord(3); }, true},

    // AnyValue, EqualValue.
    {"AnyValue", [] { return SDWord(9); }, [] { return Cond(SDWord(0), "AnyValue", Nil()); }, true},
    {"AnyValue keeps kind rule", [] { return DWord(9); }, [] { return Cond(SDWord(0), "AnyValue", Nil()); }, false},
    {"EqualValue equal", [] { return With(SDWord(7), "Version", QWord(2)); },
     [] { return Cond(SDWord(0), "EqualValue", SDWord(7)); }, true},
    {"EqualValue differs", [] { return SDWord(8); }, [] { return Cond(SDWord(0), "EqualValue", SDWord(7)); }, false},
    {"EqualValue ignores nested traits", [] { return Array(With(DWord(1), "x", Nil())); },
     [] { return Cond(Array(), "EqualValue", Array(DWord(1))); }, true},

    // Ordering.
    {"Greater sdword 7 > 5", [] { return SDWord(7); }, [] { return Cond(SDWord(0), "Greater", SDWord(5)); }, true},
    {"Greater dword source, sdword pattern", [] { return DWord(7); }, [] { return Cond(SDWord(0), "Greater", SDWord(5)); }, false},
    {"Greater equal values", [] { return SDWord(5); }, [] { return Cond(SDWord(0), "Greater", SDWord(5)); }, false},
    {"Greater ignores source traits", [] { return With(SDWord(5), "Version", QWord(1)); },
     [] { return Cond(SDWord(0), "Greater", SDWord(5)); }, false},
    {"Greater operand of other kind", [] { return SDWord(7); }, [] { return Cond(SDWord(0), "Greater", DWord(5)); }, false},
    {"Greater strings", [] { return Str(u"b"); }, [] { return Cond(Str(u""), "Greater", Str(u"a")); }, true},
    {"GreaterEqual equal", [] { return SDWord(5); }, [] { return Cond(SDWord(0), "GreaterEqual", SDWord(5)); }, true},
    {"GreaterEqual below", [] { return SDWord(4); }, [] { return Cond(SDWord(0), "GreaterEqual", SDWord(5)); }, false},
    {"Less", [] { return SDWord(-4); }, [] { return Cond(SDWord(0), "Less", SDWord(5)); }, true},
    {"Less equal values", [] { return SDWord(5); }, [] { return Cond(SDWord(0), "Less", SDWord(5)); }, false},
    {"LessEqual equal", [] { return QWord(5); }, [] { return Cond(QWord(0), "LessEqual", QWord(5)); }, true},
    {"LessEqual above", [] { return QWord(6); }, [] { return Cond(QWord(0), "LessEqual", QWord(5)); }, false},
    {"Greater NaN orders last", [] { return Double(kNaN); }, [] { return Cond(Double(0), "Greater", Double(1)); }, true},
    {"two conditions both hold", [] { return SDWord(5); },
     [] { return Cond(Cond(SDWord(0), "Greater", SDWord(1)), "Less", SDWord(9)); }, true},
    {"two conditions one fails", [] { return SDWord(10); },
     [] { return Cond(Cond(SDWord(0), "Greater", SDWord(1)), "Less", SDWord(9)); }, false},

    // Between: same kind, mixed numbers, other kinds.
    {"Between inside", [] { return DWord(5); }, [] { return Cond(DWord(0), "Between", Range(DWord(1), DWord(10))); }, true},
    {"Between lower end included", [] { return DWord(1); }, [] { return Cond(DWord(0), "Between", Range(DWord(1), DWord(10))); }, true},
    {"Between upper end included", [] { return DWord(10); }, [] { return Cond(DWord(0), "Between", Range(DWord(1), DWord(10))); }, true},
    {"Between above", [] { return DWord(11); }, [] { return Cond(DWord(0), "Between", Range(DWord(1), DWord(10))); }, false},
    {"Between mixed integer bounds", [] { return QWord(5); }, [] { return Cond(QWord(0), "Between", Range(SDWord(-1), Byte(9))); }, true},
    {"Between negative below unsigned", [] { return SQWord(-2); }, [] { return Cond(SQWord(0), "Between", Range(QWord(0), QWord(9))); }, false},
    {"Between huge unsigned above signed", [] { return QWord(~0ull); },
     [] { return Cond(QWord(0), "Between", Range(SQWord(0), SQWord(std::numeric_limits<long long>::max()))); }, false},
    {"Between double bounds for integer", [] { return SDWord(3); }, [] { return Cond(SDWord(0), "Between", Range(Double(2.5), Double(3.0))); }, true},
    {"Between exact beyond double precision", [] { return QWord((1ull << 53) + 1); },
     [] { return Cond(QWord(0), "Between", Range(Double(0), Double(static_cast<double>(1ull << 53)))); }, false},
    {"Between NaN source", [] { return Double(kNaN); }, [] { return Cond(Double(0), "Between", Range(Double(0), Double(1))); }, false},
    {"Between strings", [] { return Str(u"b"); }, [] { return Cond(Str(u""), "Between", Range(Str(u"a"), Str(u"c"))); }, true},
    {"Between empty range", [] { return SDWord(5); }, [] { return Cond(SDWord(0), "Between", Range(SDWord(9), SDWord(1))); }, false},

    // In, ValueIn, IncludedInArray, ValueIncludedInArray.
    {"In found", [] { return SDWord(2); }, [] { return Cond(SDWord(0), "In", Array(SDWord(1), SDWord(2))); }, true},
    {"In missing", [] { return SDWord(3); }, [] { return Cond(SDWord(0), "In", Array(SDWord(1), SDWord(2))); }, false},
    {"In compares traits", [] { return With(SDWord(2), "Version", QWord(1)); },
     [] { return Cond(SDWord(0), "In", Array(SDWord(2))); }, false},
    {"ValueIn ignores traits", [] { return With(SDWord(2), "Version", QWord(1)); },
     [] { return Cond(SDWord(0), "ValueIn", Array(SDWord(2))); }, true},
    {"In other kind in operand", [] { return SDWord(2); }, [] { return Cond(SDWord(0), "In", Array(DWord(2))); }, false},
    {"IncludedInArray found", [] { return Array(Str(u"a"), Str(u"b")); },
     [] { return Cond(Array(), "IncludedInArray", Str(u"b")); }, true},
    {"IncludedInArray missing", [] { return Array(Str(u"a")); },
     [] { return Cond(Array(), "IncludedInArray", Str(u"b")); }, false},
    {"IncludedInArray compares traits", [] { return Array(With(Str(u"b"), "x", Nil())); },
     [] { return Cond(Array(), "IncludedInArray", Str(u"b")); }, false},
    {"ValueIncludedInArray ignores traits", [] { return Array(With(Str(u"b"), "x", Nil())); },
     [] { return Cond(Array(), "ValueIncludedInArray", Str(u"b")); }, true},

    // Trait conditions.
    {"Is equal", [] { return With(Composite(), "Is", Str(u"Job")); }, [] { return Cond(Composite(), "Is", Str(u"Job")); }, true},
    {"Is other", [] { return With(Composite(), "Is", Str(u"Job")); }, [] { return Cond(Composite(), "Is", Str(u"Task")); }, false},
    {"Is among several", [] { return With(With(Composite(), "Is", Str(u"A")), "Is", Str(u"B")); },
     [] { return Cond(Composite(), "Is", Str(u"B")); }, true},
    {"PrimaryKey", [] { return With(DWord(1), "PrimaryKey", DWord(4)); }, [] { return Cond(DWord(0), "PrimaryKey", DWord(4)); }, true},
    {"PrimaryKey absent", [] { return With(DWord(1), "ForeignKey", DWord(4)); }, [] { return Cond(DWord(0), "PrimaryKey", DWord(4)); }, false},
    {"ForeignKey", [] { return With(DWord(1), "ForeignKey", DWord(4)); }, [] { return Cond(DWord(0), "ForeignKey", DWord(4)); }, true},
    {"Source any value", [] { return With(DWord(1), "Source", Str(u"x")); }, [] { return Cond(DWord(0), "Source", AnyMarker()); }, true},
    {"Source any value, none", [] { return DWord(1); }, [] { return Cond(DWord(0), "Source", AnyMarker()); }, false},
    {"Source value", [] { return With(DWord(1), "Source", Str(u"x")); }, [] { return Cond(DWord(0), "Source", Str(u"x")); }, true},
    {"Source other value", [] { return With(DWord(1), "Source", Str(u"x")); }, [] { return Cond(DWord(0), "Source", Str(u"y")); }, false},

    // Like: wildcards, case, characters, searchable arrays.
    {"Like prefix", [] { return Str(u"report_2024.txt"); }, [] { return Cond(Str(u""), "Like", Str(u"report%")); }, true},
    {"Like ignores case", [] { return Str(u"Report.TXT"); }, [] { return Cond(Str(u""), "Like", Str(u"%.txt")); }, true},
    {"Like ignores case beyond ASCII", [] { return Str(u"\u00C4RGER"); }, [] { return Cond(Str(u""), "Like", Str(u"\u00E4rger")); }, true},
    {"Like underscore one char", [] { return Str(u"cat"); }, [] { return Cond(Str(u""), "Like", Str(u"c_t")); }, true},
    {"Like underscore not empty", [] { return Str(u"ct"); }, [] { return Cond(Str(u""), "Like", Str(u"c_t")); }, false},
    {"Like underscore surrogate pair", [] { return Str(u"a\U0001F600b"); }, [] { return Cond(Str(u""), "Like", Str(u"a_b")); }, true},
    {"Like two underscores, one pair", [] { return Str(u"a\U0001F600b"); }, [] { return Cond(Str(u""), "Like", Str(u"a__b")); }, false},
    {"Like percent matches empty", [] { return Str(u""); }, [] { return Cond(Str(u""), "Like", Str(u"%")); }, true},
    {"Like whole text", [] { return Str(u"abc"); }, [] { return Cond(Str(u""), "Like", Str(u"abd")); }, false},
    {"Like backtracks", [] { return Str(u"aXbXc"); }, [] { return Cond(Str(u""), "Like", Str(u"%x%c")); }, true},
    {"Like no trailing garbage", [] { return Str(u"abcd"); }, [] { return Cond(Str(u""), "Like", Str(u"%bc")); }, false},
    {"Like searchable array", [] { return With(Array(DWord(1), Str(u"x"), Str(u"needle")), "Searchable", Nil()); },
     [] { return Cond(Array(), "Like", Str(u"%EED%")); }, true},
    {"Like array not searchable", [] { return Array(Str(u"needle")); }, [] { return Cond(Array(), "Like", Str(u"%eed%")); }, false},
    {"Like searchable, no element", [] { return With(Array(Str(u"hay")), "Searchable", Nil()); },
     [] { return Cond(Array(), "Like", Str(u"%eed%")); }, false},
    {"Like non-string source", [] { return DWord(5); }, [] { return Cond(DWord(0), "Like", Str(u"%")); }, false},

    // Not, Or.
    {"Not negates", [] { return SDWord(3); }, [] { return Cond(SDWord(0), "Not", Cond(SDWord(0), "Greater", SDWord(5))); }, true},
    {"Not of a match", [] { return SDWord(7); }, [] { return Cond(SDWord(0), "Not", Cond(SDWord(0), "Greater", SDWord(5))); }, false},
    {"Or empty matches", [] { return SDWord(7); }, [] { return Cond(SDWord(0), "Or", Array()); }, true},
    {"Or one alternative", [] { return SDWord(-1); },
     [] { return Cond(SDWord(0), "Or", Array(Cond(SDWord(0), "Greater", SDWord(5)), Cond(SDWord(0), "Less", SDWord(0)))); }, true},
    {"Or no alternative", [] { return SDWord(3); },
     [] { return Cond(SDWord(0), "Or", Array(Cond(SDWord(0), "Greater", SDWord(5)), Cond(SDWord(0), "Less", SDWord(0)))); }, false},

    // HasIntersection, DirectRelative.
    {"HasIntersection shared", [] { return Array(SDWord(1), SDWord(2)); },
     [] { return Cond(Array(), "HasIntersection", Array(SDWord(2), SDWord(3))); }, true},
    {"HasIntersection disjoint", [] { return Array(SDWord(1), SDWord(2)); },
     [] { return Cond(Array(), "HasIntersection", Array(SDWord(4))); }, false},
    {"HasIntersection empty operand", [] { return Array(SDWord(1)); }, [] { return Cond(Array(), "HasIntersection", Array()); }, false},
    {"HasIntersection non-array source", [] { return SDWord(1); }, [] { return Cond(SDWord(0), "HasIntersection", Array(SDWord(1))); }, false},
    {"DirectRelative all found", [] { return Composite(Prop("a", SDWord(1)), Prop("b", Str(u"xyz"))); },
     [] { return Cond(Composite(), "DirectRelative", Array(Cond(SDWord(0), "Greater", SDWord(0)), Cond(Str(u""), "Like", Str(u"x%")))); }, true},
    {"DirectRelative one missing", [] { return Composite(Prop("a", SDWord(1))); },
     [] { return Cond(Composite(), "DirectRelative", Array(Cond(SDWord(0), "Greater", SDWord(5)))); }, false},
    {"DirectRelative not grandchildren", [] { return Composite(Prop("a", Composite(Prop("b", SDWord(7))))); },
     [] { return Cond(Composite(), "DirectRelative", Array(Cond(SDWord(0), "EqualValue", SDWord(7)))); }, false},
    {"DirectRelative array elements", [] { return Array(DWord(1), DWord(8)); },
     [] { return Cond(Array(), "DirectRelative", Array(Cond(DWord(0), "Greater", DWord(7)))); }, true},
    {"DirectRelative empty operand", [] { return SDWord(1); }, [] { return Cond(SDWord(0), "DirectRelative", Array()); }, true},

    // Structure.
    {"composite: extra source properties", [] { return Composite(Prop("name", Str(u"backup-01")), Prop("size", QWord(4))); },
     [] { return Composite(Prop("name", Cond(Str(u""), "Like", Str(u"backup-%")))); }, true},
    {"composite: property differs", [] { return Composite(Prop("name", Str(u"restore"))); },
     [] { return Composite(Prop("name", Cond(Str(u""), "Like", Str(u"backup-%")))); }, false},
    {"composite: property missing", [] { return Composite(Prop("size", QWord(4))); },
     [] { return Composite(Prop("name", Nil())); }, false},
    {"composite: traits on composite pattern", [] { return With(Composite(Prop("a", DWord(1))), "Is", Str(u"T")); },
     [] { return Cond(Composite(Prop("a", DWord(1))), "Is", Str(u"T")); }, true},
    {"array: plain pattern needs equal value", [] { return Array(DWord(1), DWord(2), DWord(3)); },
     [] { return Array(DWord(1), DWord(2)); }, false},
    {"array: plain pattern equal", [] { return Array(DWord(1), DWord(2)); }, [] { return Array(DWord(1), DWord(2)); }, true},
    {"array: elements matched by index", [] { return Array(DWord(1), DWord(9)); },
     [] { return Cond(Array(Nil(), Cond(DWord(0), "Greater", DWord(5))), "AnyValue", Nil()); }, true},
    {"array: element fails", [] { return Array(DWord(1), DWord(2)); },
     [] { return Cond(Array(Nil(), Cond(DWord(0), "Greater", DWord(5))), "AnyValue", Nil()); }, false},
    {"array: source shorter than pattern", [] { return Array(DWord(1)); },
     [] { return Cond(Array(Nil(), Nil()), "AnyValue", Nil()); }, false},
};

// Parameterised fixture with no state of its own; each MatchCase row becomes one test instance.
class MatchTableTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTableTest, MatchesAsDocumented) {
  const MatchCase& c = GetParam();
  // The builders run here, so each instance works on trees of its own, and both stay alive through
  // the assertion and its failure message.
  UnitPtr source = c.source();
  UnitPtr pattern = c.pattern();
  // On a mismatch the message dumps both trees with their traits, which shows which condition or
  // property decided the result.
  EXPECT_EQ(Por::Match(*source, *pattern), c.expected)
      << "source:\n" << Por::Util::UnitToString(*source) << "pattern:\n"
      << Por::Util::UnitToString(*pattern);
}

// The rows also pin the empty-operand cases, which differ by condition. Or with an empty array
// matches. HasIntersection with one never does. DirectRelative with one matches any source.
INSTANTIATE_TEST_SUITE_P(Conditions, MatchTableTest, ::testing::ValuesIn(kMatchCases));

// --- Failures --------------------------------------------------------------

struct FailureCase {
  const char* name;
  Builder source;
  Builder pattern;
  // Expected error text, compared after converting the error's message to UTF-8.
  std::string message;
};

// Names the failing row in GoogleTest output, as for MatchCase.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Expected when a condition's operand has the wrong shape. Examples are a Like operand that is not
// a string, a Between operand that is not a composite holding From and To, or an array-taking
// condition given anything else.
const std::string kMismatch = "POR: Object internal structure mismatch.";
// Expected when a Between bound has a kind that cannot be compared with the source, such as a
// string or boolean bound for an SDWord source. Numeric bounds of other kinds are accepted, as the
// match table shows.
const std::string kRange = "POR: Failed to check range inclusion.";

// Every row must end in an error instead of a result. Unknown condition names are reported by
// name, even when they sit inside the pattern operand of Not, so nested patterns go through the
// same lookup.
const FailureCase kFailureCases[] = {
    {"unknown condition", [] { return SDWord(1); }, [] { return Cond(SDWord(0), "Bigger", SDWord(0)); },
     "POR: Name 'Bigger' of the trait is not registered for pattern."},
    {"Like operand not a string", [] { return Str(u"a"); }, [] { return Cond(Str(u""), "Like", SDWord(1)); }, kMismatch},
    {"Between operand not a composite", [] { return SDWord(1); }, [] { return Cond(SDWord(0), "Between", Array()); }, kMismatch},
    {"Between without To", [] { return SDWord(1); },
     [] { return Cond(SDWord(0), "Between", Composite(Prop("From", SDWord(0)))); }, kMismatch},
    {"Between string bound for a number", [] { return SDWord(1); },
     [] { return Cond(SDWord(0), "Between", Range(Str(u"a"), SDWord(5))); }, kRange},
    {"Between boolean bound for a number", [] { return SDWord(1); },
     [] { return Cond(SDWord(0), "Between", Range(SDWord(0), Bool(true))); }, kRange},
    {"In operand not an array", [] { return SDWord(1); }, [] { return Cond(SDWord(0), "In", SDWord(1)); }, kMismatch},
    {"ValueIn operand not an array", [] { return SDWord(1); }, [] { return Cond(SDWord(0), "ValueIn", SDWord(1)); }, kMismatch},
    {"Or operand not an array", [] { return SDWord(1); }, [] { return Cond(SDWord(0), "Or", SDWord(1)); }, kMismatch},
    {"HasIntersection operand not an array", [] { return Array(); }, [] { return Cond(Array(), "HasIntersection", Nil()); }, kMismatch},
    {"DirectRelative operand not an array", [] { return Composite(); },
     [] { return Cond(Composite(), "DirectRelative", Composite()); }, kMismatch},
    {"unknown condition inside Not", [] { return SDWord(1); },
     [] { return Cond(SDWord(0), "Not", Cond(SDWord(0), "Nope", Nil())); },
     "POR: Name 'Nope' of the trait is not registered for pattern."},
};

class MatchFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MatchFailureTest, FailsWithPatternError) {
  const FailureCase& c = GetParam();
  UnitPtr source = c.source();
  UnitPtr pattern = c.pattern();
  // Caught runs the call and hands back the error it raised. The boolean from Match is dropped
  // because each row is expected to throw.
  const Common::Error error = Caught([&] { Por::Match(*source, *pattern); });
  // All rows share this one code; only the message tells the cases apart.
  EXPECT_EQ(error.Code(), 0xFA000Eu);
  EXPECT_EQ(Utf8(error.Message()), c.message);
  // The recorded file is the matcher's module path, given without an extension.
  EXPECT_STREQ(error.File(), "common/por/unit_match");
}

INSTANTIATE_TEST_SUITE_P(Operands, MatchFailureTest, ::testing::ValuesIn(kFailureCases));

TEST(MatchTest, FirstFailingConditionEndsTheWalkBeforeLaterNames) {
  // Traits are walked in stored (name) order: "Greater" fails before the
  // unknown "Zzz" is looked up.
  UnitPtr pattern = Cond(Cond(SDWord(0), "Greater", SDWord(5)), "Zzz", Nil());
  // 1 > 5 fails on the first trait in name order, so Match returns false and Zzz is never looked
  // up.
  EXPECT_FALSE(Por::Match(*SDWord(1), *pattern));
  // With 9 the Greater trait holds, so the walk goes on to Zzz, and the failed lookup raises the
  // pattern error instead of returning.
  EXPECT_EQ(Caught([&] { Por::Match(*SDWord(9), *pattern); }).Code(), 0xFA000Eu);
}

TEST(MatchTest, RegistryHoldsTheTwentyConditions) {
  // The full set of condition names the registry must resolve.
  const char* const names[] = {"AnyValue", "EqualValue", "Greater", "GreaterEqual", "Less",
                               "LessEqual", "Between", "In", "IncludedInArray", "ValueIn",
                               "ValueIncludedInArray", "Is", "PrimaryKey", "ForeignKey", "Source",
                               "Like", "Not", "Or", "HasIntersection", "DirectRelative"};
  for (const char* name : names) {
    // GetPatternByName must return a non-null handler for each registered name.
    EXPECT_NE(Por::Detail::GetPatternByName(Por::Name(std::string(name))), nullptr) << name;
  }
  // Lookup is case-sensitive: lowercase like is not registered and raises an error.
  const Common::Error error =
      Caught([] { Por::Detail::GetPatternByName(Por::Name(std::string("like"))); });
  // The error is recorded as raised inside GetPatternByName itself.
  EXPECT_STREQ(error.Function(), "GetPatternByName");
}

// --- Deep patterns -----------------------------------------------------------

// `leaf` wrapped in `depth` levels of one-element arrays, every fifth level a
// composite with one property instead.
UnitPtr Nested(UnitPtr leaf, int depth) {
  UnitPtr unit = std::move(leaf);
  for (int level = 0; level < depth; ++level) {
    // Levels 4, 9, 14 and so on become composites under property p. Depth 7 gives four arrays, one
    // composite, then two more arrays outside it. Depth 5000 gives 1000 composites and 4000
    // arrays.
    unit = level % 5 == 4 ? Composite(Prop("p", std::move(unit))) : Array(std::move(unit));
  }
  return unit;
}

// Only the leaves are given. Both sides get the same wrapping, so the shapes always agree and the
// leaves alone decide.
struct DeepCase {
  const char* name;
  Builder sourceLeaf;
  Builder patternLeaf;
  bool expected;
};

void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.name; }

// The kind rule holds at the bottom as at the top: an SDWord 7 leaf does not match a DWord 7 leaf
// however deep it sits.
const DeepCase kDeepCases[] = {
    {"same values", [] { return SDWord(7); }, [] { return SDWord(7); }, true},
    {"innermost value differs", [] { return SDWord(7); }, [] { return SDWord(8); }, false},
    {"innermost condition holds", [] { return SDWord(7); },
     [] { return Cond(SDWord(7), "Less", SDWord(9)); }, true},
    // The enclosing arrays settle the values; the condition below them
    // still decides.
    {"innermost condition fails", [] { return SDWord(7); },
     [] { return Cond(SDWord(7), "Less", SDWord(5)); }, false},
    {"innermost kind differs", [] { return SDWord(7); }, [] { return DWord(7); }, false},
};

class DeepMatchTest : public testing::TestWithParam<DeepCase> {};

// Thousands of nested levels without traits: each level used to compare its
// whole subtree again, which took minutes at this depth.
TEST_P(DeepMatchTest, NestedArraysAndCompositesMatchAsShallowOnes) {
  const DeepCase& c = GetParam();
  // Depth 1 is a single array, 7 crosses one composite level, and 5000 checks that very deep trees
  // give the same results in reasonable time.
  for (const int depth : {1, 7, 5000}) {
    // Adds the current depth to any failure message from this iteration.
    SCOPED_TRACE(depth);
    EXPECT_EQ(Por::Match(*Nested(c.sourceLeaf(), depth), *Nested(c.patternLeaf(), depth)),
              c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Leaves, DeepMatchTest, testing::ValuesIn(kDeepCases));

// --- Finaliser -------------------------------------------------------------

UnitPtr Sample() {
  Por::Guid id;
  id.Data1 = 0x1234;
  // A sample with one unit of each shape the finaliser treats differently: a guid and a string as
  // leaf values, an array of QWords, a nil, and a nested composite.
  return Composite(Prop("id", GuidUnit(id)), Prop("name", Str(u"vm-01")),
                   Prop("disks", Array(QWord(10), QWord(20))), Prop("none", Nil()),
                   Prop("owner", Composite(Prop("level", SWord(-3)))));
}

TEST(MatchingPatternFinalizerTest, TagsValueUnitsAndMatchesItsSample) {
  UnitPtr pattern = Sample();
  // Rewrites the sample in place into a pattern. As checked below, each value leaf gets an
  // EqualValue trait holding its own value, while containers and nil get none.
  Por::FinalizeMatchingPattern(*pattern, Factory());

  const Por::View::Unit& name = Por::Util::GetPropertyUnit(*pattern, Por::Name("name"));
  // DescribeTraits lists each trait as name=printed value; here the trait holds the string vm-01
  // itself.
  EXPECT_EQ(DescribeTraits(name), "EqualValue=Root (Common::String) = vm-01;");
  // Containers and nil hold no value of their own.
  EXPECT_FALSE(Por::Util::HasAnyTrait(*pattern));
  EXPECT_FALSE(Por::Util::HasAnyTrait(Por::Util::GetPropertyUnit(*pattern, Por::Name("disks"))));
  EXPECT_FALSE(Por::Util::HasAnyTrait(Por::Util::GetPropertyUnit(*pattern, Por::Name("none"))));
  // The array carries no trait itself, but its elements do, and that is what makes the element
  // values count.
  EXPECT_TRUE(Por::Util::HasTraitAnywhere(Por::Util::GetPropertyUnit(*pattern, Por::Name("disks")),
                                          Por::Name("EqualValue")));

  // A fresh, untouched sample must match its own finalised pattern.
  EXPECT_TRUE(Por::Match(*Sample(), *pattern));

  UnitPtr changed = Sample();
  // After AddProperty gives disks as [10, 21], the second element differs from the 20 tagged in
  // the pattern, and the match must fail.
  Por::Util::AddProperty(*changed, Por::Name("disks"), Array(QWord(10), QWord(21)), Factory());
  EXPECT_FALSE(Por::Match(*changed, *pattern));

  UnitPtr deeper = Sample();
  // A difference two levels down, -4 against the recorded -3, also fails, so nested composites are
  // finalised all the way down.
  Por::Util::AddProperty(*deeper, Por::Name("owner"), Composite(Prop("level", SWord(-4))), Factory());
  EXPECT_FALSE(Por::Match(*deeper, *pattern));
}

TEST(LikeTest, LongInputsStayCheap) {
  // Backtracking over many "%" stays polynomial.
  const std::u16string text(2000, u'a');
  // The pattern is %a fifty times, then b. The text holds no b, so it can never match. A naive
  // backtracking search would still try an enormous number of ways to split 2000 letters among
  // fifty % wildcards.
  std::u16string pattern;
  for (int i = 0; i < 50; ++i) pattern += u"%a";
  pattern += u"b";
  // As the table rows show for Like, % matches any run including none, and _ matches exactly one
  // character, with a surrogate pair counting as one. Letters compare without case even beyond
  // ASCII, and the whole text must be covered.
  EXPECT_FALSE(Por::Detail::LikeMatches(text, pattern));
}

}  // namespace
