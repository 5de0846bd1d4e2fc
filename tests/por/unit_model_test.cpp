// Units, names, properties, traits, arrays and visitors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "por/unit_builders.h"

namespace {

using namespace PorTest;
using Por::Name;
using Por::Util::GetValueTypeIndex;
using Por::Util::GetValueTypeName;

// --- Names -----------------------------------------------------------------

TEST(PorName, LiteralHashCoversTheTerminatingNul) {
  // h = h ^ ((h << 6) + (h >> 2) + 0x9e3779b9 + b) over "IsEmpty\0" (8 bytes).
  std::uint64_t expected = 0;
  const char bytes[] = "IsEmpty";
  static_assert(sizeof bytes == 8, "");
  // The range loop covers all 8 elements, the trailing NUL included, so hashing only the first 7
  // bytes with HashLiteral has to give a different value.
  for (unsigned char b : bytes) expected ^= (expected << 6) + (expected >> 2) + 0x9e3779b9ull + b;
  // The literal constructor carries this precomputed hash, unlike the std::string constructor in
  // the next test.
  EXPECT_EQ(Name("IsEmpty").Hash(), expected);
  EXPECT_NE(Por::HashLiteral(bytes, 7), expected);  // the NUL changes the hash
  static constexpr Por::LiteralName kIsEmpty("IsEmpty");
  // LiteralName is constexpr, so its hash is fixed at compile time, and a Name built from it keeps
  // that value.
  static_assert(kIsEmpty.hash != 0, "computed at compile time");
  EXPECT_EQ(Name(kIsEmpty).Hash(), expected);
}

TEST(PorName, RunTimeNameHasHashZeroAndComparesEqualToTheLiteral) {
  const Name literal("IsEmpty");
  const Name runtime(std::string("IsEmpty"));
  // A name built from std::string carries hash 0, yet it still compares equal and unordered with
  // the literal, so comparison cannot rest on the hash alone.
  EXPECT_EQ(runtime.Hash(), 0u);
  EXPECT_EQ(literal, runtime);
  EXPECT_FALSE(literal < runtime || runtime < literal);
}

TEST(PorName, CopiesKeepLiteralsByReferenceAndOwnedTextByValue) {
  static const char kText[] = "Version";
  const Name literal(kText);
  Name copy = literal;
  // This compares pointers rather than text: a copy of a literal-backed Name points at the same
  // static array.
  EXPECT_EQ(copy.c_str(), kText);  // no copy of a literal
  EXPECT_EQ(copy.Hash(), literal.Hash());

  // The text is longer than usual small-string buffers, so it is held on the heap; copying and
  // moving before reset shows both results outlive the source.
  auto owned = std::make_unique<Name>(std::string("a rather long run-time name, past SSO"));
  Name ownedCopy = *owned;
  Name moved = std::move(*owned);
  owned.reset();
  EXPECT_STREQ(ownedCopy.c_str(), "a rather long run-time name, past SSO");
  EXPECT_STREQ(moved.c_str(), "a rather long run-time name, past SSO");
  Name shortOwned(std::string("ab"));
  // Two characters fit a small-string buffer, so the move has to carry the bytes with the object
  // rather than steal a heap pointer.
  Name shortMoved(std::move(shortOwned));  // small-string buffer moves with the object
  EXPECT_STREQ(shortMoved.c_str(), "ab");
  Name assigned;
  assigned = shortMoved;
  EXPECT_STREQ(assigned.c_str(), "ab");
  // An owned name assigned from another owned name gets its own buffer, unlike the literal copy
  // above.
  EXPECT_NE(assigned.c_str(), shortMoved.c_str());
}

TEST(PorName, OrderIsStrcmpOrder) {
  // Byte order, not hash order: "B" (0x42) < "a" (0x61), "a" < "aa", UTF-8 bytes unsigned.
  EXPECT_LT(Name("B"), Name("a"));
  EXPECT_LT(Name("a"), Name("aa"));
  // 0xC3 sorts after 'z' (0x7A) only when bytes are unsigned; read as signed char it would be
  // negative and sort first.
  EXPECT_LT(Name(std::string("z")), Name(std::string("\xc3\xa4")));
}

// --- Kinds -------------------------------------------------------------------

TEST(PorKinds, FactoryKindsHaveTheirIndexAndTypeName) {
  struct Case {
    UnitPtr unit;
    std::uint32_t index;
    const char16_t* name;
  };
  // One case for each of the 17 factory kinds, in index order 0 to 16, with the type name
  // GetValueTypeName gives for that index.
  Case cases[] = {
      {Nil(), 0, u"nil"},          {Bool(true), 1, u"boolean"},  {Byte(1), 2, u"byte"},
      {SByte(-1), 3, u"sbyte"},    {Word(1), 4, u"word"},        {SWord(-1), 5, u"sword"},
      {DWord(1), 6, u"dword"},     {SDWord(-1), 7, u"sdword"},   {QWord(1), 8, u"qword"},
      {SQWord(-1), 9, u"sqword"},  {Double(0.5), 10, u"double"}, {BlobUnit({1}), 11, u"blob"},
      {GuidUnit({}), 12, u"guid"}, {Str(u"s"), 13, u"string"},   {ErrorUnit({}), 14, u"error"},
      {Array(), 15, u"array"},     {Composite(), 16, u"composite"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetValueTypeIndex(*c.unit), c.index);
    EXPECT_EQ(GetValueTypeName(c.index), c.name);
    // A freshly created unit of any kind starts with no traits.
    EXPECT_FALSE(Por::Util::HasAnyTrait(*c.unit));
  }
  // Indexes past the known kinds are printed as decimal text, checked here up to the largest
  // unsigned 64-bit value.
  EXPECT_EQ(GetValueTypeName(17), u"17");
  EXPECT_EQ(GetValueTypeName(18446744073709551615ull), u"18446744073709551615");
}

TEST(PorKinds, ValuesReadBackAndChangeInPlace) {
  UnitPtr unit = SQWord(-5);
  EXPECT_EQ(Por::Util::GetValue<long long>(*unit), -5);
  struct Setter : Por::Modification::NullVisitor {
    using Por::Modification::NullVisitor::Visit;
    // Only the long long overload is overridden, so Accept through the Modification interfaces
    // changes the sqword in place and other kinds are ignored.
    void Visit(Por::Modification::ScalarValue<long long>& v) override { v.SetValue(42); }
  } setter;
  static_cast<Por::Modification::Unit&>(*unit).Accept(static_cast<Por::Modification::UnitWriter&>(setter));
  EXPECT_EQ(Por::Util::GetValue<long long>(*unit), 42);
  // int stands for sdword, which does not match the stored sqword, so the fallback -1 is returned
  // instead of a throw.
  EXPECT_EQ(Por::Util::GetValueOr<int>(*unit, -1), -1);  // fail-safe on another kind
}

TEST(PorKinds, ReaderOfAnotherKindThrowsTheMismatchNamingBothTypes) {
  UnitPtr unit = DWord(7);
  // Reading as int expects 'sdword' while the unit holds a dword; the message names the expected
  // kind first and the actual kind second.
  const Common::Error error = Caught([&] { Por::Util::GetValue<int>(*unit); });
  EXPECT_EQ(error.Code(), 0xFA000Au);
  EXPECT_EQ(error.Message(),
            u"POR: There is a mismatch in object internal structure. Expected object type is "
            u"'sdword', actual object type is 'dword'.");

  // Indexes 8 and 13 are turned into 'qword' and 'string', the same names the kind table above
  // checks.
  const Common::Error property = Por::Util::Detail::MakePropertyTypeMismatchError("Size", 8, 13);
  EXPECT_EQ(property.Code(), 0xFA000Au);
  EXPECT_EQ(property.Message(),
            u"POR: There is a mismatch in object property 'Size'. Expected property type is "
            u"'qword', actual property type is 'string'.");
}

TEST(PorKinds, ErrorUnitStoresAnIndependentCopyOfTheChain) {
  const Common::Error inner(0x1234, u"inner", Common::ErrorLocation{7, "src/a", "Inner", 3});
  const Common::Error outer(0xFA0001, u"outer", Common::ErrorLocation{9, "src/b", "Outer", 5}, inner);
  UnitPtr unit = ErrorUnit(outer);
  const Common::Error copy = Por::Util::GetValue<Common::Error>(*unit);
  // A different frame shows the unit stores its own copy; the location fields and the cause's code
  // and message survive that copy.
  EXPECT_NE(copy.Frame(), outer.Frame());  // not a shared frame
  EXPECT_EQ(copy.Code(), 0xFA0001u);
  EXPECT_EQ(copy.Message(), u"outer");
  EXPECT_EQ(copy.LineTag(), 9u);
  EXPECT_STREQ(copy.Function(), "Outer");
  EXPECT_EQ(copy.Line(), 5u);
  EXPECT_EQ(copy.Cause().Code(), 0x1234u);
  EXPECT_EQ(copy.Cause().Message(), u"inner");
}

// --- Properties ------------------------------------------------------------

/// A property that reports its destruction.
class TrackedProperty final : public Por::Construction::Property {
 public:
  // The flag is held by reference, so the caller's bool must outlive the property; the destructor
  // sets it to true.
  TrackedProperty(const char* name, UnitPtr unit, bool& destroyed)
      : name_(name), unit_(std::move(unit)), destroyed_(destroyed) {}
  ~TrackedProperty() override { destroyed_ = true; }
  const Name& GetName() const override { return name_; }
  const Por::View::Unit& GetUnit() const override { return *unit_; }
  Por::Construction::Unit& GetUnit() override { return *unit_; }

