// A realistic object graph written with the codec helpers through
// PORSerializer and read back through PORDeserializer: equal afterwards.

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "por/serialize/por_deserializer.h"
#include "por/serialize/por_serializer.h"
#include "por/unit_builders.h"
#include "serialization/codec.h"

namespace {

using namespace PorTest;
namespace S = Serialization;

// --- A small polymorphic hierarchy -----------------------------------------

struct Shape : S::Serializable {
  std::string label;
  // Shapes are compared by value through this method, because reading creates new objects whose
  // addresses never match the originals.
  virtual bool Equals(const Shape& other) const = 0;
  // Circle and Polygon call these base methods first in their own Serialize and Deserialize, so
  // label is written and read with each derived object.
  void Serialize(S::Serializer& s) const override { S::Write(s, "label", label); }
  void Deserialize(S::Deserializer& d) override { S::Read(d, "label", label); }
};

struct Circle : Shape {
  double radius = 0;
  // This id is the same string given to the class's ClassRegistration below; ShapesOfHelpers shows
  // it as the IsPolymorph trait value of a written pointer.
  const char* GetClassId() const override { return "Test::Circle"; }
  bool Equals(const Shape& other) const override {
    // dynamic_cast yields null for any other concrete type, so a Circle never equals a Polygon,
    // even when the labels match.
    auto* c = dynamic_cast<const Circle*>(&other);
    return c && c->label == label && c->radius == radius;
  }
  void Serialize(S::Serializer& s) const override {
    Shape::Serialize(s);
    S::Write(s, "radius", radius);
  }
  void Deserialize(S::Deserializer& d) override {
    Shape::Deserialize(d);
    S::Read(d, "radius", radius);
  }
};

struct Polygon : Shape {
  // Points are compared with vector equality, so their order and count must both survive the round
  // trip.
  std::vector<std::pair<int, int>> points;
  const char* GetClassId() const override { return "Test::Polygon"; }
  bool Equals(const Shape& other) const override {
    auto* p = dynamic_cast<const Polygon*>(&other);
    return p && p->label == label && p->points == points;
  }
  void Serialize(S::Serializer& s) const override {
    Shape::Serialize(s);
    S::Write(s, "points", points);
  }
  void Deserialize(S::Deserializer& d) override {
    Shape::Deserialize(d);
    S::Read(d, "points", points);
  }
};

// These objects register the two concrete shapes under the same ids their GetClassId returns,
// during static initialization, before any test runs.
const S::ClassRegistration<Circle> kCircle("Test::Circle");
const S::ClassRegistration<Polygon> kPolygon("Test::Polygon");

// Two nulls count as equal and a null never equals a set pointer; otherwise the dynamic type's
// Equals decides. For example, (null, null) gives true and (null, circle) gives false.
bool SameShape(const Shape* a, const Shape* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->Equals(*b);
}

// P can be shared_ptr or unique_ptr, since only get() is used. Elements are paired by index, so a
// null at index 1 must still be null at index 1.
template <class P>
bool SameShapes(const std::vector<P>& a, const std::vector<P>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameShape(a[i].get(), b[i].get())) return false;
  }
  return true;
}

// --- Plain objects ---------------------------------------------------------

struct Address {
  std::string city;
  // street is a UTF-16 string, which exercises the wide-string path next to the narrow city.
  std::u16string street;
  unsigned short zip = 0;
  bool operator==(const Address& o) const { return city == o.city && street == o.street && zip == o.zip; }
  void Serialize(S::Serializer& s) const {
    S::Write(s, "city", city);
    S::Write(s, "street", street);
    S::Write(s, "zip", zip);
  }
  void Deserialize(S::Deserializer& d) {
    S::Read(d, "city", city);
    S::Read(d, "street", street);
    S::Read(d, "zip", zip);
  }
};

// OlderVersionsReadWithTheDefault supplies health as a Byte unit holding 1, which reads back as
// kGood.
enum class Health : unsigned char { kGood = 1, kDegraded = 2 };

struct Disk {
  // The writer's version is 2. Deserialize reads model only when the subject version is at least
  // 2.
  static constexpr std::uint64_t kSerializationVersion = 2;
  Common::Guid id;
  unsigned long long size = 0;
  std::vector<unsigned char> header;
  Health health = Health::kGood;
  std::string model;  // since version 2
  bool operator==(const Disk& o) const {
    return id == o.id && size == o.size && header == o.header && health == o.health && model == o.model;
  }
  void Serialize(S::Serializer& s) const {
    S::Write(s, "id", id);
    S::Write(s, "size", size);
    S::Write(s, "header", header);
    S::Write(s, "health", health);
    S::Write(s, "model", model);
  }
  void Deserialize(S::Deserializer& d) {
    S::Read(d, "id", id);
    S::Read(d, "size", size);
    S::Read(d, "header", header);
    S::Read(d, "health", health);
    // When the read is skipped, model keeps whatever it held before rather than being cleared;
    // OlderVersionsReadWithTheDefault checks that "kept" survives.
    if (d.GetSubjectVersion() >= 2) S::Read(d, "model", model);
  }
};

