// The deserializer on arbitrary unit trees, read with a fixed object schema
// (every value kind, every container, pointer and optional shape, polymorphic
// objects, embedded units, a recursive object). It must return the object or
// throw a Common::Error; never crash, leak, throw anything else, or change
// the tree it reads.
//
// The tree is what the serializer writes for an object built from the input,
// then damaged as the input says: properties and elements dropped, replaced
// by units of any kind (marker traits included, optionally nested thousands
// of levels deep) or added, traits added and removed. An undamaged tree
// reads back to an object that writes the same tree; a damaged one that
// reads without error gives an object that writes a tree which reads again.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "por/por.h"
#include "por/serialize/por_deserializer.h"
#include "por/serialize/por_serializer.h"
#include "runtime/strings.h"
#include "serialization/class_registry.h"
#include "serialization/codec.h"

namespace {

// Levels of the deepest nesting a replacement unit may carry.
constexpr std::uint64_t kDeepLevels = VMFS_FUZZ_DEEP_LEVELS;
// Levels of Record inside Record that reading follows; the schema's own
// recursion is ours, not the deserializer's.
constexpr int kObjectDepth = 6;

using UnitPtr = std::unique_ptr<Por::Construction::Unit>;
using Serialization::NodeDescriptor;

using FuzzInput::Check;
using FuzzInput::Depth;
using FuzzInput::Factory;
using FuzzInput::Input;

// Builds a UTF-16 string of 0 to 3 units. The length is the next byte mod 4, so a byte of 7 gives
// 3 units, each cast from in.Bits(2).
std::u16string Wide(Input& in) {
  std::u16string text;
  for (int n = in.Byte() % 4; n > 0; --n) text += static_cast<char16_t>(in.Bits(2));
  return text;
}

// Narrow strings are UTF-8 and travel as UTF-16: other bytes do not come
// back as they were, so these are printable ASCII.
std::string Narrow(Input& in) {
  // Each character is 0x20 plus a byte mod 95, so it falls in 0x20..0x7E. For example, byte 200
  // gives 200 % 95 = 10, and 0x20 + 10 is '*'.
  std::string text;
  for (int n = in.Byte() % 4; n > 0; --n) text += static_cast<char>(0x20 + in.Byte() % 95);
  return text;
}

// Unlike Narrow, any byte value may appear here. MakeRecord copies the result into the shared
// buffer.
std::string Bytes(Input& in) {
  std::string bytes;
  for (int n = in.Byte() % 4; n > 0; --n) bytes += static_cast<char>(in.Byte());
  return bytes;
}

double Real(Input& in) {
  // The raw bits are reinterpreted as a double through memcpy rather than a pointer cast.
  // Infinities, subnormals and negative zero pass through unchanged.
  const std::uint64_t bits = in.Bits(8);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return std::isnan(value) ? 0.5 : value;  // NaN is unequal to itself
}

// --- The schema -------------------------------------------------------------

struct Leaf {
  int number = 0;
  std::u16string text;
  // Leaf writes and reads the same two names. Both names are in kNames, so Damage can replace or
  // add them where the reader looks.
  void Serialize(Serialization::Serializer& s) const {
    Serialization::Write(s, "number", number);
    Serialization::Write(s, "text", text);
  }
  void Deserialize(Serialization::Deserializer& d) {
    Serialization::Read(d, "number", number);
    Serialization::Read(d, "text", text);
  }
  // Leaves are ordered by number alone, so two leaves with equal numbers compare as equivalent
  // whatever their text.
  bool operator<(const Leaf& other) const { return number < other.number; }
};

// An empty polymorphic base. Record holds it through shared_ptr and unique_ptr, so the reader has
// to create the concrete class from the class id stored in the tree.
struct Shape : Serialization::Serializable {};

struct Circle final : Shape {
  double radius = 0;
  // The returned id must match the registration name below; the reader finds the class by that id.
  // kWords also carries "Fuzz::Nothing", which no registration names.
  const char* GetClassId() const override { return "Fuzz::Circle"; }
  void Serialize(Serialization::Serializer& s) const override { Serialization::Write(s, "radius", radius); }
  void Deserialize(Serialization::Deserializer& d) override { Serialization::Read(d, "radius", radius); }
};

struct Polygon final : Shape {
  std::vector<int> sides;
  const char* GetClassId() const override { return "Fuzz::Polygon"; }
  void Serialize(Serialization::Serializer& s) const override { Serialization::Write(s, "sides", sides); }
  void Deserialize(Serialization::Deserializer& d) override { Serialization::Read(d, "sides", sides); }
};

// These registrations have namespace scope, so they exist before the first call to
// LLVMFuzzerTestOneInput and both shapes can be created by id while reading.
const Serialization::ClassRegistration<Circle> kCircle("Fuzz::Circle");
const Serialization::ClassRegistration<Polygon> kPolygon("Fuzz::Polygon");

// Counts how many Record levels of children and next are currently being read. Read resets it to
// zero before each deserialization.
int g_objectDepth = 0;

struct Record {
  // After reading an undamaged tree, the entry point checks that version equals this value.
  static constexpr std::uint64_t kSerializationVersion = 2;

