// The unit order of CompareUnits.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "por/unit_builders.h"

namespace {

using namespace PorTest;
using Por::Util::CompareUnits;

// Sets only the fields the guid cases vary: the three numeric parts and the first and last byte of
// Data4.
Por::Guid MakeGuid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::uint8_t first,
                   std::uint8_t last) {
  Por::Guid guid;
  guid.Data1 = d1;
  guid.Data2 = d2;
  guid.Data3 = d3;
  guid.Data4[0] = first;
  guid.Data4[7] = last;
  return guid;
}

// One ordering case. The sides are built by functions, so every call of a case gets fresh units.
// expected is always -1, 0 or 1.
struct OrderCase {
  const char* what;
  std::function<UnitPtr()> left;
  std::function<UnitPtr()> right;
  int expected;  // CompareUnits(left, right)
};

/// Another implementation of a unit and its traits: it shows `inner`
/// through the interfaces only, so comparisons cannot read it directly.
class Foreign final : public Por::View::Unit {
 public:
  // Forwards Accept and the traits walk to inner and holds only references to it. inner must
  // outlive it, which the temporaries in Orders guarantee.
  explicit Foreign(const Por::View::Unit& inner) : inner_(inner), traits_(inner.GetTraits()) {}
  void Accept(Por::View::UnitReader& reader) const override { inner_.Accept(reader); }
  const Por::View::Traits& GetTraits() const override { return traits_; }

 private:
  // Wraps the inner traits, so a comparison can reach them only through ForEach and ForEachNamed.
  class Traits final : public Por::View::Traits {
   public:
    explicit Traits(const Por::View::Traits& inner) : inner_(inner) {}
    void ForEach(Por::ItemProcessor<const Por::View::Trait>& processor) const override {
      inner_.ForEach(processor);
    }
    void ForEachNamed(const Por::Name& name,
                      Por::ItemProcessor<const Por::View::Trait>& processor) const override {
      inner_.ForEachNamed(name, processor);
    }

   private:
    const Por::View::Traits& inner_;
  };

  const Por::View::Unit& inner_;
  Traits traits_;
};

class CompareUnitsTest : public ::testing::TestWithParam<OrderCase> {};

// Checks the order itself, then the reversed comparison, then the same order with the unit on
// either side seen through Foreign.
TEST_P(CompareUnitsTest, Orders) {
  const OrderCase& c = GetParam();
  UnitPtr left = c.left();
  UnitPtr right = c.right();
  EXPECT_EQ(CompareUnits(*left, *right), c.expected) << c.what;
  // Antisymmetric wherever no NaN is involved.
  if (std::string(c.what).find("NaN") == std::string::npos) {
    EXPECT_EQ(CompareUnits(*right, *left), -c.expected) << c.what;
  }
  // The same order when one side is another implementation.
  EXPECT_EQ(CompareUnits(Foreign(*left), *right), c.expected) << c.what << ", other on the left";
  // Like the reversed check, Foreign on the right is skipped for every NaN case.
  if (std::string(c.what).find("NaN") == std::string::npos) {
    EXPECT_EQ(CompareUnits(*left, Foreign(*right)), c.expected) << c.what << ", other on the right";
  }
}

// In the cases below, a NaN compares as greater than 1.0, and as greater than another NaN, from
// either side.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// One location shared by all error cases, so they differ only in code, message and cause. Errors
// order by code, then message, then cause: one with a cause comes after one without, and a success
// error comes first.
const Common::ErrorLocation kSite{100, "src/x", "F", 1};