 private:
  Name name_;
  UnitPtr unit_;
  bool& destroyed_;
};

TEST(PorComposite, AddingAnExistingNameReplacesAndDestroysTheOldProperty) {
  UnitPtr root = Composite(Prop("b", DWord(1)), Prop("c", DWord(3)));
  Por::Construction::CompositeValue& composite = CompositeOf(*root);
  bool destroyed = false;
  // The tracked property 'a' is added after b and c, giving three properties.
  composite.Add(std::make_unique<TrackedProperty>("a", DWord(2), destroyed));
  EXPECT_EQ(Por::Util::CountProperties(*root), 3u);
  // A second 'a' replaces the tracked one: its destructor runs and the count stays at 3.
  composite.Add(Factory().CreateProperty("a", Str(u"new")));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(Por::Util::CountProperties(*root), 3u);
  EXPECT_EQ(Por::Util::GetValue<std::u16string>(Por::Util::GetPropertyUnit(*root, "a")), u"new");

  std::vector<std::string> order;
  auto names = Por::MakeItemProcessor<const Por::View::Property>([&](const Por::View::Property& p) {
    order.push_back(p.GetName().c_str());
    return false;
  });
  static_cast<const Por::View::CompositeValue&>(composite).ForEach(names);
  // ForEach yields a, b, c although a was added last, so properties come back ordered by name
  // rather than by insertion.
  EXPECT_THAT(order, ::testing::ElementsAre("a", "b", "c"));
}

TEST(PorComposite, FindRemoveAndNullProperty) {
  UnitPtr root = Composite(Prop("x", Nil()), Prop("y", Nil()));
  Por::Construction::CompositeValue& composite = CompositeOf(*root);
  int calls = 0;
  auto count = Por::MakeItemProcessor<const Por::View::Property>([&](const Por::View::Property&) {
    ++calls;
    return false;
  });
  const auto& view = static_cast<const Por::View::CompositeValue&>(composite);
  // Find calls the processor only on a match, so one hit and one miss leave calls at 1.
  EXPECT_TRUE(view.Find("y", count));
  EXPECT_FALSE(view.Find("z", count));
  EXPECT_EQ(calls, 1);
  composite.Remove("z");  // missing: nothing happens
  composite.Remove("x");
  EXPECT_FALSE(view.Find("x", count));
  EXPECT_EQ(Por::Util::CountProperties(*root), 1u);

  // Each null rejection leaves the composite untouched, as the final count of 1 shows.
  const Common::Error null = Caught([&] { composite.Add(nullptr); });
  EXPECT_EQ(null.Code(), 0xFA000Bu);
  EXPECT_EQ(null.Message(), u"POR: Null units are forbidden.");
  EXPECT_EQ(Caught([&] { Factory().CreateProperty("p", nullptr); }).Code(), 0xFA000Bu);
  EXPECT_EQ(Caught([&] { Factory().CreateTrait("t", nullptr); }).Code(), 0xFA000Bu);
  EXPECT_EQ(Por::Util::CountProperties(*root), 1u);
}

TEST(PorComposite, IteratorSharesItsStateAndSeesLaterChanges) {
  UnitPtr root = Composite(Prop("a", Nil()), Prop("c", Nil()));
  Por::Construction::CompositeValue& composite = CompositeOf(*root);
  Por::Construction::PropertyIterator it = composite.CreateIterator();
  // Copying a PropertyIterator shares its position rather than cloning it.
  Por::Construction::PropertyIterator twin = it;
  EXPECT_STREQ(it.Current().GetName().c_str(), "a");
  twin.Advance();  // shared state: both move
  EXPECT_STREQ(it.Current().GetName().c_str(), "c");
  // 'd' sorts after 'c', so an iterator standing on 'c' reaches the new property on its next
  // Advance.
  composite.Add(Factory().CreateProperty("d", Nil()));
  it.Advance();
  ASSERT_TRUE(it.IsValid());
  EXPECT_STREQ(it.Current().GetName().c_str(), "d");
  it.Advance();
  it.Advance();  // stays at the end
  EXPECT_FALSE(it.IsValid());
  // Current on an iterator past the end throws instead of returning a property.
  const Common::Error error = Caught([&] { it.Current(); });
  EXPECT_EQ(error.Code(), 0xFA0001u);
  EXPECT_EQ(error.Message(), u"Invalid iterator access attempt");
}

// --- Traits ----------------------------------------------------------------

TEST(PorTraits, IdenticalTraitsAreKeptOnceOthersOrderedByNameThenValue) {
  UnitPtr unit = Nil();
  struct Step {
    const char* name;
    int value;
  };
  // b=2 and a=9 each repeat; the expected text keeps one of each, orders by name, and within b
  // orders the values 2, 1, 3 as 1, 2, 3.
  const Step steps[] = {{"b", 2}, {"a", 9}, {"b", 1}, {"b", 2}, {"a", 9}, {"b", 3}};
  for (const Step& s : steps) Por::Util::AddTrait(*unit, Name(std::string(s.name)), SDWord(s.value), Factory());
  EXPECT_EQ(DescribeTraits(*unit), "a=Root (i) = 9;b=Root (i) = 1;b=Root (i) = 2;b=Root (i) = 3;");

  // Same name, same value, different kind: kinds differ, so both stay.
  Por::Util::AddTrait(*unit, "a", DWord(9), Factory());
  // The dword 9, printed with kind letter j, is listed before the sdword 9 (i) under the same name
  // a.
  EXPECT_EQ(DescribeTraits(*unit), "a=Root (j) = 9;a=Root (i) = 9;b=Root (i) = 1;b=Root (i) = 2;b=Root (i) = 3;");
}

TEST(PorTraits, ForEachNamedSeesOnlyThatNameInValueOrder) {
  // B is added first, then A, then Isx, whose name only begins with Is.
  UnitPtr unit = With(With(With(Nil(), "Is", Str(u"B")), "Is", Str(u"A")), "Isx", Str(u"C"));
  std::vector<std::u16string> seen;
  auto collect = Por::MakeItemProcessor<const Por::View::Trait>([&](const Por::View::Trait& t) {
    seen.push_back(Por::Util::GetValue<std::u16string>(t.GetValue()));
    return false;
  });
  // Only the whole name Is matches, and A comes before B: value order, not insertion order.
  unit->GetTraits().ForEachNamed("Is", collect);
  EXPECT_THAT(seen, ::testing::ElementsAre(u"A", u"B"));
}

TEST(PorTraits, RemoveReturnsTheNumberRemoved) {
  UnitPtr unit = With(With(With(Nil(), "v", DWord(1)), "v", DWord(2)), "w", DWord(1));
  EXPECT_EQ(unit->GetTraits().Remove("none"), 0u);
  // Both v traits go in one call, while w keeps its value 1 although a removed v also held 1.
  EXPECT_EQ(unit->GetTraits().Remove("v"), 2u);
  EXPECT_EQ(DescribeTraits(*unit), "w=Root (j) = 1;");
  UnitPtr bare = Nil();
  EXPECT_EQ(bare->GetTraits().Remove("v"), 0u);  // never had traits
  // Adding a null trait throws and leaves the unit still without traits.
  const Common::Error error = Caught([&] { bare->GetTraits().Add(nullptr); });
  EXPECT_EQ(error.Code(), 0xFA000Bu);
  EXPECT_FALSE(Por::Util::HasAnyTrait(*bare));
}

// --- Arrays ----------------------------------------------------------------

TEST(PorArray, IndexesAreChecked) {
  // Two elements, so valid indexes are 0 and 1 and insert positions run 0 to 2.
  UnitPtr unit = Array(DWord(0), DWord(1));
  Por::Construction::ArrayValue& array = ArrayOf(*unit);
  struct Case {
    const char* what;
    std::function<void()> action;
    bool fails;
  };
  auto ignore = Por::MakeItemProcessor<const Por::View::Unit>([](const Por::View::Unit&) { return false; });
  const Por::View::ArrayValue& view = array;
  // The cases run in order on one array: failing calls leave it at size 2, Insert(2) makes it 3,
  // and InsertCopy(3) is then a valid append making it 4.
  const Case cases[] = {
      {"VisitAt(size - 1)", [&] { view.VisitAt(1, ignore); }, false},
      {"VisitAt(size)", [&] { view.VisitAt(2, ignore); }, true},
      {"RemoveAt(size)", [&] { array.RemoveAt(2); }, true},
      {"Insert(size + 1)", [&] { array.Insert(3, DWord(9)); }, true},
      {"InsertCopy(size + 1)", [&] { array.InsertCopy(3, *DWord(9)); }, true},
      {"Insert(size) appends", [&] { array.Insert(2, DWord(2)); }, false},
      {"InsertCopy(size) appends", [&] { array.InsertCopy(3, *DWord(3)); }, false},
      {"VisitAt(huge)", [&] { view.VisitAt(~0ull, ignore); }, true},
  };
  for (const Case& c : cases) {
    const Common::Error error = Caught(c.action);
    if (c.fails) {
      EXPECT_EQ(error.Code(), 0xFA000Fu) << c.what;
      EXPECT_EQ(error.Message(), u"POR: Out of range.") << c.what;
    } else {
      EXPECT_FALSE(error) << c.what;
    }
  }
  // The dump holds 0 to 3 with nothing from the failing calls.
  EXPECT_EQ(Por::Util::UnitToString(*unit),
            "Root (Array)\n  0 (j) = 0\n  1 (j) = 1\n  2 (j) = 2\n  3 (j) = 3\n");
}

TEST(PorArray, EndsCopiesAndEmptyPops) {
  UnitPtr unit = Array();
  Por::Construction::ArrayValue& array = ArrayOf(*unit);
  // Pops on an empty array do nothing, and VisitFront on it never calls the processor.
  array.PopBack();  // empty: nothing happens
  array.PopFront();
  int visits = 0;
  auto count = Por::MakeItemProcessor<const Por::View::Unit>([&](const Por::View::Unit&) {
    ++visits;
    return false;
  });
  static_cast<const Por::View::ArrayValue&>(array).VisitFront(count);
  EXPECT_EQ(visits, 0);

  UnitPtr source = Composite(Prop("k", DWord(1)));
  // Order after these four calls: [comp] then [first, comp] then [first, comp, 3] then [0, first,
  // comp, 3], matching the dump.
  array.PushBackCopy(*source);
  array.PushFrontCopy(*Str(u"first"));
  array.PushBack(DWord(3));
  array.PushFront(DWord(0));
  EXPECT_EQ(Por::Util::UnitToString(*unit),
            "Root (Array)\n  0 (j) = 0\n  1 (Common::String) = first\n  2 (Composite)\n"
            "    k (j) = 1\n  3 (j) = 3\n");
  Por::Util::DeleteProperty(*source, "k");  // the copy is independent
  EXPECT_EQ(Por::Util::CountProperties(*unit), 0u);  // arrays are not entered
  // PopFront drops 0, PopBack drops 3 and RemoveAt(0) drops "first", leaving only the composite
  // copy.
  array.PopFront();
  array.PopBack();
  array.RemoveAt(0);
  EXPECT_EQ(array.GetSize(), 1u);
  // Null pushes and inserts throw without adding an element, so the size stays 1.
  EXPECT_EQ(Caught([&] { array.PushBack(nullptr); }).Code(), 0xFA000Bu);
  EXPECT_EQ(Caught([&] { array.Insert(0, nullptr); }).Code(), 0xFA000Bu);
  EXPECT_EQ(array.GetSize(), 1u);
  array.Clear();
  EXPECT_TRUE(array.IsEmpty());
}

TEST(PorVisitors, ArrayAndCompositeVisitorsThrowOnOtherKinds) {
  struct OnlyArrays : Por::View::ArrayVisitor {
    using Por::View::ArrayVisitor::Visit;
    // Only the array overload is overridden; given a unit of any other kind the visitor throws a
    // mismatch that names 'array' as the expected kind.
    void Visit(const Por::View::ArrayValue&) override { accepted = true; }
    bool accepted = false;
  } visitor;
  UnitPtr array = Array();
  array->Accept(static_cast<Por::View::UnitReader&>(visitor));
  EXPECT_TRUE(visitor.accepted);
  UnitPtr guid = GuidUnit({});
  const Common::Error error = Caught([&] { guid->Accept(static_cast<Por::View::UnitReader&>(visitor)); });
  EXPECT_EQ(error.Message(),
            u"POR: There is a mismatch in object internal structure. Expected object type is "
            u"'array', actual object type is 'guid'.");
  // DeleteProperty needs a composite, so on an array it throws the same mismatch with 'composite'
  // as the expected kind.
  const Common::Error del = Caught([&] { Por::Util::DeleteProperty(*array, "x"); });
  EXPECT_EQ(del.Code(), 0xFA000Au);
  EXPECT_EQ(del.Message(),
            u"POR: There is a mismatch in object internal structure. Expected object type is "
            u"'composite', actual object type is 'array'.");
}

}  // namespace