  bool flag = false;
  unsigned char byte = 0;
  Common::Guid guid;
  Common::Error error;
  std::u16string wide;
  unsigned int dword = 0;
  double real = 0;
  unsigned long long qword = 0;
  int sdword = 0;
  long long sqword = 0;
  std::string narrow;
  short sword = 0;
  unsigned short word = 0;
  std::vector<unsigned char> blob;
  Serialization::SharedBuffer buffer;
  std::vector<Leaf> leaves;
  std::list<std::string> names;
  std::set<int> ids;
  std::map<std::string, Leaf> byName;
  std::multimap<int, std::u16string> multi;
  std::shared_ptr<Leaf> shared;
  std::unique_ptr<Leaf> unique;
  std::optional<Leaf> optional;
  std::optional<std::optional<int>> nested;
  std::vector<std::optional<int>> optionals;
  std::shared_ptr<Shape> shape;
  std::vector<std::unique_ptr<Shape>> shapes;
  UnitPtr unit;
  std::vector<Record> children;
  std::shared_ptr<Record> next;
  // Never written. Deserialize alone fills it, from GetSubjectVersion.
  std::uint64_t version = 0;

  // Properties are written in the same order Deserialize reads them. The field optional travels
  // under the name "maybe", which is the name kNames lists.
  void Serialize(Serialization::Serializer& s) const {
    using Serialization::Write;
    Write(s, "flag", flag);
    Write(s, "byte", byte);
    Write(s, "guid", guid);
    Write(s, "error", error);
    Write(s, "wide", wide);
    Write(s, "dword", dword);
    Write(s, "real", real);
    Write(s, "qword", qword);
    Write(s, "sdword", sdword);
    Write(s, "sqword", sqword);
    Write(s, "narrow", narrow);
    Write(s, "sword", sword);
    Write(s, "word", word);
    Write(s, "blob", blob);
    Write(s, "buffer", buffer);
    Write(s, "leaves", leaves);
    Write(s, "names", names);
    Write(s, "ids", ids);
    Write(s, "byName", byName);
    Write(s, "multi", multi);
    Write(s, "shared", shared);
    Write(s, "unique", unique);
    Write(s, "maybe", optional);
    Write(s, "nested", nested);
    Write(s, "optionals", optionals);
    Write(s, "shape", shape);
    Write(s, "shapes", shapes);
    // The unit is a raw tree rather than a schema value, so it goes through the POR-aware
    // interface. An empty unit is passed as a null pointer.
    Serialization::QueryInterface<Por::Serialization::PorAwareSerializer>(s)->WriteUnit(
        NodeDescriptor("unit"), unit.get());
    Write(s, "children", children);
    Write(s, "next", next);
  }