struct Machine {
  // Version 3 gates the embedded field in Deserialize, and the round-trip test expects a Version
  // trait of 3 on the written root.
  static constexpr std::uint64_t kSerializationVersion = 3;
  // The list is built once in a function-local static, so each call returns the same pointer. The
  // round-trip test finds its Is and Searchable entries as traits on the root unit.
  static S::MetaInfoListPtr SerializationMetaInfo() {
    static const S::MetaInfoListPtr meta =
        S::MakeMetaInfo({S::MetaInfoTrait::String("Is", "Test::Machine"), S::MetaInfoTrait::Nil("Searchable")});
    return meta;
  }

  std::string name;
  bool online = false;
  int rank = 0;
  long long offset = 0;
  long delta = 0;
  unsigned long count = 0;
  short level = 0;
  unsigned char flags = 0;
  unsigned int mask = 0;
  double load = 0;
  float ratio = 0;
  // This error carries a nested cause. SameError compares code, message and line tag, but only the
  // cause's code.
  Common::Error lastError;
  // ExpectSame compares the buffer by its bytes, not by identity.
  S::SharedBuffer thumbnail;

  std::vector<Disk> disks;
  std::map<std::string, std::vector<int>> tags;
  std::multimap<int, std::u16string> notes;
  std::set<std::string> labels;
  std::list<double> samples;
  std::vector<std::vector<int>> matrix;
  // This map holds both a set and an empty optional as values, so both states are checked inside a
  // container.
  std::map<int, std::optional<std::string>> sparse;

  std::optional<Address> address;
  // MakeMachine leaves this empty, so the read covers an absent optional object.
  std::optional<Address> noAddress;
  std::optional<std::optional<int>> nested;
  // This outer optional is set but holds an empty inner optional, which is a different state from
  // an empty outer optional.
  std::optional<std::optional<int>> nestedEmpty;
  std::optional<std::vector<std::string>> aliases;

  std::shared_ptr<Shape> primary;
  std::unique_ptr<Shape> secondary;
  // none stays null, and ExpectSame checks only that the read side is null as well.
  std::shared_ptr<Shape> none;
  std::vector<std::shared_ptr<Shape>> shapes;
  std::shared_ptr<Address> home;
  std::unique_ptr<int> limit;
  std::shared_ptr<std::vector<int>> shared;
  std::shared_ptr<std::optional<int>> maybe;       // set, holding an empty optional
  std::unique_ptr<std::shared_ptr<int>> wrapped;   // set, holding a null pointer
  struct OwnedRaw {  // owns what a raw pointer field points to
    Address* pointer = nullptr;
    OwnedRaw() = default;
    // Moving hands the pointee over and nulls the source, so the moved-from destructor does not
    // delete the same Address.
    OwnedRaw(OwnedRaw&& other) noexcept : pointer(other.pointer) { other.pointer = nullptr; }
    ~OwnedRaw() { delete pointer; }
  } raw;
  std::unique_ptr<Shape> embedded;  // as a {"ClassID", "Object"} object
  // This unit is written and read through the PorAware interfaces rather than the generic codec
  // helpers.
  std::shared_ptr<const Por::View::Unit> extra;

