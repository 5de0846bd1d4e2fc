// PORDeserializer: finds the unit for each request of an object that reads
// itself back, checks its kind and marker traits, and hands out the value.

#include "por/serialize/por_deserializer.h"

#include <cstring>
#include <utility>

#include "common/dynamic_caster.h"
#include "por/array_value.h"
#include "por/composite_value.h"
#include "por/composite_value_holder.h"
#include "por/copy_unit.h"
#include "por/errors.h"
#include "por/exact_type.h"
#include "por/item_processor.h"
#include "por/object.h"
#include "por/por_errors.h"
#include "por/trait.h"
#include "por/trait_utils.h"
#include "por/traits.h"
#include "por/value_getter.h"
#include "por/value_probe.h"
#include "por/visitors.h"
#include "resources/messages.h"
#include "runtime/error_source.h"
#include "runtime/strings.h"
#include "serialization/class_registry.h"

VMFS_ERROR_SOURCE("common/por/serialize/por_deserializer", 0x83E5B7209C4D1F6Aull);

namespace Por {
namespace Serialization {

using ::Serialization::NodeDescriptor;

namespace {

// These are the names of traits and of one property that stored units carry. Version holds an
// object's version, the Is* markers say how a unit must be read, and "value" names the inner
// property of an IsRecursive optional.
constexpr LiteralName kVersionTrait("Version");
constexpr LiteralName kIsReference("IsReference");
constexpr LiteralName kIsPolymorph("IsPolymorph");
constexpr LiteralName kIsOptional("IsOptional");
constexpr LiteralName kIsRecursive("IsRecursive");
constexpr LiteralName kIsEmpty("IsEmpty");
constexpr LiteralName kValueProperty("value");

std::u16string Utf16(const std::string& text) {
  std::u16string wide;
  Common::Utf8ToUtf16(wide, text.data(), text.size());
  return wide;
}

// Every deserialize failure goes through here with the kDeserialize code. Because it never
// returns, callers can use the checked value right after the check.
[[noreturn]] void Fail(std::uint32_t message, std::initializer_list<std::u16string_view> args,
                       const Common::ErrorLocation& where) {
  throw ::Por::Detail::MakeFormattedError(ErrorCode::kDeserialize, message, args, where);
}

/// The value of the first trait named `name`, or null.
const View::Unit* FirstTrait(const View::Unit& unit, const Name& name) {
  const View::Unit* value = nullptr;
  auto take = MakeItemProcessor<const View::Trait>([&](const View::Trait& trait) {
    value = &trait.GetValue();
    return true;
  });
  unit.GetTraits().ForEachNamed(name, take);
  // Null when the unit has no trait with this name.
  return value;
}

const View::ArrayValue* AsArray(const View::Unit& unit) {
  // The visitor overrides only the array case, so any other kind of value leaves the result null.
  struct Probe final : View::NullVisitor {
    using View::NullVisitor::Visit;
    const View::ArrayValue* array = nullptr;
    void Visit(const View::ArrayValue& value) override { array = &value; }
  } probe;
  unit.Accept(probe);
  return probe.array;
}

const View::CompositeValue* AsComposite(const View::Unit& unit) {
  // The visitor overrides only the composite case, so any other kind of value leaves the result
  // null.
  struct Probe final : View::NullVisitor {
    using View::NullVisitor::Visit;
    const View::CompositeValue* composite = nullptr;
    void Visit(const View::CompositeValue& value) override { composite = &value; }
  } probe;
  unit.Accept(probe);
  return probe.composite;
}

const View::Unit* FindProperty(const View::CompositeValue& composite, const Name& name) {
  const View::Unit* found = nullptr;
  auto take = MakeItemProcessor<const View::Property>([&](const View::Property& property) {
    found = &property.GetUnit();
    return true;
  });
  composite.Find(name, take);
  // Null when the composite holds no property with this name.
  return found;
}

}  // namespace

// Decides how a node's requests are answered: object properties by name, container elements in
// order, or the traits and content of a pointer or an optional.
enum class PORDeserializer::Processor { kObject, kContainer, kPointer, kOptional };

// Each node keeps only its own step of the path; the whole path is joined
// when a message needs it, so deep objects cost no copy of it per level and
// an element costs no text at all until then.
struct PORDeserializer::Step {
  std::string text;
  // An indexed step prints as "[index]" with no separator; a named step is added with a dot.
  bool indexed = false;     // "[index]" of a container element; `text` is unused
  std::uint64_t index = 0;

