// A unit tree built from fuzz bytes must agree with itself everywhere:
// - its deep copy compares equal (both ways) and prints the same;
// - the unit order is antisymmetric against a second tree;
// - written through the generic serialization interface (objects,
//   containers, values, embedded units) and read back with the tree as
//   schema, it yields an equal tree;
// - embedded whole, it reads back equal (null when it carries "IsEmpty");
// - it matches the pattern finalised from its own traitless copy.
// Doubles are never NaN: a NaN is unequal to itself by the unit order.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "por/match.h"
#include "por/por.h"
#include "por/serialize/por_deserializer.h"
#include "por/serialize/por_serializer.h"

namespace {

using UnitPtr = std::unique_ptr<Por::Construction::Unit>;
using Por::Construction::InMemoryUnitFactory;
using Serialization::NodeDescriptor;

InMemoryUnitFactory& Factory() {
  static InMemoryUnitFactory factory;
  return factory;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  std::uint64_t Bits(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | Byte();
    return value;
  }
  bool Done() const { return position_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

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
  const Common::Error cause = depth < 2 && in.Byte() % 2 ? MakeError(in, depth + 1) : Common::Error();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const UnitPtr plain = Build(in, 0);
  UnitPtr tree = Por::Util::CopyUnit(*plain, Factory());
  AddTraits(*tree, in);

  // Copy, compare, print.
  const UnitPtr copy = Por::Util::CopyUnit(*tree, Factory());
  Check(Por::Util::CompareUnits(*tree, *copy) == 0 && Por::Util::CompareUnits(*copy, *tree) == 0);
  Check(Por::Util::UnitToString(*tree) == Por::Util::UnitToString(*copy));
  const UnitPtr other = Build(in, 0);
  Check(Por::Util::CompareUnits(*tree, *other) == -Por::Util::CompareUnits(*other, *tree));

  // Through the generic interface and back, with the tree as schema.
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
  return 0;
}