  void Serialize(S::Serializer& s) const {
    S::Write(s, "name", name);
    S::Write(s, "online", online);
    S::Write(s, "rank", rank);
    S::Write(s, "offset", offset);
    S::Write(s, "delta", delta);
    S::Write(s, "count", count);
    S::Write(s, "level", level);
    S::Write(s, "flags", flags);
    S::Write(s, "mask", mask);
    S::Write(s, "load", load);
    S::Write(s, "ratio", ratio);
    S::Write(s, "lastError", lastError);
    S::Write(s, "thumbnail", thumbnail);
    S::Write(s, "disks", disks);
    S::Write(s, "tags", tags);
    S::Write(s, "notes", notes);
    S::Write(s, "labels", labels);
    S::Write(s, "samples", samples);
    S::Write(s, "matrix", matrix);
    S::Write(s, "sparse", sparse);
    S::Write(s, "address", address);
    S::Write(s, "noAddress", noAddress);
    S::Write(s, "nested", nested);
    S::Write(s, "nestedEmpty", nestedEmpty);
    S::Write(s, "aliases", aliases);
    S::Write(s, "primary", primary);
    S::Write(s, "secondary", secondary);
    S::Write(s, "none", none);
    S::Write(s, "shapes", shapes);
    S::Write(s, "home", home);
    S::Write(s, "limit", limit);
    S::Write(s, "shared", shared);
    S::Write(s, "maybe", maybe);
    S::Write(s, "wrapped", wrapped);
    // Only the pointer is passed to Write; raw keeps ownership of the Address.
    S::Write(s, "raw", raw.pointer);
    // A null embedded writes nothing under this name.
    if (embedded) S::WritePolymorphic(s, "embedded", *embedded);
    // Serialize requires the serializer to offer PorAwareSerializer, which PORSerializer does (see
    // OffersItsInterfacesAndKeepsState in serializer_test).
    S::QueryInterface<Por::Serialization::PorAwareSerializer>(s)->WriteUnit({"extra"}, extra.get());
  }

  void Deserialize(S::Deserializer& d) {
    S::Read(d, "name", name);
    S::Read(d, "online", online);
    S::Read(d, "rank", rank);
    S::Read(d, "offset", offset);
    S::Read(d, "delta", delta);
    S::Read(d, "count", count);
    S::Read(d, "level", level);
    S::Read(d, "flags", flags);
    S::Read(d, "mask", mask);
    S::Read(d, "load", load);
    S::Read(d, "ratio", ratio);
    S::Read(d, "lastError", lastError);
    S::Read(d, "thumbnail", thumbnail);
    S::Read(d, "disks", disks);
    S::Read(d, "tags", tags);
    S::Read(d, "notes", notes);
    S::Read(d, "labels", labels);
    S::Read(d, "samples", samples);
    S::Read(d, "matrix", matrix);
    S::Read(d, "sparse", sparse);
    S::Read(d, "address", address);
    S::Read(d, "noAddress", noAddress);
    S::Read(d, "nested", nested);
    S::Read(d, "nestedEmpty", nestedEmpty);
    S::Read(d, "aliases", aliases);
    S::Read(d, "primary", primary);
    S::Read(d, "secondary", secondary);
    S::Read(d, "none", none);
    S::Read(d, "shapes", shapes);
    S::Read(d, "home", home);
    S::Read(d, "limit", limit);
    S::Read(d, "shared", shared);
    S::Read(d, "maybe", maybe);
    S::Read(d, "wrapped", wrapped);
    // raw owns its pointee, so the old Address is released before Read stores a new pointer into
    // raw.pointer.
    delete raw.pointer;
    S::Read(d, "raw", raw.pointer);
    // When the subject version is below 3, embedded keeps its current value.
    if (d.GetSubjectVersion() >= 3) embedded = S::ReadPolymorphic<Shape>(d, "embedded");
    S::QueryInterface<Por::Serialization::PorAwareDeserializer>(d)->ReadUnit({"extra"}, extra);
  }
};

// Only the cause's code is compared, not the cause's message or location.
bool SameError(const Common::Error& a, const Common::Error& b) {
  return a.Code() == b.Code() && a.Message() == b.Message() && a.LineTag() == b.LineTag() &&
         a.Cause().Code() == b.Cause().Code();
}

