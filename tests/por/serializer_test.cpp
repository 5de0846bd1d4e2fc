// PORSerializer: the unit shape of each node class and trait, the
// top-level protocol, and the failures.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "por/serialize/por_serializer.h"
#include "por/unit_builders.h"

namespace {

using namespace PorTest;
using Serialization::MetaInfoTrait;
using Serialization::NodeDescriptor;
using Por::Serialization::PORSerializer;

using Script = std::function<void(PORSerializer&)>;

// The serializer is destroyed when its scope ends, before result is returned. Scripts without a
// final CloseNode, such as the nameless top-level value, still yield a tree this way.
UnitPtr Serialize(const Script& script) {
  UnitPtr result;
  {
    PORSerializer serializer(Factory(), result);
    script(serializer);
  }
  return result;
}

/// A composite root holding `unit` as its only property `name`.
UnitPtr Rooted(const std::string& name, UnitPtr unit) { return Composite(Prop(name, std::move(unit))); }

// These helpers add the trait the serializer puts on nodes named after containers and pointers,
// with the node's name as the trait value.
UnitPtr IsContainer(UnitPtr unit, const char16_t* kind) { return With(std::move(unit), "IsContainer", Str(kind)); }
UnitPtr IsReference(UnitPtr unit, const char16_t* kind) { return With(std::move(unit), "IsReference", Str(kind)); }

// The type list always becomes typeMetaInfo. The field list is set only when it is non-empty,
// otherwise the descriptor keeps its default.
NodeDescriptor WithMeta(const char* name, Serialization::MetaInfoList type,
                        Serialization::MetaInfoList field = {}) {
  NodeDescriptor descriptor(name);
  descriptor.typeMetaInfo = Serialization::MakeMetaInfo(std::move(type));
  if (!field.empty()) descriptor.fieldMetaInfo = Serialization::MakeMetaInfo(std::move(field));
  return descriptor;
}

// expected is a function so that each run builds fresh units.
struct ShapeCase {
  const char* name;
  Script script;
  std::function<UnitPtr()> expected;
};

// gtest prints each parameter through PrintTo, so failing cases are named instead of dumped as
// bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

const ShapeCase kShapeCases[] = {
    {"fields in name order, a repeated field replaces",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       // b is written twice and the later value 3 wins. The output lists a before b regardless of
       // write order.
       s.Write({"b"}, 1);
       s.Write({"a"}, 2);
       s.Write({"b"}, 3);
       s.CloseNode();
     },
     [] { return Composite(Prop("a", SDWord(2)), Prop("b", SDWord(3))); }},
    {"every value writer",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       // Each C++ type maps to one unit kind. For example, unsigned becomes DWord and int becomes
       // SDWord, narrow strings become wide Str units, and both the byte vector and the
       // SharedBuffer become blobs.
       s.Write({"bool"}, true);
       s.Write({"byte"}, static_cast<unsigned char>(7));
       s.Write({"guid"}, Common::Guid{});
       s.Write({"wide"}, std::u16string(u"w"));
       s.Write({"dword"}, 8u);
       s.Write({"double"}, 0.5);
       s.Write({"qword"}, 9ull);
       s.Write({"sdword"}, -1);
       s.Write({"sqword"}, -2ll);
       s.Write({"narrow"}, "n\xC3\xA4");
       s.Write({"sword"}, static_cast<short>(-3));
       s.Write({"word"}, static_cast<unsigned short>(4));
       s.Write({"blob"}, std::vector<unsigned char>{1, 2});
       s.Write({"buffer"}, Serialization::SharedBuffer::Copy("\x05\x06\x07", 3));
       s.CloseNode();
     },
     [] {
       return Composite(Prop("blob", BlobUnit({1, 2})), Prop("bool", Bool(true)),
                        Prop("buffer", BlobUnit({5, 6, 7})), Prop("byte", Byte(7)),
                        Prop("double", Double(0.5)), Prop("dword", DWord(8)),
                        Prop("guid", GuidUnit(Common::Guid{})), Prop("narrow", Str(u"n\u00E4")),
                        Prop("qword", QWord(9)), Prop("sdword", SDWord(-1)), Prop("sqword", SQWord(-2)),
                        Prop("sword", SWord(-3)), Prop("wide", Str(u"w")), Prop("word", Word(4)));
     }},
    {"vector of three values",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       s.OpenNode({"vector"});
       // Container items keep their write order 3, 1, 2 and are not sorted like fields.
       for (int i : {3, 1, 2}) s.Write({"item"}, i);
       s.CloseNode();
       s.CloseNode();
     },
     [] { return Rooted("vector", IsContainer(Array(SDWord(3), SDWord(1), SDWord(2)), u"vector")); }},
    {"map entries as written, child names ignored",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       s.OpenNode({"map"});
       // A map node becomes an array. The child names item and anything are dropped, and a nested
       // node becomes a composite element.
       s.OpenNode({"item"});
       s.Write({"key"}, "k");
       s.Write({"value"}, 1);
       s.CloseNode();
       s.Write({"anything"}, 2);
       s.CloseNode();
       s.CloseNode();
     },
     [] {
       return Rooted("map", IsContainer(Array(Composite(Prop("key", Str(u"k")), Prop("value", SDWord(1))),
                                              SDWord(2)),
                                        u"map"));
     }},
    {"empty list",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       s.OpenNode({"list"});
       s.CloseNode();
       s.CloseNode();
     },
     [] { return Rooted("list", IsContainer(Array(), u"list")); }},
    {"shared_ptr without pointee",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       // A pointer node with no children becomes Nil marked as a reference.
       s.OpenNode({"shared_ptr"});
       s.CloseNode();
       s.CloseNode();
     },
     [] { return Rooted("shared_ptr", IsReference(Nil(), u"shared_ptr")); }},
    {"auto_ptr with pointee",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       s.OpenNode({"auto_ptr"});
       s.Write({"value"}, 5u);
       s.CloseNode();
       s.CloseNode();
     },
     [] { return Rooted("auto_ptr", IsReference(DWord(5), u"auto_ptr")); }},
    {"polymorphic shared_ptr",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       s.OpenNode({"shared_ptr"});
       // Under a pointer, a ClassID next to an Object collapses into the object, with the id moved
       // into an IsPolymorph trait.
       s.Write({"ClassID"}, "Shapes::Circle");
       s.OpenNode({"Object"});
       s.Write({"r"}, 2.0);
       s.CloseNode();
       s.CloseNode();
       s.CloseNode();
     },
     [] {
       return Rooted("shared_ptr", With(IsReference(Composite(Prop("r", Double(2.0))), u"shared_ptr"),
                                        "IsPolymorph", Str(u"Shapes::Circle")));
     }},
    {"ClassID and Object collapse",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       // The collapse happens even when Object is written before ClassID, as long as these are the
       // node's only two children.
       s.Write({"Object"}, 1);
       s.Write({"ClassID"}, "C");
       s.CloseNode();
     },
     [] { return With(SDWord(1), "IsPolymorph", Str(u"C")); }},
    {"ClassID, Object and a third child stay a composite",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       s.Write({"ClassID"}, "C");
       s.Write({"Object"}, 1);
       // A third child stops the collapse, so all three stay ordinary properties.
       s.Write({"x"}, 2);
       s.CloseNode();
     },
     [] { return Composite(Prop("ClassID", Str(u"C")), Prop("Object", SDWord(1)), Prop("x", SDWord(2))); }},
    {"raw_ptr",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       s.OpenNode({"raw_ptr"});
       // ptr_mark becomes a trait, and ptr_value becomes the reference's content.
       s.Write({"ptr_mark"}, true);
       s.Write({"ptr_value"}, 7);
       s.CloseNode();
       s.CloseNode();
     },
     [] { return Rooted("raw_ptr", With(IsReference(SDWord(7), u"raw_ptr"), "ptr_mark", Bool(true))); }},
    {"raw_ptr without pointee",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       s.OpenNode({"raw_ptr"});
       // Without ptr_value, the content is Nil, and the mark false is still kept as a trait.
       s.Write({"ptr_mark"}, false);
       s.CloseNode();
       s.CloseNode();
     },
     [] { return Rooted("raw_ptr", With(IsReference(Nil(), u"raw_ptr"), "ptr_mark", Bool(false))); }},
    {"optional set",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       s.OpenNode({"optional"});
       // is_init becomes a trait and value becomes the content; IsOptional names the node kind.
       s.Write({"is_init"}, true);
       s.Write({"value"}, 4);
       s.CloseNode();
       s.CloseNode();
     },
     [] { return Rooted("optional", With(With(SDWord(4), "IsOptional", Str(u"optional")), "is_init", Bool(true))); }},
    {"checked_type unset",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       s.OpenNode({"checked_type"});
       // checked_type uses is_null where optional uses is_init; with no value written, the content
       // is Nil.
       s.Write({"is_null"}, true);
       s.CloseNode();
       s.CloseNode();
     },
     [] { return Rooted("checked_type", With(With(Nil(), "IsOptional", Str(u"checked_type")), "is_null", Bool(true))); }},
    {"optional of an optional",
     [](PORSerializer& s) {
       UnitPtr inner = With(With(SDWord(4), "IsOptional", Str(u"optional")), "is_init", Bool(true));
       s.OpenNode({"Root"});
       s.OpenNode({"optional"});
       s.Write({"is_init"}, true);
       // The inner unit already carries IsOptional. As the expected tree shows, it ends up wrapped
       // in a composite under value, marked IsRecursive.
       s.WriteUnit({"value"}, inner.get());
       s.CloseNode();
       s.CloseNode();
     },
     [] {
       UnitPtr inner = With(With(SDWord(4), "IsOptional", Str(u"optional")), "is_init", Bool(true));
       UnitPtr wrapper = With(Composite(Prop("value", std::move(inner))), "IsRecursive", Nil());
       return Rooted("optional", With(With(std::move(wrapper), "IsOptional", Str(u"optional")), "is_init", Bool(true)));
     }},
    {"null embedded unit",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       // A null unit becomes Nil carrying an IsEmpty trait.
       s.WriteUnit({"u"}, nullptr);
       s.CloseNode();
     },
     [] { return Rooted("u", With(Nil(), "IsEmpty", Nil())); }},
    {"embedded unit is copied with its traits",
     [](PORSerializer& s) {
       UnitPtr unit = With(Array(Str(u"x")), "t", DWord(1));
       s.OpenNode({"Root"});
       s.WriteUnit({"u"}, unit.get());
       s.CloseNode();
     },
     [] { return Rooted("u", With(Array(Str(u"x")), "t", DWord(1))); }},
    {"versions on values and nodes",
     [](PORSerializer& s) {
       // A zero version adds no trait, while non-zero versions become QWord Version traits on the
       // node or value.
       s.OpenNode({"Root", 2});
       s.Write({"v3", 3}, 1);
       s.Write({"v0", 0}, 1);
       s.CloseNode();
     },
     [] { return With(Composite(Prop("v0", SDWord(1)), Prop("v3", With(SDWord(1), "Version", QWord(3)))), "Version", QWord(2)); }},
    {"meta-information traits, type list then field list",
     [](PORSerializer& s) {
       s.OpenNode(WithMeta("Root", {MetaInfoTrait::String("Is", "Job")}));
       // In the expected tree, the type list's trait wraps the value first and the field list's
       // trait wraps outside it.
       s.Write(WithMeta("f", {MetaInfoTrait::Nil("Searchable")}, {MetaInfoTrait::String("Is", "Name")}), "x");
       s.CloseNode();
     },
     [] {
       return With(Composite(Prop("f", With(With(Str(u"x"), "Searchable", Nil()), "Is", Str(u"Name")))), "Is", Str(u"Job"));
     }},
    {"named values at top level go into an implicit root",
     [](PORSerializer& s) {
       // Without an OpenNode, named writes gather into an implicit composite root, which CloseNode
       // finishes.
       s.Write({"x"}, 1);
       s.Write({"y"}, 2);
       s.CloseNode();
     },
     [] { return Composite(Prop("x", SDWord(1)), Prop("y", SDWord(2))); }},
    {"a nameless value at top level is the root",
     [](PORSerializer& s) { s.Write({""}, 5u); },
     [] { return DWord(5); }},
    {"closing with nothing written gives an empty composite",
     [](PORSerializer& s) { s.CloseNode(); },
     [] { return Composite(); }},
    {"a later root replaces an earlier one",
     [](PORSerializer& s) {
       // Only the second root reaches the result, so a is lost.
       s.OpenNode({"Root"});
       s.Write({"a"}, 1);
       s.CloseNode();
       s.OpenNode({"Root"});
       s.Write({"b"}, 2);
       s.CloseNode();
     },
     [] { return Composite(Prop("b", SDWord(2))); }},
};

class SerializerShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SerializerShapeTest, ProducesTheFormat) {
  const ShapeCase& c = GetParam();
  UnitPtr actual = Serialize(c.script);
  ASSERT_NE(actual, nullptr);
  UnitPtr expected = c.expected();
  EXPECT_EQ(Por::Util::CompareUnits(*actual, *expected), 0)
      << "actual:\n" << Por::Util::UnitToString(*actual) << "expected:\n"
      << Por::Util::UnitToString(*expected);
}

INSTANTIATE_TEST_SUITE_P(Nodes, SerializerShapeTest, ::testing::ValuesIn(kShapeCases));

TEST(SerializerTest, VersionTraitIsAQWord) {
  // The Version trait is a QWord even though the value itself is a bool.
  UnitPtr unit = Serialize([](PORSerializer& s) { s.Write({"", 3}, true); });
  EXPECT_EQ(Por::Util::GetValueTypeIndex(Por::Util::GetUniqueTraitByName(*unit, Por::Name("Version"))),
            Por::kQWordType);
}

TEST(SerializerTest, MetaInfoTraitNamesAreRunTimeNames) {
  // The expectations below require the trait's name to hash to 0 yet still compare equal to
  // Por::Name("IsEmpty").
  UnitPtr unit = Serialize([](PORSerializer& s) { s.Write(WithMeta("", {MetaInfoTrait::Nil("IsEmpty")}), 1); });
  const Por::Name* name = nullptr;
  auto take = Por::MakeItemProcessor<const Por::View::Trait>([&](const Por::View::Trait& trait) {
    name = &trait.GetName();
    return true;
  });
  unit->GetTraits().ForEach(take);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Hash(), 0u);
  EXPECT_EQ(*name, Por::Name("IsEmpty"));
}

