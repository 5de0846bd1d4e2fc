// A unit tree built from fuzz bytes must agree with itself everywhere:
// - its deep copy compares equal (both ways) and prints the same;
// - the unit order is antisymmetric against a second tree;
// - written through the generic serialization interface (objects,
//   containers, values, embedded units) and read back with the tree as
//   schema, it yields an equal tree;
// - embedded whole, it reads back equal (null when it carries "IsEmpty");
// - it matches the pattern finalised from its own traitless copy, and a
//   pattern of other conditions (order, ranges, sets, Like, Not, Or,
//   DirectRelative, ...) gives the result known from how it was made.
// A few input bytes can wrap the tree in a chain of composites, arrays and
// trait values thousands of levels deep, or give an error a chain of as many
// causes, so that every walk over units meets depths outside input can build.
// Doubles are never NaN: a NaN is unequal to itself by the unit order.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "por/match.h"
#include "por/por.h"
#include "por/serialize/por_deserializer.h"
#include "por/serialize/por_serializer.h"

namespace {

constexpr std::uint64_t kDeepLevels = VMFS_FUZZ_DEEP_LEVELS;
constexpr std::uint64_t kDeepErrorFrames = VMFS_FUZZ_DEEP_LEVELS;

using UnitPtr = std::unique_ptr<Por::Construction::Unit>;
using Por::Construction::InMemoryUnitFactory;
using Serialization::NodeDescriptor;

using FuzzInput::Check;
using FuzzInput::Depth;
using FuzzInput::Factory;
using FuzzInput::Input;

// Property names avoid the node names that select other shapes.
const char* const kPropertyNames[] = {"a", "b", "item", "value", "x.y", "\xC3\xBC", "key"};
const char* const kTraitNames[] = {"Version", "Is", "IsEmpty", "t", "Searchable", "IsContainer"};

std::u16string Text(Input& in) {
  std::u16string text;
  for (int n = in.Byte() % 6; n > 0; --n) text += static_cast<char16_t>(in.Bits(2));
  return text;
}

Common::Error MakeError(Input& in, int depth) {
  const std::uint32_t code = static_cast<std::uint32_t>(in.Bits(4));
  const std::uint8_t causes = in.Byte();
  Common::Error cause;
  if (causes >= 0xF8) {
    // A long chain of causes from four bytes: frames alike but for the code.
    const std::uint64_t frames = Depth(in, kDeepErrorFrames);
    const std::u16string text = Text(in);
    for (std::uint64_t i = 0; i < frames; ++i) {
      cause = Common::Error(code + static_cast<std::uint32_t>(i), text,
                            Common::ErrorLocation{i, "f", "g", 1}, cause);
    }
  } else if (depth < 2 && causes % 2) {
    cause = MakeError(in, depth + 1);
  }
  return Common::Error(code, Text(in), Common::ErrorLocation{in.Bits(8), "f", "g", in.Byte()}, cause);
}

Por::Construction::ArrayValue& ArrayOf(Por::Construction::Unit& unit) {
  struct Catcher final : Por::Construction::ArrayVisitor {
    using Por::Construction::ArrayVisitor::Visit;
    void Visit(Por::Construction::ArrayValue& value) override { array = &value; }
    Por::Construction::ArrayValue* array = nullptr;
  } catcher;
  unit.Accept(static_cast<Por::Construction::UnitBuilder&>(catcher));
  return *catcher.array;
}

UnitPtr Build(Input& in, int depth) {
  InMemoryUnitFactory& f = Factory();
  unsigned kind = in.Byte() % 17;
  if (depth >= 5 && kind >= 15) kind %= 15;
  switch (kind) {
    case 0: return f.CreateNil();
    case 1: return f.CreateBoolean(in.Byte() & 1);
    case 2: return f.CreateByte(in.Byte());
    case 3: return f.CreateSByte(static_cast<signed char>(in.Byte()));
    case 4: return f.CreateWord(static_cast<unsigned short>(in.Bits(2)));
    case 5: return f.CreateSWord(static_cast<short>(in.Bits(2)));
    case 6: return f.CreateDWord(static_cast<unsigned int>(in.Bits(4)));
    case 7: return f.CreateSDWord(static_cast<int>(in.Bits(4)));
    case 8: return f.CreateQWord(in.Bits(8));
    case 9: return f.CreateSQWord(static_cast<long long>(in.Bits(8)));
    case 10: {
      const std::uint64_t bits = in.Bits(8);
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return f.CreateDouble(std::isnan(value) ? 0.0 : value);
    }
    case 11: {
      Por::Blob blob(in.Byte() % 6);
      for (auto& b : blob) b = in.Byte();
      return f.CreateBlob(blob);
    }
    case 12: {
      Por::Guid guid;
      guid.Data1 = static_cast<std::uint32_t>(in.Bits(4));
      guid.Data2 = static_cast<std::uint16_t>(in.Bits(2));
      for (auto& b : guid.Data4) b = in.Byte();
      return f.CreateGuid(guid);
    }
    case 13: return f.CreateString(Text(in));
    case 14: return f.CreateError(MakeError(in, 0));
    case 15: {
      UnitPtr array = f.CreateArray();
      for (int n = in.Byte() % 4; n > 0 && !in.Done(); --n) ArrayOf(*array).PushBack(Build(in, depth + 1));
      return array;
    }
    default: {
      UnitPtr composite = f.CreateComposite();
      for (int n = in.Byte() % 4; n > 0 && !in.Done(); --n) {
        const char* name = kPropertyNames[in.Byte() % (sizeof kPropertyNames / sizeof *kPropertyNames)];
        Por::Util::AddProperty(*composite, Por::Name(std::string(name)), Build(in, depth + 1), f);
      }
      return composite;
    }
  }
}

// Adds traits from the input to units of the tree.
void AddTraits(Por::Construction::Unit& unit, Input& in) {
  struct Walker final : Por::Construction::NullVisitor {
    using Por::Construction::NullVisitor::Visit;
    explicit Walker(Input& input) : in(input) {}
    void Visit(Por::Construction::ArrayValue& array) override {
      auto each = Por::MakeItemProcessor<Por::Construction::Unit>([&](Por::Construction::Unit& u) {
        AddTraits(u, in);
        return false;
      });
      array.ForEach(each);
    }
    void Visit(Por::Construction::CompositeValue& composite) override {
      auto each = Por::MakeItemProcessor<Por::Construction::Property>([&](Por::Construction::Property& p) {
        AddTraits(p.GetUnit(), in);
        return false;
      });
      composite.ForEach(each);
    }
    Input& in;
  } walker(in);
  for (int n = in.Byte() % 3; n > 0 && !in.Done(); --n) {
    const char* name = kTraitNames[in.Byte() % (sizeof kTraitNames / sizeof *kTraitNames)];
    Por::Util::AddTrait(unit, Por::Name(std::string(name)), Build(in, 4), Factory());
  }
  unit.Accept(static_cast<Por::Construction::UnitBuilder&>(walker));
}

// --- The tree as an object that describes itself --------------------------

struct ValueRef {
  std::uint32_t kind;
  const void* value;
};

ValueRef Ref(const Por::View::Unit& unit) {
  struct Taker final : Por::View::UnitReader {
#define TAKE(Interface, Index) \
  void Visit(const Por::View::Interface& v) override { ref = {Index, &v}; }
    POR_FOR_EACH_VALUE_INTERFACE(TAKE)
#undef TAKE
    ValueRef ref{0, nullptr};
  } taker;
  unit.Accept(taker);
  return taker.ref;
}

template <class T>
const T& Complex(const ValueRef& r) {
  return static_cast<const Por::View::ComplexValue<T>*>(r.value)->GetValue();
}
template <class T>
T Scalar(const ValueRef& r) {
  return static_cast<const Por::View::ScalarValue<T>*>(r.value)->GetValue();
}

std::vector<const Por::View::Unit*> Elements(const Por::View::Unit& unit) {
  std::vector<const Por::View::Unit*> out;
  auto each = Por::MakeItemProcessor<const Por::View::Unit>([&](const Por::View::Unit& u) {
    out.push_back(&u);
    return false;
  });
  static_cast<const Por::View::ArrayValue*>(Ref(unit).value)->ForEach(each);
  return out;
}

std::vector<const Por::View::Property*> Properties(const Por::View::Unit& unit) {
  std::vector<const Por::View::Property*> out;
  auto each = Por::MakeItemProcessor<const Por::View::Property>([&](const Por::View::Property& p) {
    out.push_back(&p);
    return false;
  });
  static_cast<const Por::View::CompositeValue*>(Ref(unit).value)->ForEach(each);
  return out;
}

// `element`: the unit is a container element (or the root), so arrays are
// written as container nodes directly rather than inside a field node.
void WriteTree(Serialization::Serializer& s, const std::string& name, const Por::View::Unit& unit,
               bool element) {
  const NodeDescriptor d(name);
  const ValueRef r = Ref(unit);
  switch (r.kind) {
    case Por::kNilType:
    case Por::kSByteType:  // no writer for these two: embedded as units
      Serialization::QueryInterface<Por::Serialization::PorAwareSerializer>(s)->WriteUnit(d, &unit);
      break;
    case Por::kBooleanType: s.Write(d, Scalar<bool>(r)); break;
    case Por::kByteType: s.Write(d, Scalar<unsigned char>(r)); break;
    case Por::kWordType: s.Write(d, Scalar<unsigned short>(r)); break;
    case Por::kSWordType: s.Write(d, Scalar<short>(r)); break;
    case Por::kDWordType: s.Write(d, Scalar<unsigned int>(r)); break;
    case Por::kSDWordType: s.Write(d, Scalar<int>(r)); break;
    case Por::kQWordType: s.Write(d, Scalar<unsigned long long>(r)); break;
    case Por::kSQWordType: s.Write(d, Scalar<long long>(r)); break;
    case Por::kDoubleType: s.Write(d, Scalar<double>(r)); break;
    case Por::kBlobType: s.Write(d, Complex<Por::Blob>(r)); break;
    case Por::kGuidType: s.Write(d, Complex<Por::Guid>(r)); break;
    case Por::kStringType: s.Write(d, Complex<std::u16string>(r)); break;
    case Por::kErrorType: s.Write(d, Complex<Common::Error>(r)); break;
    case Por::kArrayType: {
      if (!element) s.OpenNode(d);
      auto elements = Elements(unit);
      Serialization::QueryInterface<Serialization::ContainerAwareSerializer>(s)->OpenContainer(
          NodeDescriptor("list"), elements.size());
      for (const Por::View::Unit* e : elements) WriteTree(s, "item", *e, true);
      s.CloseNode();
      if (!element) s.CloseNode();
      break;
    }
    case Por::kCompositeType:
      s.OpenNode(NodeDescriptor(name.empty() ? "Root" : name));
      for (const Por::View::Property* p : Properties(unit)) WriteTree(s, p->GetName().str(), p->GetUnit(), false);
      s.CloseNode();
      break;
  }
}

template <class T>
T Get(Serialization::Deserializer& d, const NodeDescriptor& descriptor) {
  T value{};
  d.Read(descriptor, value);
  return value;
}

UnitPtr ReadTree(Serialization::Deserializer& d, const std::string& name, const Por::View::Unit& schema,
                 bool element) {
  InMemoryUnitFactory& f = Factory();
  const NodeDescriptor desc(name);
  switch (Ref(schema).kind) {
    case Por::kNilType:
    case Por::kSByteType: {
      UnitPtr unit;
      Serialization::QueryInterface<Por::Serialization::PorAwareDeserializer>(d)->ReadUnit(desc, unit);
      return unit;
    }
    case Por::kBooleanType: return f.CreateBoolean(Get<bool>(d, desc));
    case Por::kByteType: return f.CreateByte(Get<unsigned char>(d, desc));
    case Por::kWordType: return f.CreateWord(Get<unsigned short>(d, desc));
    case Por::kSWordType: return f.CreateSWord(Get<short>(d, desc));
    case Por::kDWordType: return f.CreateDWord(Get<unsigned int>(d, desc));
    case Por::kSDWordType: return f.CreateSDWord(Get<int>(d, desc));
    case Por::kQWordType: return f.CreateQWord(Get<unsigned long long>(d, desc));
    case Por::kSQWordType: return f.CreateSQWord(Get<long long>(d, desc));
    case Por::kDoubleType: return f.CreateDouble(Get<double>(d, desc));
    case Por::kBlobType: return f.CreateBlob(Get<Por::Blob>(d, desc));
    case Por::kGuidType: return f.CreateGuid(Get<Por::Guid>(d, desc));
    case Por::kStringType: return f.CreateString(Get<std::u16string>(d, desc));
    case Por::kErrorType: return f.CreateError(Get<Common::Error>(d, desc));
    case Por::kArrayType: {
      if (!element) d.OpenNode(desc);
      const std::uint64_t size =
          Serialization::QueryInterface<Serialization::ContainerAwareDeserializer>(d)->OpenContainer(
              NodeDescriptor("list"));
      auto elements = Elements(schema);
      Check(size == elements.size());
      UnitPtr array = f.CreateArray();
      for (const Por::View::Unit* e : elements) ArrayOf(*array).PushBack(ReadTree(d, "item", *e, true));
      d.CloseNode();
      if (!element) d.CloseNode();
      return array;
    }
    default: {
      d.OpenNode(NodeDescriptor(name.empty() ? "Root" : name));
      UnitPtr composite = f.CreateComposite();
      for (const Por::View::Property* p : Properties(schema)) {
        Por::Util::AddProperty(*composite, p->GetName(), ReadTree(d, p->GetName().str(), p->GetUnit(), false), f);
      }
      d.CloseNode();
      return composite;
    }
  }
}

// --- Deep chains ------------------------------------------------------------

// Wraps `inner` in `levels` composites (property "a") and arrays (one
// element), in the order the bits of `shape` give. In a pattern, arrays
// carry "AnyValue" so that their elements are matched one by one.
UnitPtr Nest(UnitPtr inner, std::uint64_t levels, std::uint8_t shape, bool pattern) {
  InMemoryUnitFactory& f = Factory();
  for (std::uint64_t i = 0; i < levels; ++i) {
    UnitPtr outer;
    if ((shape >> (i % 8)) & 1) {
      outer = f.CreateArray();
      ArrayOf(*outer).PushBack(std::move(inner));
      if (pattern) Por::Util::AddNilTrait(*outer, Por::Name("AnyValue"), f);
    } else {
      outer = f.CreateComposite();
      Por::Util::AddProperty(*outer, Por::Name("a"), std::move(inner), f);
    }
    inner = std::move(outer);
  }
  return inner;
}

// A nil unit whose trait "t" holds a nil unit whose trait "t" ... `levels` deep.
UnitPtr TraitChain(std::uint64_t levels) {
  InMemoryUnitFactory& f = Factory();
  UnitPtr chain = f.CreateNil();
  for (std::uint64_t i = 0; i < levels; ++i) {
    UnitPtr outer = f.CreateNil();
    Por::Util::AddTrait(*outer, Por::Name("t"), std::move(chain), f);
    chain = std::move(outer);
  }
  return chain;
}

// --- Patterns of other conditions -------------------------------------------

struct Pattern {
  UnitPtr unit;
  bool matches;
};

UnitPtr WithTrait(UnitPtr unit, const char* name, UnitPtr operand) {
  Por::Util::AddTrait(*unit, Por::Name(name), std::move(operand), Factory());
  return unit;
}

UnitPtr Copy(const Por::View::Unit& unit) { return Por::Util::CopyUnit(unit, Factory()); }

UnitPtr ArrayOfUnits(std::vector<UnitPtr> units) {
  UnitPtr array = Factory().CreateArray();
  for (auto& u : units) ArrayOf(*array).PushBack(std::move(u));
  return array;
}

// A pattern for the traitless unit `s` whose outcome is known from how it is
// made; with `mayFail` false it always matches.
Pattern PatternFor(const Por::View::Unit& s, Input& in, bool mayFail) {
  InMemoryUnitFactory& f = Factory();
  const std::uint32_t kind = Ref(s).kind;
  const unsigned choice = in.Byte();
  if (kind == Por::kNilType) {
    if (mayFail && choice % 3 == 2) {
      return {WithTrait(f.CreateNil(), "Not", f.CreateNil()), false};  // nil matches anything
    }
    return {choice % 3 == 0 ? f.CreateNil() : WithTrait(f.CreateNil(), "AnyValue", f.CreateNil()), true};
  }
  if (kind == Por::kArrayType) {
    const auto elements = Elements(s);
    switch (choice % 5) {
      case 0: return {Copy(s), true};  // no traits: the value must equal
      case 1:
        if (!elements.empty()) {
          std::vector<UnitPtr> v;
          v.push_back(f.CreateNil());
          v.push_back(Copy(*elements[in.Byte() % elements.size()]));
          return {WithTrait(f.CreateArray(), "HasIntersection", ArrayOfUnits(std::move(v))), true};
        }
        break;
      case 2:
        if (!elements.empty()) {
          Pattern child = PatternFor(*elements[in.Byte() % elements.size()], in, false);
          std::vector<UnitPtr> v;
          v.push_back(std::move(child.unit));
          return {WithTrait(f.CreateArray(), "DirectRelative", ArrayOfUnits(std::move(v))), true};
        }
        break;
      case 3:
        if (!elements.empty()) {
          UnitPtr element = Copy(*elements[in.Byte() % elements.size()]);
          return {WithTrait(f.CreateArray(), "IncludedInArray", std::move(element)), true};
        }
        break;
      default: break;
    }
    // Element by element, a prefix of the source's elements.
    UnitPtr pattern = WithTrait(f.CreateArray(), "AnyValue", f.CreateNil());
    bool matches = true;
    const std::size_t count = elements.empty() ? 0 : in.Byte() % (elements.size() + 1);
    for (std::size_t i = 0; i < count; ++i) {
      Pattern element = PatternFor(*elements[i], in, mayFail);
      matches = matches && element.matches;
      ArrayOf(*pattern).PushBack(std::move(element.unit));
    }
    return {std::move(pattern), matches};
  }
  if (kind == Por::kCompositeType) {
    UnitPtr pattern = f.CreateComposite();
    bool matches = true;
    const auto properties = Properties(s);
    for (const Por::View::Property* p : properties) {
      if (in.Byte() % 3 == 0) continue;  // the source may have more properties
      Pattern child = PatternFor(p->GetUnit(), in, mayFail);
      matches = matches && child.matches;
      Por::Util::AddProperty(*pattern, p->GetName(), std::move(child.unit), f);
    }
    if (!properties.empty() && choice % 4 == 0) {
      Pattern child = PatternFor(properties[in.Byte() % properties.size()]->GetUnit(), in, false);
      std::vector<UnitPtr> v;
      v.push_back(std::move(child.unit));
      pattern = WithTrait(std::move(pattern), "DirectRelative", ArrayOfUnits(std::move(v)));
    }
    return {std::move(pattern), matches};
  }
  // A value: any pattern unit of its kind, the conditions decide.
  const unsigned condition = choice % 14;
  if (!mayFail && (condition == 6 || condition == 7 || condition == 8)) return {Copy(s), true};
  switch (condition) {
    case 0: return {WithTrait(Copy(s), "EqualValue", Copy(s)), true};
    case 1: return {WithTrait(Copy(s), "GreaterEqual", Copy(s)), true};
    case 2: return {WithTrait(Copy(s), "LessEqual", Copy(s)), true};
    case 3: {
      UnitPtr range = f.CreateComposite();
      Por::Util::AddProperty(*range, Por::Name("From"), Copy(s), f);
      Por::Util::AddProperty(*range, Por::Name("To"), Copy(s), f);
      return {WithTrait(Copy(s), "Between", std::move(range)), true};
    }
    case 4: {
      std::vector<UnitPtr> v;
      v.push_back(f.CreateNil());
      v.push_back(Copy(s));
      return {WithTrait(Copy(s), in.Byte() & 1 ? "In" : "ValueIn", ArrayOfUnits(std::move(v))), true};
    }
    case 5: return {WithTrait(Copy(s), "AnyValue", f.CreateNil()), true};
    case 6: return {WithTrait(Copy(s), "Greater", Copy(s)), false};
    case 7: return {WithTrait(Copy(s), "Less", Copy(s)), false};
    case 8: return {WithTrait(Copy(s), "Not", WithTrait(Copy(s), "EqualValue", Copy(s))), false};
    case 9: return {WithTrait(Copy(s), "Not", WithTrait(Copy(s), "Greater", Copy(s))), true};
    case 10: {
      std::vector<UnitPtr> v;
      v.push_back(WithTrait(Copy(s), "Less", Copy(s)));
      v.push_back(WithTrait(Copy(s), "EqualValue", Copy(s)));
      return {WithTrait(Copy(s), "Or", ArrayOfUnits(std::move(v))), true};
    }
    case 11:
      if (kind == Por::kStringType) {
        // Any text is LIKE itself: its "%" and "_" match themselves too.
        return {WithTrait(Copy(s), "Like", Copy(s)), true};
      }
      return {WithTrait(Copy(s), "Or", f.CreateArray()), true};
    default: return {Copy(s), true};  // no traits: the value must equal
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  UnitPtr plain = Build(in, 0);
  UnitPtr tree = Por::Util::CopyUnit(*plain, Factory());
  AddTraits(*tree, in);
  Pattern conditions = PatternFor(*plain, in, true);

  // Through the generic interface and back, with the tree as schema (the
  // schema walk here is recursive, so before any deep chain is added).
  UnitPtr written;
  {
    Por::Serialization::PORSerializer serializer(Factory(), written);
    WriteTree(serializer, "", *plain, true);
  }
  Check(written != nullptr);
  {
    Por::Serialization::PORDeserializer deserializer(*written, Factory());
    const UnitPtr read = ReadTree(deserializer, "", *plain, true);
    Check(read != nullptr && Por::Util::CompareUnits(*read, *plain) == 0);
  }

  // Rarely, a deep chain around both trees (and the pattern), and a deep
  // chain of trait values on the tree.
  const std::uint8_t deep = in.Byte();
  if (deep >= 0xFC) {
    const std::uint64_t levels = Depth(in, kDeepLevels);
    const std::uint8_t shape = in.Byte();
    plain = Nest(std::move(plain), levels, shape, false);
    tree = Nest(std::move(tree), levels, shape, false);
    conditions.unit = Nest(std::move(conditions.unit), levels, shape, true);
    if (deep & 1) Por::Util::AddTrait(*tree, Por::Name("t"), TraitChain(levels), Factory());
  }

  // Copy, compare, print.
  const UnitPtr copy = Por::Util::CopyUnit(*tree, Factory());
  Check(Por::Util::CompareUnits(*tree, *copy) == 0 && Por::Util::CompareUnits(*copy, *tree) == 0);
  Check(Por::Util::UnitToString(*tree) == Por::Util::UnitToString(*copy));
  const UnitPtr other = Build(in, 0);
  Check(Por::Util::CompareUnits(*tree, *other) == -Por::Util::CompareUnits(*other, *tree));
  Check(Por::Util::CompareUnits(*plain, *tree) == -Por::Util::CompareUnits(*tree, *plain));

  // Embedded whole.
  UnitPtr embedded;
  {
    Por::Serialization::PORSerializer serializer(Factory(), embedded);
    serializer.OpenNode(NodeDescriptor("Root"));
    serializer.WriteUnit(NodeDescriptor("u"), tree.get());
    serializer.CloseNode();
  }
  {
    Por::Serialization::PORDeserializer deserializer(*embedded, Factory());
    deserializer.OpenNode(NodeDescriptor("Root"));
    UnitPtr back;
    deserializer.ReadUnit(NodeDescriptor("u"), back);
    if (Por::Util::HasTrait(*tree, Por::Name("IsEmpty"))) {
      Check(back == nullptr);
    } else {
      Check(back != nullptr && Por::Util::CompareUnits(*back, *tree) == 0);
    }
  }

  // A tree matches the pattern made from its own values.
  UnitPtr pattern = Por::Util::CopyUnit(*plain, Factory());
  Por::FinalizeMatchingPattern(*pattern, Factory());
  Check(Por::Match(*plain, *pattern));
  Check(Por::Match(*tree, *pattern));

  // The conditions pattern gives what it was made to give.
  Check(Por::Match(*plain, *conditions.unit) == conditions.matches);
  return 0;
}