// Each field is checked separately so that a failure names it. Each ASSERT returns from this
// function before a null pointer would be dereferenced.
void ExpectSame(const Machine& a, const Machine& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.online, b.online);
  EXPECT_EQ(a.rank, b.rank);
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_EQ(a.delta, b.delta);
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.level, b.level);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.mask, b.mask);
  EXPECT_EQ(a.load, b.load);
  EXPECT_EQ(a.ratio, b.ratio);
  EXPECT_TRUE(SameError(a.lastError, b.lastError));
  // Both buffers are copied into byte vectors; here each holds the three bytes {1, 0, 2}.
  EXPECT_EQ(std::vector<unsigned char>(a.thumbnail.begin(), a.thumbnail.end()),
            std::vector<unsigned char>(b.thumbnail.begin(), b.thumbnail.end()));
  EXPECT_EQ(a.disks, b.disks);
  EXPECT_EQ(a.tags, b.tags);
  EXPECT_EQ(a.notes, b.notes);
  EXPECT_EQ(a.labels, b.labels);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_EQ(a.matrix, b.matrix);
  EXPECT_EQ(a.sparse, b.sparse);
  EXPECT_EQ(a.address, b.address);
  EXPECT_EQ(a.noAddress, b.noAddress);
  EXPECT_EQ(a.nested, b.nested);
  EXPECT_EQ(a.nestedEmpty, b.nestedEmpty);
  EXPECT_EQ(a.aliases, b.aliases);
  EXPECT_TRUE(SameShape(a.primary.get(), b.primary.get()));
  EXPECT_TRUE(SameShape(a.secondary.get(), b.secondary.get()));
  EXPECT_EQ(b.none, nullptr);
  EXPECT_TRUE(SameShapes(a.shapes, b.shapes));
  ASSERT_TRUE(a.home && b.home);
  EXPECT_EQ(*a.home, *b.home);
  ASSERT_TRUE(a.limit && b.limit);
  EXPECT_EQ(*a.limit, *b.limit);
  ASSERT_TRUE(a.shared && b.shared);
  EXPECT_EQ(*a.shared, *b.shared);
  // A pointer to something empty is not a null pointer.
  ASSERT_TRUE(a.maybe && b.maybe);
  EXPECT_EQ(*a.maybe, *b.maybe);
  ASSERT_TRUE(a.wrapped && b.wrapped);
  EXPECT_EQ(*a.wrapped, *b.wrapped);
  ASSERT_TRUE(a.raw.pointer && b.raw.pointer);
  EXPECT_EQ(*a.raw.pointer, *b.raw.pointer);
  EXPECT_TRUE(SameShape(a.embedded.get(), b.embedded.get()));
  ASSERT_TRUE(a.extra && b.extra);
  // CompareUnits returns 0 when the two trees are equal.
  EXPECT_EQ(Por::Util::CompareUnits(*a.extra, *b.extra), 0);
}

Machine MakeMachine() {
  Machine m;
  m.name = "esx-01 \xE2\x82\xAC";  // euro sign: UTF-8 through UTF-16 and back
  m.online = true;
  m.rank = -17;
  // -(1 << 40) needs more than 32 bits, so a narrowing to 32 bits would change it.
  m.offset = -(1ll << 40);
  m.delta = -5;
  // ~0ul is the largest unsigned long, with every bit set.
  m.count = ~0ul;
  // -300 does not fit in a char, so this checks the short width.
  m.level = -300;
  // 0xA5 and 0xDEADBEEF both have their top bit set, so sign handling in the unsigned fields would
  // show.
  m.flags = 0xA5;
  m.mask = 0xDEADBEEF;
  m.load = 0.75;
  m.ratio = 1.25f;
  // The outer error has a location and an inner cause with code 0x17; SameError checks both codes.
  m.lastError = Common::Error(0xFA0001, u"outer", Common::ErrorLocation{1, "f", "g", 3},
                              Common::Error(0x17, u"inner", Common::ErrorLocation{}));
  // The three bytes include a zero, so the length comes from the count 3 and not from a
  // terminator.
  m.thumbnail = S::SharedBuffer::Copy("\x01\x00\x02", 3);

  Disk d1;
  // Only Data1 and the last Data4 byte are set, which is enough to tell d1 apart from the default
  // disk next to it.
  d1.id.Data1 = 0xF7B9FC1A;
  d1.id.Data4[7] = 0x9C;
  d1.size = 1ull << 42;
  d1.header = {0, 1, 2, 255};
  d1.health = Health::kDegraded;
  d1.model = "NVMe";
  // The second disk is default-constructed, so the vector also carries a default element.
  m.disks = {d1, Disk{}};

  // The "empty" key checks an empty vector as a map value.
  m.tags = {{"env", {1, 2}}, {"empty", {}}};
  // Two notes share key 1. std::multimap keeps equal keys in insertion order, and equality
  // compares in that order.
  m.notes = {{1, u"a"}, {1, u"b"}, {0, u"c"}};
  m.labels = {"x", "y"};
  m.samples = {0.5, -1.0};
  // The middle row is empty, so an empty inner vector sits between non-empty ones.
  m.matrix = {{1, 2}, {}, {3}};
  // Key 2 maps to an empty optional.
  m.sparse = {{1, std::string("one")}, {2, std::nullopt}};

  m.address = Address{"Bern", u"Hauptgasse 1", 3011};
  m.nested = std::optional<int>(4);
  m.nestedEmpty = std::optional<int>();
  m.aliases = std::vector<std::string>{"a", "b"};

  auto circle = std::make_shared<Circle>();
  circle->label = "c";
  circle->radius = 2;
  m.primary = circle;
  auto polygon = std::make_unique<Polygon>();
  polygon->label = "p";
  polygon->points = {{0, 0}, {1, 2}};
  m.secondary = std::move(polygon);
  // The same circle is both primary and shapes[0], followed by a null entry and a default Polygon;
  // SameShapes compares by value, so shared identity is not checked.
  m.shapes = {circle, nullptr, std::make_shared<Polygon>()};
  m.home = std::make_shared<Address>(Address{"Zug", u"", 6300});
  m.limit = std::make_unique<int>(12);
  m.shared = std::make_shared<std::vector<int>>(std::vector<int>{7, 8});
  m.maybe = std::make_shared<std::optional<int>>();
  m.wrapped = std::make_unique<std::shared_ptr<int>>();
  m.raw.pointer = new Address{"Basel", u"x", 4000};
  auto embedded = std::make_unique<Circle>();
  embedded->radius = 9;
  m.embedded = std::move(embedded);
  // extra is a composite whose property k is a string carrying a trait t with a Nil value.
  m.extra = Composite(Prop("k", With(Str(u"v"), "t", Nil())));
  return m;
}