// --- Failures --------------------------------------------------------------

struct FailureCase {
  const char* name;
  Script script;
  // code and message are the values the thrown error must carry.
  std::uint32_t code;
  std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailureCases[] = {
    {"optional child of another name",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       s.OpenNode({"optional"});
       // The error comes before the script ends, without any CloseNode; only certain child names
       // are accepted inside an optional.
       s.Write({"data"}, 1);
     },
     0xFA0019,
     "POR: An error occurred while serializing optional value 'optional'. Unrecognized node name "
     "encountered: 'data'."},
    {"raw pointer child of another name",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       s.OpenNode({"raw_ptr"});
       s.Write({"value"}, 1);
     },
     0xFA0019,
     "POR: An error occurred while serializing pointer value 'raw_ptr'. Unrecognized node name "
     "encountered: 'value'."},
    {"optional without state",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       s.OpenNode({"optional"});
       s.Write({"value"}, 1);
       // Closing an optional that has a value but no is_init fails with the null-unit error code
       // 0xFA000B.
       s.CloseNode();
     },
     0xFA000B, "POR: Null units are forbidden."},
    {"raw pointer without mark",
     [](PORSerializer& s) {
       s.OpenNode({"Root"});
       s.OpenNode({"raw_ptr"});
       s.Write({"ptr_value"}, 1);
       // A raw_ptr that has ptr_value but no ptr_mark fails in the same way.
       s.CloseNode();
     },
     0xFA000B, "POR: Null units are forbidden."},
    {"meta-information of an unknown value type",
     [](PORSerializer& s) { s.Write(WithMeta("", {{"T", "NumberValue", "1"}}), 1); },
     0xFA000B, "POR: Null units are forbidden."},
};

class SerializerFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SerializerFailureTest, ThrowsAndDeliversNothing) {
  const FailureCase& c = GetParam();
  // result starts non-null so the test can see the constructor clear it and a failure leave it
  // null.
  UnitPtr result = Str(u"stale");
  Common::Error error;
  {
    PORSerializer serializer(Factory(), result);
    EXPECT_EQ(result, nullptr);  // emptied at creation
    error = Caught([&] { c.script(serializer); });
  }
  EXPECT_EQ(error.Code(), c.code);
  EXPECT_EQ(Utf8(error.Message()), c.message);
  // Only the unrecognized-name failures are checked for their file and function.
  if (c.code == 0xFA0019) {
    EXPECT_STREQ(error.File(), "common/por/serialize/por_serializer");
    EXPECT_STREQ(error.Function(), "Process");
  }
  EXPECT_EQ(result, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Nodes, SerializerFailureTest, ::testing::ValuesIn(kFailureCases));

// --- Interface -------------------------------------------------------------

TEST(SerializerTest, OffersItsInterfacesAndKeepsState) {
  UnitPtr result;
  PORSerializer serializer(Factory(), result);
  Serialization::Serializer& generic = serializer;
  EXPECT_EQ(Serialization::QueryInterface<Serialization::ContainerAwareSerializer>(generic),
            static_cast<Serialization::ContainerAwareSerializer*>(&serializer));
  EXPECT_EQ(Serialization::QueryInterface<Por::Serialization::PorAwareSerializer>(generic),
            static_cast<Por::Serialization::PorAwareSerializer*>(&serializer));
  // The serializer is not a Deserializer, so this query yields null.
  EXPECT_EQ(Serialization::QueryInterface<Serialization::Deserializer>(generic), nullptr);

  int context = 0;
  generic.SetContext(&context);
  EXPECT_EQ(generic.GetContext(), &context);

  // Before any OpenNode, the current descriptor has an empty name.
  EXPECT_EQ(generic.GetCurrentDescriptor().name, "");
  NodeDescriptor open("Root", 4);
  open.flags = 0x5A;
  open.tag[15] = 0x77;
  generic.OpenNode(open);
  // The descriptor is taken as a copy, and its flags and tag byte match what OpenNode received.
  const NodeDescriptor current = generic.GetCurrentDescriptor();
  EXPECT_EQ(current.name, "Root");
  EXPECT_EQ(current.version, 4u);
  EXPECT_EQ(current.flags, 0x5A);
  EXPECT_EQ(current.tag[15], 0x77);

  std::vector<std::u16string> warnings{u"old"};
  // CollectWarnings empties the passed vector, so "old" is removed.
  generic.CollectWarnings(warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(generic.CreateBuffer().empty());
}

}  // namespace