INSTANTIATE_TEST_SUITE_P(
    Kinds, CompareUnitsTest,
    ::testing::Values(
        OrderCase{"dword before sdword whatever the values", [] { return DWord(999); },
                  [] { return SDWord(-5); }, -1},
        OrderCase{"nil before boolean", [] { return Nil(); }, [] { return Bool(false); }, -1},
        OrderCase{"array before composite", [] { return Array(DWord(9)); }, [] { return Composite(); }, -1},
        OrderCase{"sdword numeric", [] { return SDWord(-3); }, [] { return SDWord(2); }, -1},
        OrderCase{"qword numeric, high bit", [] { return QWord(1ull << 63); }, [] { return QWord(1); }, 1},
        OrderCase{"sbyte numeric", [] { return SByte(-128); }, [] { return SByte(127); }, -1},
        OrderCase{"boolean", [] { return Bool(true); }, [] { return Bool(false); }, 1},
        OrderCase{"double less", [] { return Double(-0.5); }, [] { return Double(0.25); }, -1},
        OrderCase{"double zero signs equal", [] { return Double(-0.0); }, [] { return Double(0.0); }, 0},
        OrderCase{"NaN left", [] { return Double(kNaN); }, [] { return Double(1.0); }, 1},
        OrderCase{"NaN right", [] { return Double(1.0); }, [] { return Double(kNaN); }, 1},
        OrderCase{"NaN both", [] { return Double(kNaN); }, [] { return Double(kNaN); }, 1},
        OrderCase{"string prefix first", [] { return Str(u"ab"); }, [] { return Str(u"abc"); }, -1},
        OrderCase{"string units unsigned", [] { return Str(u"\uffff"); }, [] { return Str(u"a"); }, 1},
        OrderCase{"string equal", [] { return Str(u"x"); }, [] { return Str(u"x"); }, 0},
        OrderCase{"blob bytes unsigned", [] { return BlobUnit({0x80}); }, [] { return BlobUnit({0x7f, 0}); }, 1},
        OrderCase{"blob prefix first", [] { return BlobUnit({1, 2}); }, [] { return BlobUnit({1, 2, 0}); }, -1},
        OrderCase{"empty blobs equal", [] { return BlobUnit({}); }, [] { return BlobUnit({}); }, 0},
        OrderCase{"guid Data1 numeric, not bytes",
                  [] { return GuidUnit(MakeGuid(0x00000100, 0, 0, 0, 0)); },
                  [] { return GuidUnit(MakeGuid(0x000000FF, 9, 9, 9, 9)); }, 1},
        OrderCase{"guid Data2 before Data3", [] { return GuidUnit(MakeGuid(1, 2, 0, 0, 0)); },
                  [] { return GuidUnit(MakeGuid(1, 1, 9, 0, 0)); }, 1},
        OrderCase{"guid Data4 big-endian", [] { return GuidUnit(MakeGuid(1, 1, 1, 0x01, 0x00)); },
                  [] { return GuidUnit(MakeGuid(1, 1, 1, 0x00, 0xFF)); }, 1},
        OrderCase{"error code first", [] { return ErrorUnit(Common::Error(2, u"a", kSite)); },
                  [] { return ErrorUnit(Common::Error(3, u"a", kSite)); }, -1},
        OrderCase{"error message", [] { return ErrorUnit(Common::Error(2, u"b", kSite)); },
                  [] { return ErrorUnit(Common::Error(2, u"a", kSite)); }, 1},
        OrderCase{"error with a cause after one without",
                  [] { return ErrorUnit(Common::Error(2, u"a", kSite, Common::Error(1, kSite))); },
                  [] { return ErrorUnit(Common::Error(2, u"a", kSite)); }, 1},
        OrderCase{"error equal chains",
                  [] { return ErrorUnit(Common::Error(2, u"a", kSite, Common::Error(1, kSite))); },
                  [] { return ErrorUnit(Common::Error(2, u"a", kSite, Common::Error(1, kSite))); }, 0},
        OrderCase{"success error first", [] { return ErrorUnit(Common::Error()); },
                  [] { return ErrorUnit(Common::Error(1, kSite)); }, -1},
        OrderCase{"array first difference decides", [] { return Array(DWord(1), DWord(9)); },
                  [] { return Array(DWord(2)); }, -1},
        OrderCase{"array prefix first", [] { return Array(DWord(1)); },
                  [] { return Array(DWord(1), Nil()); }, -1},
        OrderCase{"array nested element", [] { return Array(Array(Str(u"b"))); },
                  [] { return Array(Array(Str(u"a"))); }, 1},
        OrderCase{"composite names before values",
                  [] { return Composite(Prop("a", DWord(9))); },
                  [] { return Composite(Prop("b", DWord(1))); }, -1},
        OrderCase{"composite values", [] { return Composite(Prop("a", DWord(1)), Prop("b", DWord(5))); },
                  [] { return Composite(Prop("a", DWord(1)), Prop("b", DWord(4))); }, 1},
        OrderCase{"composite prefix first", [] { return Composite(Prop("a", Nil())); },
                  [] { return Composite(Prop("a", Nil()), Prop("b", Nil())); }, -1},
        OrderCase{"nested trait decides", [] { return Composite(Prop("a", With(Nil(), "t", DWord(1)))); },
                  [] { return Composite(Prop("a", Nil())); }, 1},
        OrderCase{"traits: fewer first", [] { return Nil(); }, [] { return With(Nil(), "t", Nil()); }, -1},
        OrderCase{"traits: names byte-wise", [] { return With(Nil(), "B", Nil()); },
                  [] { return With(Nil(), "a", Nil()); }, -1},
        OrderCase{"traits: values", [] { return With(Nil(), "t", SDWord(3)); },
                  [] { return With(Nil(), "t", SDWord(-3)); }, 1},
        OrderCase{"values before traits", [] { return With(DWord(1), "z", Nil()); },
                  [] { return DWord(2); }, -1},
        OrderCase{"composites by property unit",
                  [] { return Composite(Prop("a", Str(u"x")), Prop("b", Array(Str(u"y")))); },
                  [] { return Composite(Prop("a", Str(u"x")), Prop("b", Array(Str(u"z")))); }, -1},
        OrderCase{"equal composites", [] { return Composite(Prop("a", With(Str(u"x"), "t", Nil()))); },
                  [] { return Composite(Prop("a", With(Str(u"x"), "t", Nil()))); }, 0},
        OrderCase{"longer array after", [] { return Array(DWord(1), DWord(2)); },
                  [] { return Array(DWord(1)); }, 1},
        OrderCase{"equal with traits", [] { return With(With(Str(u"v"), "b", Nil()), "a", DWord(1)); },
                  [] { return With(With(Str(u"v"), "a", DWord(1)), "b", Nil()); }, 0}));

// Identity decides before values. The same NaN unit against itself gives 0, while a separate NaN
// unit gives 1.
TEST(CompareUnitsSame, SameObjectIsEqualEvenForNaN) {
  UnitPtr nan = Double(kNaN);
  EXPECT_EQ(CompareUnits(*nan, *nan), 0);
  UnitPtr other = Double(kNaN);
  EXPECT_EQ(CompareUnits(*nan, *other), 1);
}

// Only the traits of the two top units are ignored. a's trait x is skipped, but trait t on the
// nested property still counts, so a against c differs.
TEST(CompareValues, IgnoresTheUnitsOwnTraitsOnly) {
  UnitPtr a = With(Composite(Prop("p", With(Nil(), "t", Nil()))), "x", Nil());
  UnitPtr b = Composite(Prop("p", With(Nil(), "t", Nil())));
  UnitPtr c = Composite(Prop("p", Nil()));
  EXPECT_EQ(Por::Util::CompareValues(*a, *b), 0);
  EXPECT_NE(Por::Util::CompareUnits(*a, *b), 0);
  EXPECT_NE(Por::Util::CompareValues(*a, *c), 0);
}

}  // namespace