TEST(SerializationRoundTripTest, ObjectGraphReadsBackEqual) {
  const Machine original = MakeMachine();
  // The ASSERT stops the test before the tree is dereferenced when SerializeToUnit returns null.
  UnitPtr unit = Por::Serialization::SerializeToUnit(original, Factory());
  ASSERT_NE(unit, nullptr);

  Machine read;
  Por::Serialization::DeserializeFromUnit(*unit, read, Factory());
  ExpectSame(original, read);

  // The tree carries the class's version and meta-information.
  EXPECT_EQ(Por::Util::GetValue<unsigned long long>(
                Por::Util::GetUniqueTraitByName(*unit, Por::Name("Version"))),
            3u);
  // The entries of Machine::SerializationMetaInfo appear as traits on the root unit.
  EXPECT_TRUE(Por::Util::HasTraitWithValue(*unit, Por::Name("Is"), *Str(u"Test::Machine")));
  EXPECT_TRUE(Por::Util::HasTrait(*unit, Por::Name("Searchable")));
  // Writing what was read gives the same tree again.
  UnitPtr again = Por::Serialization::SerializeToUnit(read, Factory());
  // Comparing with a second write catches fields that read back differently even when ExpectSame
  // passes. On failure, the first tree is printed.
  EXPECT_EQ(Por::Util::CompareUnits(*unit, *again), 0) << Por::Util::UnitToString(*unit);
}

TEST(SerializationRoundTripTest, OlderVersionsReadWithTheDefault) {
  // A disk written before "model" existed: no Version trait, default 1.
  UnitPtr unit = Composite(Prop("id", GuidUnit(Common::Guid{})), Prop("size", QWord(5)),
                           Prop("header", BlobUnit({})), Prop("health", Byte(1)));
  // model is preset so the test can show it is left alone.
  Disk disk;
  disk.model = "kept";
  // The trailing 1 is the version assumed when the tree has no Version trait, so Disk sees subject
  // version 1 and skips model.
  Por::Serialization::DeserializeFromUnit(*unit, disk, Factory(), 1);
  // size comes from the QWord unit holding 5.
  EXPECT_EQ(disk.size, 5u);
  EXPECT_EQ(disk.model, "kept");
}

TEST(SerializationRoundTripTest, ShapesOfHelpers) {
  // Holder's Deserialize is empty because this test only writes.
  struct Holder {
    std::vector<int> v{1, 2};
    std::shared_ptr<Shape> p;
    void Serialize(S::Serializer& s) const {
      S::Write(s, "v", v);
      S::Write(s, "p", p);
    }
    void Deserialize(S::Deserializer&) {}
  } holder;
  auto circle = std::make_shared<Circle>();
  circle->radius = 1;
  holder.p = circle;
  UnitPtr unit = Por::Serialization::SerializeToUnit(holder, Factory());
  // Properties appear sorted by name, so p comes before v. The pointee gets IsReference first and
  // IsPolymorph outside it, and the empty label is still written as an empty string.
  UnitPtr expected = Composite(
      Prop("p", Composite(Prop("shared_ptr",
                               With(With(Composite(Prop("label", Str(u"")), Prop("radius", Double(1))),
                                         "IsReference", Str(u"shared_ptr")),
                                    "IsPolymorph", Str(u"Test::Circle"))))),
      Prop("v", Composite(Prop("vector", With(Array(SDWord(1), SDWord(2)), "IsContainer", Str(u"vector"))))));
  EXPECT_EQ(Por::Util::CompareUnits(*unit, *expected), 0) << Por::Util::UnitToString(*unit);
}

}  // namespace
