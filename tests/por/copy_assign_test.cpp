// Deep copies and checked assignment.

#include <gtest/gtest.h>

#include <set>

#include "por/unit_builders.h"

namespace {

using namespace PorTest;
using namespace Por::Util;

// A tree with every leaf kind, traits on values at several depths, and a composite inside an array
// inside a property. Copies and assignments therefore reach every level.
UnitPtr Sample() {
  Por::Guid guid;
  guid.Data1 = 0xF7B9FC1A;
  return With(
      Composite(Prop("n", With(SDWord(-4), "Version", QWord(2))),
                Prop("list", With(Array(Str(u"x"), Composite(Prop("deep", With(Nil(), "IsEmpty", Nil())))),
                                  "IsContainer", Str(u"vector"))),
                Prop("blob", BlobUnit({1, 2, 3})), Prop("guid", GuidUnit(guid)),
                Prop("error", ErrorUnit(Common::Error(0xFA0001, u"e", Common::ErrorLocation{5, "f", "g", 6}))),
                Prop("d", Double(0.5)), Prop("b", Bool(true))),
      "Is", Str(u"Type"));
}

/// Every unit, trait and property object of a tree.
std::set<const void*> Objects(const Por::View::Unit& root) {
  // OnUnit records the unit and each of its traits, then explores each trait's value with a fresh
  // Walker. ProcessItem records each property and continues the base walk.
  std::set<const void*> objects;
  struct Walker : Por::View::BaseUnitExplorer {
    explicit Walker(std::set<const void*>& o) : objects(o) {}
    bool OnUnit(const Por::View::Unit& unit) override {
      objects.insert(&unit);
      auto traits = Por::MakeItemProcessor<const Por::View::Trait>([&](const Por::View::Trait& t) {
        objects.insert(&t);
        Walker inner(objects);
        inner.Explore(t.GetValue());
        return false;
      });
      unit.GetTraits().ForEach(traits);
      return false;
    }
    bool ProcessItem(const Por::View::Property& p) override {
      objects.insert(&p);
      return BaseUnitExplorer::ProcessItem(p);
    }
    using BaseUnitExplorer::ProcessItem;
    std::set<const void*>& objects;
  } walker(objects);
  walker.Explore(root);
  return objects;
}

TEST(PorCopy, CopyIsEqualAndSharesNothing) {
  UnitPtr source = Sample();
  UnitPtr copy = CopyUnit(*source, Factory());
  EXPECT_EQ(CompareUnits(*source, *copy), 0);
  EXPECT_EQ(UnitToString(*source), UnitToString(*copy));
  const std::set<const void*> a = Objects(*source);
  const std::set<const void*> b = Objects(*copy);
  EXPECT_EQ(a.size(), b.size());
  // Same number of objects and no address found in both trees: nothing of the source is reused by
  // the copy.
  for (const void* object : b) EXPECT_EQ(a.count(object), 0u);
  // The stored error does not share frames either.
  EXPECT_NE(GetValue<Common::Error>(GetUnitByPath(*source, u".error")).Frame(),
            GetValue<Common::Error>(GetUnitByPath(*copy, u".error")).Frame());
  // Changing the source leaves the copy as it was.
  const std::string before = UnitToString(*copy);
  // One change at the top level and one removing a trait deep inside the list property, so shared
  // structure at either depth would show in the copy's text.
  DeleteProperty(*source, "n");
  RemoveTraitsEverywhere(*source, "IsEmpty");
  EXPECT_EQ(UnitToString(*copy), before);
}

/// A factory other than the in-memory one: copies must be made through it,
/// one call per unit, property and trait.
class CountingFactory final : public Por::Construction::UnitFactory {
 public:
  UnitPtr CreateNil() override { return Count(inner_.CreateNil()); }
  UnitPtr CreateBoolean(bool v) override { return Count(inner_.CreateBoolean(v)); }
  UnitPtr CreateByte(unsigned char v) override { return Count(inner_.CreateByte(v)); }
  UnitPtr CreateSByte(signed char v) override { return Count(inner_.CreateSByte(v)); }
  UnitPtr CreateWord(unsigned short v) override { return Count(inner_.CreateWord(v)); }
  UnitPtr CreateSWord(short v) override { return Count(inner_.CreateSWord(v)); }
  UnitPtr CreateDWord(unsigned int v) override { return Count(inner_.CreateDWord(v)); }
  UnitPtr CreateSDWord(int v) override { return Count(inner_.CreateSDWord(v)); }
  UnitPtr CreateQWord(unsigned long long v) override { return Count(inner_.CreateQWord(v)); }
  UnitPtr CreateSQWord(long long v) override { return Count(inner_.CreateSQWord(v)); }
  UnitPtr CreateDouble(double v) override { return Count(inner_.CreateDouble(v)); }
  UnitPtr CreateBlob(const std::vector<unsigned char>& v) override { return Count(inner_.CreateBlob(v)); }
  UnitPtr CreateGuid(const Por::Guid& v) override { return Count(inner_.CreateGuid(v)); }
  UnitPtr CreateString(const std::u16string& v) override { return Count(inner_.CreateString(v)); }
  UnitPtr CreateError(const Common::Error& v) override { return Count(inner_.CreateError(v)); }
  UnitPtr CreateArray() override { return Count(inner_.CreateArray()); }
  UnitPtr CreateComposite() override { return Count(inner_.CreateComposite()); }
  std::unique_ptr<Por::View::Trait> CreateTrait(const Por::Name& name, UnitPtr value) override {
    return Count(inner_.CreateTrait(name, std::move(value)));
  }
  std::unique_ptr<Por::Construction::Property> CreateProperty(const Por::Name& name, UnitPtr unit) override {
    return Count(inner_.CreateProperty(name, std::move(unit)));
  }