  /// Appends this step to a path shown in messages: names joined by ".",
  /// element indexes appended as "[i]".
  void AppendTo(std::string& path) const {
    // For example, after steps "root" and "items", index 3 gives "root.items[3]" and name "x" then
    // gives "root.items[3].x". The first step gets no leading dot.
    if (indexed) {
      path += '[';
      path += std::to_string(static_cast<unsigned long long>(index));
      path += ']';
      return;
    }
    if (!path.empty()) path += '.';
    path += text;
  }
};

// One entry on stack_ for each node opened and not yet closed; the back entry answers the next
// request.
struct PORDeserializer::Node {
  Processor processor;
  // Null only for an object node opened over a missing root; every read below it then fails.
  const View::Unit* unit;
  Step step;
  const View::ArrayValue* array = nullptr;  // containers
  // Advances only on consuming requests, so that IsNil can look at an element without using it up.
  std::uint64_t next = 0;                   // containers: the next element
  bool recursiveValue = false;              // the inner optional of an "IsRecursive" value
};

// What a request resolves to. Its step of the path is made only when a node
// is opened on it: the requested name, unless `text` names it otherwise, or
// the element index.
struct PORDeserializer::Child {
  const View::Unit* unit = nullptr;
  const char* text = nullptr;
  bool recursiveValue = false;
  bool indexed = false;
  std::uint64_t index = 0;
};

namespace {

/// Whether `name` is the literal `text`: the size first, so that most
/// names are told apart without reading them.
template <std::size_t N>
bool Is(const std::string& name, const char (&text)[N]) {
  // N counts the literal's terminator, so N - 1 bytes are compared. For example, Is(name, "map")
  // accepts only a 3-character name equal to "map".
  return name.size() == N - 1 && std::memcmp(name.data(), text, N - 1) == 0;
}

}  // namespace

// Any name not listed opens as an object, for example "vector2" (size 7, but not "raw_ptr").
// "shared_ptr" (size 10) opens as a pointer.
PORDeserializer::Processor PORDeserializer::ProcessorFor(const std::string& name) {
  // Every node opened asks: a few size checks settle most names.
  switch (name.size()) {
    case 3:
      if (Is(name, "map") || Is(name, "set")) return Processor::kContainer;
      break;
    case 4:
      if (Is(name, "list")) return Processor::kContainer;
      break;
    case 6:
      if (Is(name, "vector")) return Processor::kContainer;
      break;
    case 7:
      if (Is(name, "raw_ptr")) return Processor::kPointer;
      break;
    case 8:
      if (Is(name, "multimap")) return Processor::kContainer;
      if (Is(name, "auto_ptr")) return Processor::kPointer;
      if (Is(name, "optional")) return Processor::kOptional;
      break;
    case 10:
      if (Is(name, "shared_ptr")) return Processor::kPointer;
      break;
    case 12:
      if (Is(name, "checked_type")) return Processor::kOptional;
      break;
    case 13:
      if (Is(name, "optional_type")) return Processor::kOptional;
      break;
    default:
      break;
  }
  return Processor::kObject;
}

// The root may be null. defaultVersion is reported whenever no Version trait is found.
PORDeserializer::PORDeserializer(const View::Unit* root, Construction::UnitFactory& factory,
                                 std::uint64_t defaultVersion)
    : root_(root), factory_(factory), defaultVersion_(defaultVersion) {}

PORDeserializer::~PORDeserializer() = default;

// Compares the requested name with each interface key in turn and returns this converted to that
// base. A null or unknown name returns null.
void* PORDeserializer::Cast(const char* typeName) {
  if (typeName == nullptr) return nullptr;
  using Common::InterfaceKey;
  if (std::strcmp(typeName, InterfaceKey<::Serialization::Deserializer>()) == 0) {
    return static_cast<::Serialization::Deserializer*>(this);
  }
  if (std::strcmp(typeName, InterfaceKey<PorAwareDeserializer>()) == 0) {
    return static_cast<PorAwareDeserializer*>(this);
  }
  if (std::strcmp(typeName, InterfaceKey<::Serialization::ContainerAwareDeserializer>()) == 0) {
    return static_cast<::Serialization::ContainerAwareDeserializer*>(this);
  }
  return nullptr;
}

// Joins the steps of every open node, then next if given. Open passes the step of the node it is
// opening, which is not yet on the stack, so that its messages name that node.
std::string PORDeserializer::PathOf(const Step* next) const {
  std::string path;
  for (const Node& node : stack_) node.step.AppendTo(path);
  if (next != nullptr) next->AppendTo(path);
  return path;
}

// --- Finding units ---------------------------------------------------------

PORDeserializer::Child PORDeserializer::ProcessTraitValue(const Node& node, const char* traitName) {
  // A missing trait is a failure that names the trait and the current path.
  const View::Unit* value = FirstTrait(*node.unit, Name(std::string(traitName)));
  if (value == nullptr) {
    Fail(Msg::kPorDeserializeNoSuchTrait, {Utf16(traitName), Utf16(PathOf(nullptr))},
         VMFS_AT_FN("ProcessTraitValue", __LINE__));
  }
  return {value, traitName};
}

PORDeserializer::Child PORDeserializer::ProcessProperty(const Node& node, const std::string& name) {
  const View::Unit& unit = *node.unit;
  // A polymorphic object keeps its class identifier as a trait on itself.
  const bool classId = Is(name, "ClassID");
  if ((classId || Is(name, "Object")) && Util::HasTrait(unit, kIsPolymorph)) {
    if (classId) return ProcessTraitValue(node, "IsPolymorph");
    return {&unit};
  }
  // The inner optional of a recursive value is the unit itself.
  if (node.recursiveValue && ProcessorFor(name) == Processor::kOptional) {
    return {&unit};
  }
  const View::Unit* property = nullptr;
  // For an exact Object<CompositeValueHolder>, the property is found by text through the holder.
  // Any other unit is visited as a composite, and it fails if it is not one.
  if (::Por::Detail::IsExactly<Object<CompositeValueHolder>>(unit)) {
    // This library's own composite: looked up by text, without a call.
    property = static_cast<const Object<CompositeValueHolder>&>(unit).GetHolder().FindUnit(name.c_str());
  } else {
    const View::CompositeValue* composite = AsComposite(unit);
    if (composite == nullptr) {
      Fail(Msg::kPorDeserializeNotComposite, {Utf16(PathOf(nullptr))},
           VMFS_AT_FN("ProcessProperty", __LINE__));
    }
    property = FindProperty(*composite, Name(name));
  }
  // A missing property is a failure that names the property and the path of its parent object.
  if (property == nullptr) {
    Fail(Msg::kPorDeserializeNoSuchProperty, {Utf16(name), Utf16(PathOf(nullptr))},
         VMFS_AT_FN("ProcessProperty", __LINE__));
  }
  return {property};
}

PORDeserializer::Child PORDeserializer::ProcessContainerItem(Node& node, bool consume) {
  const std::uint64_t index = node.next;
  // For example, with two elements, the requests at indexes 0 and 1 succeed, and a third fails
  // naming index 2.
  if (index >= node.array->GetSize()) {
    Fail(Msg::kPorDeserializeNoContainerElement,
         {Utf16(PathOf(nullptr)), Utf16(std::to_string(static_cast<unsigned long long>(index)))},
         VMFS_AT_FN("ProcessContainerItem", __LINE__));
  }
  const View::Unit* element = nullptr;
  auto take = MakeItemProcessor<const View::Unit>([&](const View::Unit& unit) {
    element = &unit;
    return true;
  });
  node.array->VisitAt(index, take);
  // Without consume, the next request returns the same element again.
  if (consume) ++node.next;
  Child child{element};
  child.indexed = true;
  child.index = index;
  return child;
}

// Before any node is open, every request resolves to the root, which may be null. Under a null
// object node, the result is null, so AcquireUnit reports a missing source.
PORDeserializer::Child PORDeserializer::Resolve(const std::string& name, bool consume) {
  if (stack_.empty()) return {root_};
  Node& node = stack_.back();
  if (node.unit == nullptr) return {nullptr};
  switch (node.processor) {
    case Processor::kObject:
      return ProcessProperty(node, name);
    case Processor::kContainer:
      return ProcessContainerItem(node, consume);
    case Processor::kPointer:
      // A pointer reads its class id from the IsPolymorph trait and its mark from the ptr_mark
      // trait. Any other request resolves to the pointer's own unit.
      if (Is(name, "ClassID")) return ProcessTraitValue(node, "IsPolymorph");
      if (Is(name, "ptr_mark")) return ProcessTraitValue(node, "ptr_mark");
      return {node.unit};
    case Processor::kOptional:
      if (Is(name, "is_init")) return ProcessTraitValue(node, "is_init");
      if (Is(name, "is_null")) return ProcessTraitValue(node, "is_null");
      // A recursive optional is a composite wrapper whose "value" property holds the content. The
      // child is flagged so that the object opened on it resolves its own optional to itself.
      if (Util::HasTrait(*node.unit, kIsRecursive)) {
        const View::CompositeValue* wrapper = AsComposite(*node.unit);
        const View::Unit* inner = wrapper ? FindProperty(*wrapper, kValueProperty) : nullptr;
        if (inner == nullptr) {
          Fail(Msg::kPorDeserializeNoSuchProperty, {u"value", Utf16(PathOf(nullptr))},
               VMFS_AT_FN("ProcessIfOptional", __LINE__));
        }
        return {inner, nullptr, true};
      }
      return {node.unit};
  }
  // Reached only with a processor outside the enumeration; the result is an empty child with a
  // null unit.
  return {};
}

const View::Unit& PORDeserializer::AcquireUnit(const NodeDescriptor& descriptor) {
  // A consuming request, so reading a container element moves on to the next one.
  const Child child = Resolve(descriptor.name, true);
  if (child.unit == nullptr) {
    throw ::Por::Detail::MakeError(ErrorCode::kDeserialize, Msg::kPorDeserializeNoSource,
                            VMFS_AT_FN("AcquireUnit", __LINE__));
  }
  return *child.unit;
}

void PORDeserializer::Open(const NodeDescriptor& descriptor, Processor processor) {
  const Child child = Resolve(descriptor.name, true);
  // The step is the element index, or the child's own text, or else the requested name.
  Node node{processor, child.unit,
            child.indexed ? Step{std::string(), true, child.index}
                          : Step{child.text != nullptr ? std::string(child.text) : descriptor.name}};
  if (child.unit == nullptr) {
    // Only an object over a missing root may open; its reads then fail.
    if (processor != Processor::kObject) {
      throw ::Por::Detail::MakeError(ErrorCode::kDeserialize, Msg::kPorDeserializeNoSource,
                              VMFS_AT_FN("AcquireUnit", __LINE__));
    }
    stack_.push_back(std::move(node));
    return;
  }
  switch (processor) {
    case Processor::kObject:
      // Only an object node carries the recursive flag, and it uses the flag for its optional
      // requests.
      node.recursiveValue = child.recursiveValue;
      break;
    case Processor::kContainer:
      node.array = AsArray(*child.unit);
      if (node.array == nullptr) {
        // The node is not yet pushed, so its step is passed for the path in the message.
        Fail(Msg::kPorDeserializeNotContainer, {Utf16(PathOf(&node.step))},
             VMFS_AT_FN("ProcessContainer", __LINE__));
      }
      break;
    case Processor::kPointer:
      // A pointer or optional request must land on a unit with the matching marker trait, or it
      // fails.
      if (!Util::HasTrait(*child.unit, kIsReference)) {
        Fail(Msg::kPorDeserializeNotPointer, {Utf16(PathOf(&node.step))},
             VMFS_AT_FN("ProcessIfReference", __LINE__));
      }
      break;
    case Processor::kOptional:
      if (!Util::HasTrait(*child.unit, kIsOptional)) {
        Fail(Msg::kPorDeserializeNotOptional, {Utf16(PathOf(&node.step))},
             VMFS_AT_FN("ProcessIfOptional", __LINE__));
      }
      break;
  }
  stack_.push_back(std::move(node));
}

void PORDeserializer::OpenNode(const NodeDescriptor& descriptor) {
  Open(descriptor, ProcessorFor(descriptor.name));
}

std::uint64_t PORDeserializer::OpenContainer(const NodeDescriptor& descriptor) {
  Open(descriptor, Processor::kContainer);
  // Open has already rejected a missing unit and a non-array, so array is non-null here.
  return stack_.back().array->GetSize();
}

void PORDeserializer::CloseNode() {
  // An extra close with nothing open is ignored.
  if (!stack_.empty()) stack_.pop_back();
}

// --- Values ----------------------------------------------------------------

template <class T>
void PORDeserializer::ReadValue(const NodeDescriptor& descriptor, T& value) {
  // The getter's Throw handler turns a stored kind that does not match T into a thrown type
  // mismatch.
  const View::Unit& unit = AcquireUnit(descriptor);
  Util::Detail::UnitValueGetter<T, typename ValueTraits<T>::Tag, Util::TypeMismatchHandlers::Throw<T>>
      getter(value);
  unit.Accept(getter);
}

void PORDeserializer::Read(const NodeDescriptor& d, bool& value) { ReadValue(d, value); }
void PORDeserializer::Read(const NodeDescriptor& d, unsigned char& value) { ReadValue(d, value); }
void PORDeserializer::Read(const NodeDescriptor& d, Common::Guid& value) { ReadValue(d, value); }
void PORDeserializer::Read(const NodeDescriptor& d, Common::Error& value) { ReadValue(d, value); }
void PORDeserializer::Read(const NodeDescriptor& d, std::u16string& value) { ReadValue(d, value); }
void PORDeserializer::Read(const NodeDescriptor& d, unsigned int& value) { ReadValue(d, value); }
void PORDeserializer::Read(const NodeDescriptor& d, double& value) { ReadValue(d, value); }
void PORDeserializer::Read(const NodeDescriptor& d, unsigned long long& value) { ReadValue(d, value); }
void PORDeserializer::Read(const NodeDescriptor& d, int& value) { ReadValue(d, value); }
void PORDeserializer::Read(const NodeDescriptor& d, long long& value) { ReadValue(d, value); }
void PORDeserializer::Read(const NodeDescriptor& d, short& value) { ReadValue(d, value); }
void PORDeserializer::Read(const NodeDescriptor& d, unsigned short& value) { ReadValue(d, value); }
void PORDeserializer::Read(const NodeDescriptor& d, std::vector<unsigned char>& value) {
  ReadValue(d, value);
}

// Text and buffers are converted straight from the stored value, without a
// copy of it in between.
void PORDeserializer::Read(const NodeDescriptor& d, std::string& value) {
  const ::Por::Detail::ValueProbe probe(AcquireUnit(d));
  // Only a stored string is accepted; it is converted from UTF-16 to UTF-8.
  if (probe.Kind() != kStringType) ::Por::Detail::ThrowTypeMismatch(kStringType, probe.Kind());
  value = Common::ConvertToUtf8(probe.As<View::ComplexValue<std::u16string>>().GetValue());
}

void PORDeserializer::Read(const NodeDescriptor& d, ::Serialization::SharedBuffer& value) {
  const ::Por::Detail::ValueProbe probe(AcquireUnit(d));
  // Only a stored blob is accepted; value is filled from its bytes and size.
  if (probe.Kind() != kBlobType) ::Por::Detail::ThrowTypeMismatch(kBlobType, probe.Kind());
  const Blob& bytes = probe.As<View::ComplexValue<Blob>>().GetValue();
  value = ::Serialization::SharedBuffer::Copy(bytes.data(), bytes.size());
}

std::uint64_t PORDeserializer::GetSubjectVersion() {
  // Before any node is open, the default version is used. Over a missing root object, asking for
  // the version is an error. A unit without a Version trait also gets the default.
  if (stack_.empty()) return defaultVersion_;
  const Node& node = stack_.back();
  if (node.unit == nullptr) {
    throw ::Por::Detail::MakeError(ErrorCode::kDeserialize, Msg::kPorDeserializeNoVersion,
                            VMFS_AT_FN("GetSubjectVersion", __LINE__));
  }
  const View::Unit* version = FirstTrait(*node.unit, kVersionTrait);
  return version != nullptr ? Util::GetValue<unsigned long long>(*version) : defaultVersion_;
}

bool PORDeserializer::GetPolymorphClassId(std::string& classId) {
  // Looks at the current node's unit, or at the root before any node is opened. The result is
  // false when there is no unit or no IsPolymorph marker.
  const View::Unit* unit = stack_.empty() ? root_ : stack_.back().unit;
  if (unit == nullptr) return false;
  const View::Unit* marker = FirstTrait(*unit, kIsPolymorph);
  if (marker == nullptr) return false;
  // The identifier is text; one written as a GUID is read in its text form.
  if (Util::GetValueTypeIndex(*marker) == kGuidType) {
    classId = Common::GuidToString(Util::GetValue<Guid>(*marker));
  } else {
    classId = Common::ConvertToUtf8(Util::GetValue<std::u16string>(*marker));
  }
  return true;
}

bool PORDeserializer::IsNil(const NodeDescriptor& descriptor) {
  // A non-consuming look, so a following read gets the same element. A missing property of an
  // object still fails in ProcessProperty rather than returning true.
  const Child child = Resolve(descriptor.name, false);
  return child.unit == nullptr || Util::GetValueTypeIndex(*child.unit) == kNilType;
}

// An opaque pointer held for callers and never read here.
void PORDeserializer::SetContext(void* context) { context_ = context; }
void* PORDeserializer::GetContext() const { return context_; }

// --- Units -----------------------------------------------------------------

std::unique_ptr<Construction::Unit> PORDeserializer::CopyOrNull(const NodeDescriptor& descriptor) {
  const View::Unit& unit = AcquireUnit(descriptor);
  // A unit marked IsEmpty reads back as null. Any other unit is copied through the factory, and
  // each ReadUnit overload stores the result in its own pointer type.
  if (Util::HasTrait(unit, kIsEmpty)) return nullptr;
  return Util::CopyUnit(unit, factory_);
}

void PORDeserializer::ReadUnit(const NodeDescriptor& descriptor,
                               std::unique_ptr<Construction::Unit>& unit) {
  unit = CopyOrNull(descriptor);
}

void PORDeserializer::ReadUnit(const NodeDescriptor& descriptor,
                               std::unique_ptr<const View::Unit>& unit) {
  unit = CopyOrNull(descriptor);
}

void PORDeserializer::ReadUnit(const NodeDescriptor& descriptor,
                               std::shared_ptr<const View::Unit>& unit) {
  unit = CopyOrNull(descriptor);
}

Construction::UnitFactory& PORDeserializer::GetUnitFactory() { return factory_; }

}  // namespace Serialization
}  // namespace Por

// --- Class registry --------------------------------------------------------

namespace Serialization {

void ThrowCannotDeserializePolymorph(const std::string& classId) {
  // The class id appears in the message text and is also kept, in UTF-8, as the error's string
  // parameter.
  throw ::Por::Detail::MakeNamedError(Por::ErrorCode::kDeserialize, Msg::kPorDeserializePolymorph,
                                    classId, VMFS_AT_FN("CreateObject", __LINE__));
}

}  // namespace Serialization