  void Deserialize(Serialization::Deserializer& d) {
    using Serialization::Read;
    // The version is taken before any property is read.
    version = d.GetSubjectVersion();
    Read(d, "flag", flag);
    Read(d, "byte", byte);
    Read(d, "guid", guid);
    Read(d, "error", error);
    Read(d, "wide", wide);
    Read(d, "dword", dword);
    Read(d, "real", real);
    Read(d, "qword", qword);
    Read(d, "sdword", sdword);
    Read(d, "sqword", sqword);
    Read(d, "narrow", narrow);
    Read(d, "sword", sword);
    Read(d, "word", word);
    Read(d, "blob", blob);
    Read(d, "buffer", buffer);
    Read(d, "leaves", leaves);
    Read(d, "names", names);
    Read(d, "ids", ids);
    Read(d, "byName", byName);
    Read(d, "multi", multi);
    Read(d, "shared", shared);
    Read(d, "unique", unique);
    Read(d, "maybe", optional);
    Read(d, "nested", nested);
    Read(d, "optionals", optionals);
    Read(d, "shape", shape);
    Read(d, "shapes", shapes);
    Serialization::QueryInterface<Por::Serialization::PorAwareDeserializer>(d)->ReadUnit(
        NodeDescriptor("unit"), unit);
    // This is the reader's only bound on Record inside Record. Past kObjectDepth levels, children
    // and next stay empty, so a damaged tree that nests records through those names cannot drive
    // recursion without limit. MakeRecord builds only three levels (depths 0, 1 and 2), which are
    // all read, so undamaged trees come back whole.
    if (g_objectDepth < kObjectDepth) {
      ++g_objectDepth;
      // The destructor lowers the counter even when a Read below throws a Common::Error. This
      // keeps the counter balanced on every exit path.
      struct Leave {
        ~Leave() { --g_objectDepth; }
      } leave;
      Read(d, "children", children);
      Read(d, "next", next);
    }
  }
};

// The top-level object. Copying is deleted because the destructor deletes raw, so two copies would
// delete the same Leaf.
struct Root {
  Record record;
  Leaf* raw = nullptr;  // read with new, owned here
  Root() = default;
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  ~Root() { delete raw; }
  void Serialize(Serialization::Serializer& s) const {
    Serialization::Write(s, "record", record);
    Serialization::Write(s, "raw", raw);
  }
  void Deserialize(Serialization::Deserializer& d) {
    Serialization::Read(d, "record", record);
    // The entry point always reads into a freshly constructed Root, so raw starts out null here.
    Serialization::Read(d, "raw", raw);
  }
};

// --- Objects and units from the input ---------------------------------------

Leaf MakeLeaf(Input& in) { return Leaf{static_cast<int>(in.Bits(2)), Wide(in)}; }

// MakeRecord and MakeUnit call each other, so one needs a declaration before its definition.
UnitPtr MakeUnit(Input& in, int depth);

// Consumes the input in field order. Only Data1 and the last byte of Data4 of the guid are set.
// Children and next are built only while depth is below 2, and children stop being added once the
// input is done.
void MakeRecord(Input& in, Record& r, int depth) {
  r.flag = in.Byte() & 1;
  r.byte = in.Byte();
  r.guid.Data1 = static_cast<std::uint32_t>(in.Bits(4));
  r.guid.Data4[7] = in.Byte();
  // An odd byte sets an error with a message and location; otherwise error keeps its default
  // value.
  if (in.Byte() & 1) {
    r.error = Common::Error(static_cast<std::uint32_t>(in.Bits(4)), Wide(in),
                            Common::ErrorLocation{in.Bits(2), "file", "function", in.Byte()});
  }
  r.wide = Wide(in);
  r.dword = static_cast<unsigned int>(in.Bits(4));
  r.real = Real(in);
  r.qword = in.Bits(8);
  r.sdword = static_cast<int>(in.Bits(4));
  r.sqword = static_cast<long long>(in.Bits(8));
  r.narrow = Narrow(in);
  r.sword = static_cast<short>(in.Bits(2));
  r.word = static_cast<unsigned short>(in.Bits(2));
  for (int n = in.Byte() % 4; n > 0; --n) r.blob.push_back(in.Byte());
  const std::string bytes = Bytes(in);
  r.buffer = Serialization::SharedBuffer::Copy(bytes.data(), bytes.size());
  for (int n = in.Byte() % 3; n > 0; --n) r.leaves.push_back(MakeLeaf(in));
  for (int n = in.Byte() % 3; n > 0; --n) r.names.push_back(Narrow(in));
  // Values come from Bits(1), so repeated inserts often coincide and the set keeps one copy of
  // each. Three inserts of the same value leave a single element.
  for (int n = in.Byte() % 3; n > 0; --n) r.ids.insert(static_cast<int>(in.Bits(1)));
  for (int n = in.Byte() % 3; n > 0; --n) r.byName.emplace(Narrow(in), MakeLeaf(in));
  // Keys are limited to 0..2, so duplicate keys are common and exercise the multimap's handling of
  // repeats.
  for (int n = in.Byte() % 3; n > 0; --n) r.multi.emplace(static_cast<int>(in.Byte() % 3), Wide(in));
  // The bits of one byte choose the optional members: 1 shared, 2 unique, 4 optional, 8 nested
  // engaged, 16 inner engaged, 32 shape, 64 unit, 128 next. For example, 0x29 (32+8+1) sets
  // shared, shape, and a nested that is engaged but holds an empty inner value.
  const std::uint8_t set = in.Byte();
  if (set & 1) r.shared = std::make_shared<Leaf>(MakeLeaf(in));
  if (set & 2) r.unique = std::make_unique<Leaf>(MakeLeaf(in));
  if (set & 4) r.optional = MakeLeaf(in);
  if (set & 8) r.nested = set & 16 ? std::optional<int>(static_cast<int>(in.Bits(2))) : std::optional<int>();
  for (int n = in.Byte() % 3; n > 0; --n) {
    r.optionals.push_back(in.Byte() & 1 ? std::optional<int>(in.Byte()) : std::nullopt);
  }
  if (set & 32) {
    auto circle = std::make_shared<Circle>();
    circle->radius = Real(in);
    r.shape = circle;
  }
  for (int n = in.Byte() % 3; n > 0; --n) {
    auto polygon = std::make_unique<Polygon>();
    for (int k = in.Byte() % 3; k > 0; --k) polygon->sides.push_back(in.Byte());
    r.shapes.push_back(std::move(polygon));
  }
  if (set & 64) {
    // The unit is built at depth 3, so its own arrays, composites and traits get at most one level
    // of children, unless the deep Nest wrapping applies.
    r.unit = MakeUnit(in, 3);
    r.unit->GetTraits().Remove(Por::Name("IsEmpty"));  // that reads back as null
  }
  // Stopping at depth 2 bounds both the size of the written tree and how much the reader must
  // follow.
  if (depth < 2) {
    for (int n = in.Byte() % 3; n > 0 && !in.Done(); --n) {
      r.children.emplace_back();
      MakeRecord(in, r.children.back(), depth + 1);
    }
    if (set & 128) {
      r.next = std::make_shared<Record>();
      MakeRecord(in, *r.next, depth + 1);
    }
  }
}

// Names of the schema and of the protocol, so that replacements land where
// the reader looks.
const char* const kNames[] = {
    "Root",   "record", "raw",     "flag",  "byte",    "guid",      "error",    "wide",
    "dword",  "real",   "qword",   "sdword", "sqword", "narrow",    "sword",    "word",
    "blob",   "buffer", "leaves",  "names", "ids",     "byName",    "multi",    "shared",
    "unique", "maybe", "nested", "optionals", "shape", "shapes", "unit",     "children",
    "next",   "number", "text",    "radius", "sides",  "item",      "key",      "value",
    "ClassID", "Object", "is_init", "is_null", "ptr_mark", "ptr_value", "count", "vector"};
// Trait names that MakeUnit attaches and Damage adds or removes. Some of them coincide with
// property names in kNames.
const char* const kTraits[] = {"IsReference", "IsOptional", "IsPolymorph", "IsEmpty", "Version",
                               "IsRecursive", "IsContainer", "is_init", "is_null", "ptr_mark",
                               "Is", "x"};
// Strings that MakeUnit uses for string units, including both registered class ids and one
// unregistered id.
const char* const kWords[] = {"shared_ptr", "auto_ptr", "raw_ptr", "optional", "vector",
                              "Fuzz::Circle", "Fuzz::Polygon", "Fuzz::Nothing", ""};

template <class T, std::size_t N>
const T& Pick(Input& in, const T (&table)[N]) {
  // The index is the next byte mod N. At the end of the input Byte yields zero, so the first entry
  // is picked.
  return table[in.Byte() % N];
}

// The unit's array or composite value, or null for other kinds.
struct ValueCatcher final : Por::Construction::NullVisitor {
  using Por::Construction::NullVisitor::Visit;
  // NullVisitor ignores every other kind, so at most one of these pointers is set. The pointer
  // refers into the unit and is valid only while that unit lives unchanged.
  void Visit(Por::Construction::ArrayValue& value) override { array = &value; }
  void Visit(Por::Construction::CompositeValue& value) override { composite = &value; }
  Por::Construction::ArrayValue* array = nullptr;
  Por::Construction::CompositeValue* composite = nullptr;
};

Por::Construction::ArrayValue* ArrayOf(Por::Construction::Unit& unit) {
  ValueCatcher catcher;
  // The catcher is passed as a UnitBuilder; afterwards only the recorded array pointer is
  // returned.
  unit.Accept(static_cast<Por::Construction::UnitBuilder&>(catcher));
  return catcher.array;
}

Por::Construction::CompositeValue* CompositeOf(Por::Construction::Unit& unit) {
  ValueCatcher catcher;
  unit.Accept(static_cast<Por::Construction::UnitBuilder&>(catcher));
  return catcher.composite;
}

// A chain `levels` deep around `inner`: composites (property "value"),
// arrays and trait values in the order the input gives.
UnitPtr Nest(UnitPtr inner, std::uint64_t levels, std::uint8_t shape) {
  // The chain is built in a loop, so even very deep chains cost no recursion here. Each level
  // takes ownership of the previous one.
  auto& f = Factory();
  for (std::uint64_t i = 0; i < levels; ++i) {
    UnitPtr outer;
    // Each level uses two bits of shape, and the pattern repeats every four levels. For example,
    // 0x64 gives composite, array, trait on nil, array, then composite again at level 4.
    switch ((shape >> (2 * (i % 4))) & 3) {
      case 0:
      case 3:
        outer = f.CreateComposite();
        Por::Util::AddProperty(*outer, Por::Name("value"), std::move(inner), f);
        break;
      case 1:
        outer = f.CreateArray();
        // A freshly created array is never another kind, so the caught pointer is used without a
        // check.
        ArrayOf(*outer)->PushBack(std::move(inner));
        break;
      default:
        outer = f.CreateNil();
        Por::Util::AddTrait(*outer, Por::Name("IsOptional"), std::move(inner), f);
        break;
    }
    inner = std::move(outer);
  }
  return inner;
}

UnitPtr MakeUnit(Input& in, int depth) {
  auto& f = Factory();
  // choice % 18 selects the kind: 0..14 are scalars, 15 is an array, 16 and 17 are composites.
  // choice >> 5 mod 3 gives 0 to 2 traits. For example, 0x61 (97) gives kind 7, an SDWord, and 3 %
  // 3 = 0 traits.
  const std::uint8_t choice = in.Byte();
  UnitPtr unit;
  switch (choice % 18) {
    case 0: unit = f.CreateNil(); break;
    case 1: unit = f.CreateBoolean(in.Byte() & 1); break;
    case 2: unit = f.CreateByte(in.Byte()); break;
    case 3: unit = f.CreateSByte(static_cast<signed char>(in.Byte())); break;
    case 4: unit = f.CreateWord(static_cast<unsigned short>(in.Bits(2))); break;
    case 5: unit = f.CreateSWord(static_cast<short>(in.Bits(2))); break;
    case 6: unit = f.CreateDWord(static_cast<unsigned int>(in.Bits(4))); break;
    case 7: unit = f.CreateSDWord(static_cast<int>(in.Bits(4))); break;
    case 8: unit = f.CreateQWord(in.Bits(8)); break;
    case 9: unit = f.CreateSQWord(static_cast<long long>(in.Bits(8))); break;
    case 10: unit = f.CreateDouble(Real(in)); break;
    case 11: {
      std::vector<unsigned char> blob(in.Byte() % 4);
      for (auto& b : blob) b = in.Byte();
      unit = f.CreateBlob(blob);
      break;
    }
    // Guid units always carry a default-constructed value.
    case 12: unit = f.CreateGuid(Por::Guid{}); break;
    case 13: {
      const std::string word = Pick(in, kWords);
      unit = f.CreateString(std::u16string(word.begin(), word.end()));
      break;
    }
    case 14: unit = f.CreateError(Common::Error(static_cast<std::uint32_t>(in.Bits(4)), Wide(in),
                                                Common::ErrorLocation{1, "f", "g", 2}));
      break;
    case 15: {
      unit = f.CreateArray();
      // Children are added only below depth 4, and adding stops once the input is done. This
      // bounds the breadth and depth of the generated tree.
      for (int n = depth < 4 ? in.Byte() % 4 : 0; n > 0 && !in.Done(); --n) {
        ArrayOf(*unit)->PushBack(MakeUnit(in, depth + 1));
      }
      break;
    }
    default: {
      unit = f.CreateComposite();
      for (int n = depth < 4 ? in.Byte() % 4 : 0; n > 0 && !in.Done(); --n) {
        Por::Util::AddProperty(*unit, Por::Name(std::string(Pick(in, kNames))), MakeUnit(in, depth + 1), f);
      }
      break;
    }
  }
  // Marker traits, with values of any kind.
  for (int n = (choice >> 5) % 3; n > 0 && depth < 4 && !in.Done(); --n) {
    Por::Util::AddTrait(*unit, Por::Name(std::string(Pick(in, kTraits))), MakeUnit(in, depth + 1), f);
  }
  // Only the top eight choice values wrap the unit. Because 248..255 map to kinds 14, 15, 16, 17,
  // 0, 1, 2 and 3, several kinds can end up deep.
  if (choice >= 0xF8) {
    const std::uint64_t levels = Depth(in, kDeepLevels);
    unit = Nest(std::move(unit), levels, in.Byte());
  }
  return unit;
}

// Damages the tree as the input says; true when anything changed. A zero
// byte (also the end of the input) leaves a unit alone and descends.
bool Damage(Por::Construction::Unit& unit, Input& in, int depth) {
  auto& f = Factory();
  bool changed = false;
  // A trait byte of 0xE0 or higher adds a trait. A byte from 0xC0 to 0xDF removes one by name, and
  // it counts as a change only if something was actually removed. Lower bytes leave the traits
  // alone.
  const std::uint8_t traits = in.Byte();
  if (traits >= 0xE0) {
    Por::Util::AddTrait(unit, Por::Name(std::string(Pick(in, kTraits))), MakeUnit(in, 3), f);
    changed = true;
  } else if (traits >= 0xC0) {
    changed = unit.GetTraits().Remove(Por::Name(std::string(Pick(in, kTraits)))) != 0;
  }
  // Traits at this level are still damaged, but no descent happens past depth 40. This keeps
  // recursion bounded on deep chains that Nest produced.
  if (depth > 40) return changed;
  if (Por::Construction::CompositeValue* composite = CompositeOf(unit)) {
    // Properties are gathered before any change is made, so deleting or adding properties in the
    // loop below never happens while ForEach is walking the composite.
    std::vector<std::pair<std::string, Por::Construction::Unit*>> properties;
    auto each = Por::MakeItemProcessor<Por::Construction::Property>([&](Por::Construction::Property& p) {
      properties.emplace_back(p.GetName().str(), &p.GetUnit());
      return false;
    });
    composite->ForEach(each);
    for (auto& [name, child] : properties) {
      // An action below 0xD0 descends, 0xD0..0xDF deletes the property, and 0xE0 or higher
      // replaces it with a fresh unit under the same name. Each gathered child pointer is used at
      // most once, before its property is deleted.
      const std::uint8_t action = in.Byte();
      if (action < 0xD0) {
        changed |= Damage(*child, in, depth + 1);
      } else if (action < 0xE0) {
        Por::Util::DeleteProperty(unit, Por::Name(name));
        changed = true;
      } else {
        Por::Util::DeleteProperty(unit, Por::Name(name));
        Por::Util::AddProperty(unit, Por::Name(name), MakeUnit(in, 1), f);
        changed = true;
      }
    }
    // The deleted name and the added name are picked independently, so the delete may find
    // nothing, and the add may reuse a name already present.
    if (in.Byte() >= 0xF0) {
      Por::Util::DeleteProperty(unit, Por::Name(std::string(Pick(in, kNames))));
      Por::Util::AddProperty(unit, Por::Name(std::string(Pick(in, kNames))), MakeUnit(in, 1), f);
      changed = true;
    }
  } else if (Por::Construction::ArrayValue* array = ArrayOf(unit)) {
    std::vector<Por::Construction::Unit*> elements;
    auto each = Por::MakeItemProcessor<Por::Construction::Unit>([&](Por::Construction::Unit& u) {
      elements.push_back(&u);
      return false;
    });
    array->ForEach(each);
    // index tracks the element's position in the live array, and it does not advance on a removal.
    // For example, with [a,b,c] and the actions delete, keep, replace: RemoveAt(0) leaves [b,c]; b
    // at index 0 is descended into, so index becomes 1; then c at 1 is replaced and index becomes
    // 2.
    std::uint64_t index = 0;
    for (Por::Construction::Unit* element : elements) {
      const std::uint8_t action = in.Byte();
      if (action < 0xD0) {
        changed |= Damage(*element, in, depth + 1);
        ++index;
      } else if (action < 0xE0) {
        array->RemoveAt(index);
        changed = true;
      } else {
        array->RemoveAt(index);
        array->Insert(index, MakeUnit(in, 1));
        ++index;
        changed = true;
      }
    }
    if (in.Byte() >= 0xF0) {
      array->PushBack(MakeUnit(in, 1));
      changed = true;
    }
  }
  return changed;
}

// Any object of the schema writes.
UnitPtr Write(const Root& root) {
  // Every object of the schema must write, including those read from damaged trees. Any
  // Common::Error here is reported and aborts the run instead of being treated as a refusal.
  UnitPtr tree;
  try {
    Por::Serialization::PORSerializer serializer(Factory(), tree);
    Serialization::WriteRoot(serializer, root);
  } catch (const Common::Error& e) {
    std::fprintf(stderr, "write failed: %s (in %s)\n", Common::ConvertToUtf8(e.Message()).c_str(),
                 e.Function());
    std::abort();
  }
  return tree;
}

// Reads `tree` into `root`; false when it fails with a Common::Error (anything
// else escapes to the fuzzer as a finding).
bool Read(const Por::View::Unit& tree, Root& root, std::uint64_t defaultVersion) {
  // The depth counter is reset so that a previous read that escaped with another exception type
  // cannot skew this one.
  g_objectDepth = 0;
  try {
    Por::Serialization::DeserializeFromUnit(tree, root, Factory(), defaultVersion);
    return true;
  } catch (const Common::Error&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  // The first byte picks a default version from 0 to 3 and passes it to every read.
  const std::uint64_t defaultVersion = in.Byte() % 4;
  UnitPtr tree;
  {
    Root original;
    MakeRecord(in, original.record, 0);
    if (in.Byte() & 1) original.raw = new Leaf(MakeLeaf(in));
    tree = Write(original);
  }
  Check(tree != nullptr);
  const bool damaged = Damage(*tree, in, 0);
  // A copy taken before reading lets the check below prove that the reader left its source tree
  // untouched.
  const UnitPtr before = Por::Util::CopyUnit(*tree, Factory());

  Root read;
  const bool ok = Read(*tree, read, defaultVersion);
  Check(Por::Util::CompareUnits(*tree, *before) == 0);  // the source is never changed
  // An undamaged tree must read without error and report the version the schema writes.
  if (!damaged) Check(ok && read.record.version == Record::kSerializationVersion);
  if (!ok) return 0;

  // What was read writes a tree that reads again to the same tree; an
  // undamaged tree comes back as it was.
  const UnitPtr rewritten = Write(read);
  Check(rewritten != nullptr);
  // An undamaged tree must survive a full round trip unchanged.
  if (!damaged) Check(Por::Util::CompareUnits(*rewritten, *tree) == 0);
  Root again;
  // Even from a damaged tree, whatever was read must write a tree that reads again. Writing that
  // result must then reproduce the same tree, so one round trip reaches a fixed point.
  Check(Read(*rewritten, again, defaultVersion));
  const UnitPtr third = Write(again);
  Check(third != nullptr && Por::Util::CompareUnits(*third, *rewritten) == 0);
  return 0;
}
