// PORDeserializer: each failure with its message, versions, unit readers,
// the places where values are found, and that the source never changes.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "por/serialize/por_deserializer.h"
#include "por/unit_builders.h"

namespace {

using namespace PorTest;
using Serialization::NodeDescriptor;
using Por::Serialization::PORDeserializer;

using Reader = std::function<void(PORDeserializer&)>;

// Each of these three wraps a unit with the trait the deserializer looks for before it treats a
// node as a container, a reference or an optional; the error cases below leave them out to provoke
// the "is not of type" failures.
UnitPtr Container(UnitPtr array) { return With(std::move(array), "IsContainer", Str(u"vector")); }
UnitPtr Reference(UnitPtr unit) { return With(std::move(unit), "IsReference", Str(u"shared_ptr")); }
UnitPtr Optional(UnitPtr unit) { return With(std::move(unit), "IsOptional", Str(u"optional")); }

// One row of the failure table: `reader` drives the deserializer until it throws, and `code` and
// `message` must match exactly; a null `function` means the error's function and file are not
// checked.
struct ErrorCase {
  const char* name;
  std::function<UnitPtr()> tree;  // null: no source at all
  Reader reader;
  std::uint32_t code;
  std::string message;
  const char* function;
};

// Makes test listings show the case name instead of the struct's bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Every reader begins at the root; only the three type mismatches use code 0xFA000A, and they
// leave the function unchecked.
const ErrorCase kErrorCases[] = {
    {"no source", nullptr, [](PORDeserializer& d) { int v; d.Read({"x"}, v); }, 0xFA001A,
     "POR: Cannot retrieve the source object.", "AcquireUnit"},
    {"no source inside the root object", nullptr,
     [](PORDeserializer& d) {
       // Opening the root node without a source does not fail by itself; the failure comes when a
       // value is fetched.
       d.OpenNode({"Root"});
       int v;
       d.Read({"x"}, v);
     },
     0xFA001A, "POR: Cannot retrieve the source object.", "AcquireUnit"},
    {"no subject version", nullptr,
     [](PORDeserializer& d) {
       // The subject version also needs a source once a node is open.
       d.OpenNode({"Root"});
       d.GetSubjectVersion();
     },
     0xFA001A, "POR: Cannot retrieve the subject version.", "GetSubjectVersion"},
    {"missing property", [] { return Composite(Prop("a", SDWord(1))); },
     [](PORDeserializer& d) {
       // The root composite is named "Root", so the message names the object 'Root' that lacks
       // 'b'.
       d.OpenNode({"Root"});
       int v;
       d.Read({"b"}, v);
     },
     0xFA001A,
     "POR: An error occurred while deserializing property 'b'. Object 'Root' does not have such property.",
     "ProcessProperty"},
    {"missing object", [] { return Composite(Prop("a", SDWord(1))); },
     [](PORDeserializer& d) {
       // Opening a missing object fails in the same way, and in the same function, as reading a
       // missing value.
       d.OpenNode({"Root"});
       d.OpenNode({"settings"});
     },
     0xFA001A,
     "POR: An error occurred while deserializing property 'settings'. Object 'Root' does not have such "
     "property.",
     "ProcessProperty"},
    {"fields of a non-composite", [] { return Composite(Prop("a", DWord(1))); },
     [](PORDeserializer& d) {
       // The message's path joins the opened node names with dots, here 'Root.a' for a dword that
       // was asked for fields.
       d.OpenNode({"Root"});
       d.OpenNode({"a"});
       int v;
       d.Read({"x"}, v);
     },
     0xFA001A,
     "POR: An error occurred while deserializing the composite value. Object 'Root.a' is not of type "
     "'Composite'.",
     "ProcessProperty"},
    {"container that is no array", [] { return Composite(Prop("vector", DWord(1))); },
     [](PORDeserializer& d) {
       // The node name "vector" makes the reader expect a container, so a dword there fails with
       // the container message rather than the composite one.
       d.OpenNode({"Root"});
       d.OpenNode({"vector"});
     },
     0xFA001A,
     "POR: An error occurred while deserializing the container value. Object 'Root.vector' is not of "
     "type 'Container'.",
     "ProcessContainer"},
    {"element past the end", [] { return Composite(Prop("vector", Container(Array(SDWord(1), SDWord(2), SDWord(3))))); },
     [](PORDeserializer& d) {
       // Each read of "item" takes the next element; with three elements, the fourth read fails at
       // index 3 because indices start at zero.
       d.OpenNode({"Root"});
       d.OpenNode({"vector"});
       int v;
       for (int i = 0; i < 4; ++i) d.Read({"item"}, v);
     },
     0xFA001A,
     "POR: An error occurred while deserializing the container element. No data found at "
     "'Root.vector[3]'.",
     "ProcessContainerItem"},
    {"pointer without IsReference", [] { return Composite(Prop("shared_ptr", SDWord(5))); },
     [](PORDeserializer& d) {
       // The name "shared_ptr" demands the reference trait, which this plain sdword lacks.
       d.OpenNode({"Root"});
       d.OpenNode({"shared_ptr"});
     },
     0xFA001A,
     "POR: An error occurred while deserializing the pointer value. Object 'Root.shared_ptr' is not of "
     "type 'Pointer'.",
     "ProcessIfReference"},
    {"optional without IsOptional", [] { return Composite(Prop("optional", SDWord(5))); },
     [](PORDeserializer& d) {
       // Likewise "optional" demands the optional trait.
       d.OpenNode({"Root"});
       d.OpenNode({"optional"});
     },
     0xFA001A,
     "POR: An error occurred while deserializing the optional value. Object 'Root.optional' is not of "
     "type 'Optional'.",
     "ProcessIfOptional"},
    {"optional without state trait", [] { return Composite(Prop("optional", Optional(SDWord(5)))); },
     [](PORDeserializer& d) {
       // The optional trait is present, but "is_init" is read as a trait of the node, and that
       // trait is missing.
       d.OpenNode({"Root"});
       d.OpenNode({"optional"});
       bool set;
       d.Read({"is_init"}, set);
     },
     0xFA001A,
     "POR: An error occurred while deserializing trait 'is_init'. Object 'Root.optional' does not have "
     "such trait.",
     "ProcessTraitValue"},
    {"raw pointer without mark", [] { return Composite(Prop("raw_ptr", Reference(SDWord(5)))); },
     [](PORDeserializer& d) {
       // A reference is present, but the "ptr_mark" trait that a raw pointer reads is not.
       d.OpenNode({"Root"});
       d.OpenNode({"raw_ptr"});
       bool set;
       d.Read({"ptr_mark"}, set);
     },
     0xFA001A,
     "POR: An error occurred while deserializing trait 'ptr_mark'. Object 'Root.raw_ptr' does not have "
     "such trait.",
     "ProcessTraitValue"},
    {"int from a dword", [] { return Composite(Prop("n", DWord(1))); },
     [](PORDeserializer& d) {
       // An int needs an sdword; no conversion is made between signed and unsigned units.
       d.OpenNode({"Root"});
       int v;
       d.Read({"n"}, v);
     },
     0xFA000A,
     "POR: There is a mismatch in object internal structure. Expected object type is 'sdword', actual "
     "object type is 'dword'.",
     nullptr},
    {"qword from a dword: no widening", [] { return Composite(Prop("n", DWord(1))); },
     [](PORDeserializer& d) {
       // A narrower unsigned unit is not widened to fill a wider type either.
       d.OpenNode({"Root"});
       unsigned long long v;
       d.Read({"n"}, v);
     },
     0xFA000A,
     "POR: There is a mismatch in object internal structure. Expected object type is 'qword', actual "
     "object type is 'dword'.",
     nullptr},
    {"narrow string from a blob", [] { return Composite(Prop("s", BlobUnit({1}))); },
     [](PORDeserializer& d) {
       // A narrow string needs a string unit, so a blob is refused.
       d.OpenNode({"Root"});
       std::string v;
       d.Read({"s"}, v);
     },
     0xFA000A,
     "POR: There is a mismatch in object internal structure. Expected object type is 'string', actual "
     "object type is 'blob'.",
     nullptr},
    {"unknown polymorphic class",
     [] {
       // A polymorphic reference whose class id "No::Such" the reader cannot create.
       return Composite(Prop("p", Composite(Prop("shared_ptr", Reference(With(Composite(), "IsPolymorph", Str(u"No::Such")))))));
     },
     [](PORDeserializer& d) {
       // A minimal Serializable, present only so that Read can be called with a shared pointer to
       // it; its methods do nothing.
       struct Base : Serialization::Serializable {
         const char* GetClassId() const override { return "Base"; }
         void Serialize(Serialization::Serializer&) const override {}
         void Deserialize(Serialization::Deserializer&) override {}
       };
       d.OpenNode({"Root"});
       std::shared_ptr<Base> p;
       // Read opens "p" itself and then follows the shared pointer inside it.
       Serialization::Read(d, "p", p);
     },
     0xFA001A, "POR: Cannot deserialize polymorph object.", "CreateObject"},
};

class DeserializerErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DeserializerErrorTest, FailsWithItsMessageAndLeavesTheSource) {
  const ErrorCase& c = GetParam();
  // A case without a tree builder leaves the deserializer with a null source.
  UnitPtr tree = c.tree ? c.tree() : nullptr;
  // A copy taken beforehand shows whether the failed read changed the source.
  UnitPtr before = tree ? Por::Util::CopyUnit(*tree, Factory()) : nullptr;
  PORDeserializer deserializer(tree.get(), Factory());
  const Common::Error error = Caught([&] { c.reader(deserializer); });
  EXPECT_EQ(error.Code(), c.code);
  EXPECT_EQ(Utf8(error.Message()), c.message);
  // The location is checked only where the row names a function; the file is the deserializer's
  // own error-source name.
  if (c.function != nullptr) {
    EXPECT_STREQ(error.Function(), c.function);
    EXPECT_STREQ(error.File(), "common/por/serialize/por_deserializer");
  }
  if (tree) {
    EXPECT_EQ(Por::Util::CompareUnits(*tree, *before), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Messages, DeserializerErrorTest, ::testing::ValuesIn(kErrorCases));

// --- Where values are found ------------------------------------------------

TEST(DeserializerTest, VersionsDefaultWhereNoneWasWritten) {
  // Root carries version 3, "v" carries version 7, and "inner" carries none.
  UnitPtr tree = With(Composite(Prop("inner", Composite()), Prop("v", With(Composite(), "Version", QWord(7)))),
                      "Version", QWord(3));
  // The third argument is the version reported wherever no node, or no version trait on the open
  // node, supplies one.
  PORDeserializer d(*tree, Factory(), 42);
  EXPECT_EQ(d.GetSubjectVersion(), 42u);  // no node open
  d.OpenNode({"Root"});
  EXPECT_EQ(d.GetSubjectVersion(), 3u);
  d.OpenNode({"inner"});
  // A child does not inherit its parent's version, so "inner" falls back to 42 rather than 3.
  EXPECT_EQ(d.GetSubjectVersion(), 42u);
  d.CloseNode();
  d.OpenNode({"v"});
  EXPECT_EQ(d.GetSubjectVersion(), 7u);
}

TEST(DeserializerTest, ReadsPlacesOfEveryShape) {
  // One property for each kind of place: a polymorph, a raw pointer, an optional, a shared pointer
  // to nil, and a plain array.
  UnitPtr tree = Composite(
      Prop("poly", With(Composite(Prop("r", Double(1.5))), "IsPolymorph", Str(u"Circle"))),
      Prop("raw_ptr", With(Reference(SDWord(9)), "ptr_mark", Bool(true))),
      Prop("optional", With(Optional(Str(u"v")), "is_init", Bool(true))),
      Prop("p", Composite(Prop("shared_ptr", Reference(Nil())))),
      Prop("list", Array(SDWord(1))));  // no IsContainer: the kind suffices
  PORDeserializer d(*tree, Factory());
  d.OpenNode({"Root"});

  // The class id comes from the polymorph trait and can also be read under the name "ClassID"; the
  // object's fields sit under an "Object" node.
  d.OpenNode({"poly"});
  std::string classId;
  EXPECT_TRUE(d.GetPolymorphClassId(classId));
  EXPECT_EQ(classId, "Circle");
  std::string viaName;
  d.Read({"ClassID"}, viaName);
  EXPECT_EQ(viaName, "Circle");
  d.OpenNode({"Object"});
  double r = 0;
  d.Read({"r"}, r);
  EXPECT_EQ(r, 1.5);
  d.CloseNode();
  d.CloseNode();

  // For a raw pointer, "ptr_mark" is read from a trait and "ptr_value" from the referenced unit
  // itself.
  d.OpenNode({"raw_ptr"});
  bool mark = false;
  int value = 0;
  d.Read({"ptr_mark"}, mark);
  d.Read({"ptr_value"}, value);
  EXPECT_TRUE(mark);
  EXPECT_EQ(value, 9);
  // A node without the polymorph trait yields false, which is what lets callers ask this before
  // reading an object.
  EXPECT_FALSE(d.GetPolymorphClassId(classId));
  d.CloseNode();

  d.OpenNode({"optional"});
  bool set = false;
  std::u16string text;
  d.Read({"is_init"}, set);
  d.Read({"value"}, text);
  EXPECT_TRUE(set);
  EXPECT_EQ(text, u"v");
  d.CloseNode();

  // IsNil looks at a named child of the open node without opening it.
  EXPECT_FALSE(d.IsNil({"raw_ptr"}));
  d.OpenNode({"p"});
  d.OpenNode({"shared_ptr"});
  EXPECT_TRUE(d.IsNil({"value"}));  // a null pointee
  d.CloseNode();
  d.CloseNode();

  // The container interface is reached through QueryInterface, and opening a container returns its
  // element count, here 1.
  const std::uint64_t size =
      Serialization::QueryInterface<Serialization::ContainerAwareDeserializer>(d)->OpenContainer({"list"});
  EXPECT_EQ(size, 1u);
  EXPECT_FALSE(d.IsNil({"item"}));  // peeking consumes nothing
  int element = 0;
  d.Read({"item"}, element);
  EXPECT_EQ(element, 1);
}

TEST(DeserializerTest, UnitReadersCopyOrYieldNull) {
  // "empty" is nil marked IsEmpty; "full" is an array that carries an unrelated trait "t".
  UnitPtr tree = Composite(Prop("empty", With(Nil(), "IsEmpty", Nil())), Prop("full", With(Array(Str(u"x")), "t", Nil())));
  PORDeserializer d(*tree, Factory());
  d.OpenNode({"Root"});

  std::unique_ptr<Por::Construction::Unit> unit = Str(u"old");
  // A unit marked IsEmpty reads as null and replaces what the pointer held before.
  d.ReadUnit({"empty"}, unit);
  EXPECT_EQ(unit, nullptr);

  std::shared_ptr<const Por::View::Unit> shared;
  // The shared result is a new unit that compares equal to the source, not the source unit itself.
  d.ReadUnit({"full"}, shared);
  ASSERT_NE(shared, nullptr);
  const Por::View::Unit& original = Por::Util::GetPropertyUnit(*tree, Por::Name("full"));
  EXPECT_NE(shared.get(), &original);
  EXPECT_EQ(Por::Util::CompareUnits(*shared, original), 0);

  std::unique_ptr<const Por::View::Unit> view;
  d.ReadUnit({"full"}, view);
  ASSERT_NE(view, nullptr);
  // The deserializer hands back the same factory it was constructed with.
  EXPECT_EQ(&d.GetUnitFactory(), &Factory());
}

TEST(DeserializerTest, RecursiveOptionalIsReadThroughItsValueProperty) {
  // The shape a serializer makes of an optional whose value is an optional.
  UnitPtr inner = With(Optional(SDWord(4)), "is_init", Bool(true));
  // The outer optional's value is a composite marked IsRecursive, which holds the inner optional
  // under the property "value".
  UnitPtr outer = With(Optional(With(Composite(Prop("value", std::move(inner))), "IsRecursive", Nil())),
                       "is_init", Bool(true));
  UnitPtr tree = Composite(Prop("n", Composite(Prop("optional", std::move(outer)))));
  PORDeserializer d(*tree, Factory());
  d.OpenNode({"Root"});
  std::optional<std::optional<int>> nested;
  Serialization::Read(d, "n", nested);
  ASSERT_TRUE(nested.has_value());
  // An engaged outer optional that holds an engaged inner optional equal to 4.
  EXPECT_EQ(nested, std::optional<int>(4));
}

}  // namespace
