// Trait and property helpers over units and trees.

#include <gtest/gtest.h>

#include "por/unit_builders.h"

namespace {

using namespace PorTest;
using namespace Por::Util;

TEST(PorTraitHelpers, UniqueTraitByName) {
  UnitPtr one = With(With(Nil(), "IsPolymorph", Str(u"A")), "Other", Nil());
  // The value comes back as a reference into the unit, checked below by address.
  EXPECT_EQ(GetValue<std::u16string>(GetUniqueTraitByName(*one, "IsPolymorph")), u"A");
  // A reference into the unit, not a copy.
  const Por::View::Unit* stored = nullptr;
  auto first = Por::MakeItemProcessor<const Por::View::Trait>([&](const Por::View::Trait& t) {
    stored = &t.GetValue();
    // Returning true after the first trait; the address recorded here must equal the one
    // GetUniqueTraitByName returns.
    return true;
  });
  one->GetTraits().ForEachNamed("IsPolymorph", first);
  EXPECT_EQ(&GetUniqueTraitByName(*one, "IsPolymorph"), stored);

  UnitPtr two = With(With(Nil(), "IsPolymorph", Str(u"A")), "IsPolymorph", Str(u"B"));
  // Two IsPolymorph traits, A and B, so the name is not unique and the call throws.
  const Common::Error notUnique = Caught([&] { GetUniqueTraitByName(*two, "IsPolymorph"); });
  EXPECT_EQ(notUnique.Code(), 0xFA001Cu);
  EXPECT_EQ(notUnique.Message(), u"POR: Trait 'IsPolymorph' is not unique.");
  // This error is raised from a function named Process in the utils source, while the missing-name
  // error below comes from GetUniqueTraitByName itself.
  EXPECT_STREQ(notUnique.Function(), "Process");
  EXPECT_STREQ(notUnique.File(), "common/por/utils");

  // IsPoly is only a prefix of the stored name, so nothing matches.
  const Common::Error missing = Caught([&] { GetUniqueTraitByName(*one, "IsPoly"); });
  EXPECT_EQ(missing.Code(), 0xFA001Du);
  EXPECT_EQ(missing.Message(), u"POR: Trait 'IsPoly' cannot be found.");
  EXPECT_STREQ(missing.Function(), "GetUniqueTraitByName");
  // Besides the message, the missing name is kept as the error's 'string' value.
  EXPECT_STREQ(missing.GetString("string"), "IsPoly");
}

TEST(PorTraitHelpers, HasTraitAndValue) {
  UnitPtr bare = DWord(1);
  EXPECT_FALSE(HasAnyTrait(*bare));
  EXPECT_FALSE(HasTrait(*bare, "x"));
  UnitPtr unit = With(With(Nil(), "Version", QWord(3)), "VersionX", QWord(4));
  EXPECT_TRUE(HasAnyTrait(*unit));
  EXPECT_TRUE(HasTrait(*unit, "Version"));
  // HasTrait matches whole names only, so the prefix Versio is not found.
  EXPECT_FALSE(HasTrait(*unit, "Versio"));
  EXPECT_TRUE(HasTraitWithValue(*unit, "Version", *QWord(3)));
  EXPECT_FALSE(HasTraitWithValue(*unit, "Version", *QWord(4)));  // that one is VersionX
  EXPECT_FALSE(HasTraitWithValue(*unit, "Version", *DWord(3)));  // kind differs
  // AddNilTrait attaches a Nil-valued trait, which a fresh Nil() then matches by kind and value.
  AddNilTrait(*bare, "IsEmpty", Factory());
  EXPECT_TRUE(HasTraitWithValue(*bare, "IsEmpty", *Nil()));
}

// Version traits sit on the root (9), the array d (2), e inside the array (1) and f (3), four in
// all.
UnitPtr Tree() {
  // {a: {b: {c [Deep]}}, d: [ {e [Deep, Version=1]} ] [Version=2], f [Version=3]}
  return With(
      Composite(Prop("a", Composite(Prop("b", Composite(Prop("c", With(Nil(), "Deep", Nil())))))),
                Prop("d", With(Array(Composite(Prop("e", With(With(Nil(), "Deep", Nil()), "Version",
                                                              QWord(1))))),
                               "Version", QWord(2))),
                Prop("f", With(Str(u"x"), "Version", QWord(3)))),
      "Version", QWord(9));
}

TEST(PorTreeHelpers, HasTraitAnywhere) {
  UnitPtr tree = Tree();
  EXPECT_TRUE(HasTraitAnywhere(*tree, "Deep"));
  EXPECT_FALSE(HasTraitAnywhere(*tree, "Nowhere"));
  // The value-1 trait hangs off e, inside the array d, so the search descends into array elements.
  EXPECT_TRUE(HasTraitWithValueAnywhere(*tree, "Version", *QWord(1)));  // inside an array
  EXPECT_FALSE(HasTraitWithValueAnywhere(*tree, "Version", *QWord(7)));
  // Trait values are not entered.
  UnitPtr hidden = With(Nil(), "Outer", With(Nil(), "Inner", Nil()));
  // Inner sits on the value of trait Outer, not on the unit itself, so it is not found.
  EXPECT_FALSE(HasTraitAnywhere(*hidden, "Inner"));
}

TEST(PorTreeHelpers, RemoveTraitsEverywhere) {
  UnitPtr tree = Tree();
  // All four Version traits go, while the Deep traits stay.
  EXPECT_EQ(RemoveTraitsEverywhere(*tree, "Version"), 4u);
  EXPECT_FALSE(HasTraitAnywhere(*tree, "Version"));
  EXPECT_TRUE(HasTraitAnywhere(*tree, "Deep"));
  // A second pass finds nothing left, so it returns 0.
  EXPECT_EQ(RemoveTraitsEverywhere(*tree, "Version"), 0u);
}

TEST(PorPropertyHelpers, CountProperties) {
  // {a: {b, c}, d: [ {e} ]} -> a, b, c, d; the array is not entered.
  UnitPtr tree = Composite(Prop("a", Composite(Prop("b", Nil()), Prop("c", Nil()))),
                           Prop("d", Array(Composite(Prop("e", Nil())))));
  EXPECT_EQ(CountProperties(*tree), 4u);
  EXPECT_EQ(CountProperties(*DWord(1)), 0u);
  // A root that is an array counts 0, because array elements are not entered.
  EXPECT_EQ(CountProperties(*Array(Composite(Prop("x", Nil())))), 0u);
}

TEST(PorPropertyHelpers, AddDeleteAndValidity) {
  UnitPtr root = Composite();
  AddProperty(*root, "a", DWord(1), Factory());
  AddProperty(*root, "a", DWord(2), Factory());  // replaces
  UnitPtr source = With(Composite(Prop("inner", Str(u"s"))), "T", Nil());
  // The copy brings its inner property along, so the root counts a, b and inner: 3.
  AddPropertyCopy(*root, "b", *source, Factory());
  EXPECT_EQ(CountProperties(*root), 3u);
  EXPECT_EQ(GetValue<unsigned int>(GetPropertyUnit(*root, "a")), 2u);
  // The copied unit compares equal to the source yet is a separate object.
  EXPECT_EQ(CompareUnits(GetPropertyUnit(*root, "b"), *source), 0);
  EXPECT_NE(&GetPropertyUnit(*root, "b"), source.get());

  // Deleting a name that is not there does nothing.
  DeleteProperty(*root, "missing");
  DeleteProperty(*root, "a");
  EXPECT_EQ(FindPropertyUnit(*root, "a"), nullptr);

  const Common::Error notFound = Caught([&] { GetPropertyUnit(*root, "a"); });
  EXPECT_EQ(notFound.Code(), 0xFA000Du);
  EXPECT_EQ(notFound.Message(), u"POR: Property 'a' cannot be found.");
  // CheckPropertyValidity raises the not-found error, and it returns a non-null pointer unchanged,
  // as with &x.
  EXPECT_STREQ(notFound.Function(), "CheckPropertyValidity");
  int x = 0;
  EXPECT_EQ(CheckPropertyValidity(&x, "x"), &x);

  UnitPtr array = Array();
  // Adding a property to an array throws a mismatch with 'composite' as the expected kind.
  const Common::Error mismatch = Caught([&] { AddProperty(*array, "a", DWord(1), Factory()); });
  EXPECT_EQ(mismatch.Code(), 0xFA000Au);
  EXPECT_EQ(mismatch.Message(),
            u"POR: There is a mismatch in object internal structure. Expected object type is "
            u"'composite', actual object type is 'array'.");
  EXPECT_EQ(Caught([&] { AddProperty(*root, "n", nullptr, Factory()); }).Code(), 0xFA000Bu);
  EXPECT_EQ(Caught([&] { AddTrait(*root, "n", nullptr, Factory()); }).Code(), 0xFA000Bu);
  // The null calls added nothing: b and inner remain, and the root still has no traits.
  EXPECT_EQ(CountProperties(*root), 2u);
  EXPECT_FALSE(HasAnyTrait(*root));
}

}  // namespace