  // Counts every object handed out, whatever its kind.
  std::size_t made = 0;

 private:
  // Passes the object through unchanged, so each Create call counts exactly once.
  template <class T>
  T Count(T object) {
    ++made;
    return object;
  }
  Por::Construction::InMemoryUnitFactory inner_;
};

TEST(PorCopy, CopyThroughAnotherFactoryMakesEveryObjectWithIt) {
  UnitPtr source = Sample();
  CountingFactory factory;
  UnitPtr copy = CopyUnit(*source, factory);
  EXPECT_EQ(CompareUnits(*source, *copy), 0);
  EXPECT_EQ(UnitToString(*source), UnitToString(*copy));
  // made must equal the object count of the source. Each unit, property and trait of the copy then
  // came from this factory exactly once.
  EXPECT_EQ(factory.made, Objects(*source).size());
}

// {a:x, b:y} with two DWord properties, used in the property-count and array cases.
UnitPtr Numbers(unsigned a, unsigned b) { return Composite(Prop("a", DWord(a)), Prop("b", DWord(b))); }

struct AssignCase {
  const char* what;
  std::function<UnitPtr()> target;
  std::function<UnitPtr()> source;
  // For a refusal, code and message are the expected error; for a success, message is null.
  std::uint32_t code;       // 0: assigned
  const char16_t* message;  // on refusal
};

class AssignTest : public ::testing::TestWithParam<AssignCase> {};

TEST_P(AssignTest, AssignsOrLeavesTheTargetUnchanged) {
  const AssignCase& c = GetParam();
  UnitPtr target = c.target();
  UnitPtr source = c.source();
  const std::string before = UnitToString(*target);
  // Caught yields the error Assign threw, or one that tests false when Assign returned normally,
  // as the checks below rely on.
  const Common::Error error = Caught([&] { Assign(*target, *source); });
  if (c.code == 0) {
    EXPECT_FALSE(error) << c.what << ": " << Utf8(error.Message());
    EXPECT_EQ(CompareUnits(*target, *source), 0) << c.what;
  } else {
    EXPECT_EQ(error.Code(), c.code) << c.what;
    EXPECT_EQ(error.Message(), c.message) << c.what;
    EXPECT_STREQ(error.Function(), "EnsureUnitsCanBeAssigned") << c.what;
    // The text taken before Assign must be unchanged, so a refused assignment must not have
    // started writing.
    EXPECT_EQ(UnitToString(*target), before) << c.what;  // nothing changed
  }
}

// Different property counts, names and array lengths share the properties message and one code.
// Type and trait differences share another code with their own messages.
const char16_t kTypes[] = u"POR: Cannot assign units of different types.";
const char16_t kTraits[] = u"POR: Cannot assign units with different traits.";
const char16_t kProperties[] = u"POR: Cannot assign units with different properties.";

// Assignment needs the same shape: same kinds, same traits at each unit, same property names and
// count, same array length. Only values may differ. The whole tree is checked first: in the late
// refusal case, a would take 9, but the type clash on z.q refuses it and a keeps 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssignTest,
    ::testing::Values(
        AssignCase{"{a:1} onto {a:5}", [] { return Composite(Prop("a", DWord(5))); },
                   [] { return Composite(Prop("a", DWord(1))); }, 0, nullptr},
        AssignCase{"{a:1} onto {a:2,b:3}", [] { return Numbers(2, 3); },
                   [] { return Composite(Prop("a", DWord(1))); }, 0xFA0010, kProperties},
        AssignCase{"{a:1,b:2} onto {a:5}", [] { return Composite(Prop("a", DWord(5))); },
                   [] { return Numbers(1, 2); }, 0xFA0010, kProperties},
        AssignCase{"names differ", [] { return Composite(Prop("a", DWord(5))); },
                   [] { return Composite(Prop("b", DWord(5))); }, 0xFA0010, kProperties},
        AssignCase{"dword onto sdword", [] { return SDWord(1); }, [] { return DWord(1); }, 0xFA0012, kTypes},
        AssignCase{"traits differ", [] { return With(DWord(1), "t", Nil()); }, [] { return DWord(2); },
                   0xFA0012, kTraits},
        AssignCase{"same traits", [] { return With(Str(u"old"), "t", Nil()); },
                   [] { return With(Str(u"new"), "t", Nil()); }, 0, nullptr},
        // The first property would be assignable; the refusal deep in the
        // second must leave the first unchanged too.
        AssignCase{"late refusal changes nothing",
                   [] { return Composite(Prop("a", DWord(1)), Prop("z", Composite(Prop("q", SDWord(1))))); },
                   [] { return Composite(Prop("a", DWord(9)), Prop("z", Composite(Prop("q", DWord(1))))); },
                   0xFA0012, kTypes},
        AssignCase{"late trait refusal in an array",
                   [] { return Array(Str(u"a"), With(Str(u"b"), "t", Nil())); },
                   [] { return Array(Str(u"x"), Str(u"y")); }, 0xFA0012, kTraits},
        AssignCase{"arrays element by element", [] { return Array(Str(u"a"), Numbers(1, 2)); },
                   [] { return Array(Str(u"x"), Numbers(3, 4)); }, 0, nullptr},
        AssignCase{"arrays of different length", [] { return Array(Str(u"a")); },
                   [] { return Array(Str(u"a"), Str(u"b")); }, 0xFA0010, kProperties},
        AssignCase{"every leaf kind", [] { return Sample(); }, [] {
                     // The source differs from Sample in several leaves. n gets 77 with its
                     // Version trait kept, the error gets another code and location, and the blob
                     // becomes empty. A blob's length counts as a value, not as shape.
                     UnitPtr other = Sample();
                     Assign(GetPropertyUnit(*other, "n"), *With(SDWord(77), "Version", QWord(2)));
                     Assign(GetPropertyUnit(*other, "error"), *ErrorUnit(Common::Error(3, Common::ErrorLocation{})));
                     Assign(GetPropertyUnit(*other, "blob"), *BlobUnit({}));
                     return other;
                   }, 0, nullptr}));

}  // namespace
