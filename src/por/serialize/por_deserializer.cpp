// PORDeserializer: finds the unit for each request of an object that reads
// itself back, checks its kind and marker traits, and hands out the value.

#include "por/serialize/por_deserializer.h"

#include <cstring>
#include <utility>

#include "common/dynamic_caster.h"
#include "por/array_value.h"
#include "por/composite_value.h"
#include "por/copy_unit.h"
#include "por/errors.h"
#include "por/item_processor.h"
#include "por/por_errors.h"
#include "por/serialize/lazy_name_table.h"
#include "por/trait.h"
#include "por/trait_utils.h"
#include "por/traits.h"
#include "por/value_getter.h"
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
  return value;
}

const View::ArrayValue* AsArray(const View::Unit& unit) {
  struct Probe final : View::NullVisitor {
    using View::NullVisitor::Visit;
    const View::ArrayValue* array = nullptr;
    void Visit(const View::ArrayValue& value) override { array = &value; }
  } probe;
  unit.Accept(probe);
  return probe.array;
}

const View::CompositeValue* AsComposite(const View::Unit& unit) {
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
  return found;
}

/// Appends one step to a path shown in messages: names joined by ".",
/// element indexes appended as "[i]".
void AppendStep(std::string& path, const std::string& text, bool indexed) {
  if (!indexed && !path.empty()) path += '.';
  path += text;
}

}  // namespace

enum class PORDeserializer::Processor { kObject, kContainer, kPointer, kOptional };

// Each node keeps only its own step of the path; the whole path is joined
// when a message needs it, so deep objects cost no copy of it per level.
struct PORDeserializer::Step {
  std::string text;
  bool indexed = false;  // "[i]" of a container element
};

struct PORDeserializer::Node {
  Processor processor;
  const View::Unit* unit;
  Step step;
  const View::ArrayValue* array = nullptr;  // containers
  std::uint64_t next = 0;                   // containers: the next element
  bool recursiveValue = false;              // the inner optional of an "IsRecursive" value
};

struct PORDeserializer::Child {
  const View::Unit* unit = nullptr;
  Step step;
  bool recursiveValue = false;
};

PORDeserializer::Processor PORDeserializer::ProcessorFor(const std::string& name) {
  static Detail::LazyNameTable<Processor> table([]() -> Detail::LazyNameTable<Processor>::Map {
    return {
        {"vector", Processor::kContainer},      {"map", Processor::kContainer},
        {"multimap", Processor::kContainer},    {"set", Processor::kContainer},
        {"list", Processor::kContainer},        {"shared_ptr", Processor::kPointer},
        {"auto_ptr", Processor::kPointer},      {"raw_ptr", Processor::kPointer},
        {"optional_type", Processor::kOptional}, {"optional", Processor::kOptional},
        {"checked_type", Processor::kOptional},
    };
  });
  const Processor* processor = table.Find(name);
  return processor != nullptr ? *processor : Processor::kObject;
}

PORDeserializer::PORDeserializer(const View::Unit* root, Construction::UnitFactory& factory,
                                 std::uint64_t defaultVersion)
    : root_(root), factory_(factory), defaultVersion_(defaultVersion) {}

PORDeserializer::~PORDeserializer() = default;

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

std::string PORDeserializer::PathOf(const Step* next) const {
  std::string path;
  for (const Node& node : stack_) AppendStep(path, node.step.text, node.step.indexed);
  if (next != nullptr) AppendStep(path, next->text, next->indexed);
  return path;
}

// --- Finding units ---------------------------------------------------------

PORDeserializer::Child PORDeserializer::ProcessTraitValue(const Node& node, const char* traitName) {
  const View::Unit* value = FirstTrait(*node.unit, Name(std::string(traitName)));
  if (value == nullptr) {
    Fail(Msg::kPorDeserializeNoSuchTrait, {Utf16(traitName), Utf16(PathOf(nullptr))},
         VMFS_AT_FN("ProcessTraitValue", __LINE__));
  }
  return {value, Step{traitName}};
}

PORDeserializer::Child PORDeserializer::ProcessProperty(const Node& node, const std::string& name) {
  const View::Unit& unit = *node.unit;
  // A polymorphic object keeps its class identifier as a trait on itself.
  if ((name == "ClassID" || name == "Object") && Util::HasTrait(unit, kIsPolymorph)) {
    if (name == "ClassID") return ProcessTraitValue(node, "IsPolymorph");
    return {&unit, Step{name}};
  }
  // The inner optional of a recursive value is the unit itself.
  if (node.recursiveValue && ProcessorFor(name) == Processor::kOptional) {
    return {&unit, Step{name}};
  }
  const View::CompositeValue* composite = AsComposite(unit);
  if (composite == nullptr) {
    Fail(Msg::kPorDeserializeNotComposite, {Utf16(PathOf(nullptr))},
         VMFS_AT_FN("ProcessProperty", __LINE__));
  }
  const View::Unit* property = FindProperty(*composite, Name(name));
  if (property == nullptr) {
    Fail(Msg::kPorDeserializeNoSuchProperty, {Utf16(name), Utf16(PathOf(nullptr))},
         VMFS_AT_FN("ProcessProperty", __LINE__));
  }
  return {property, Step{name}};
}

PORDeserializer::Child PORDeserializer::ProcessContainerItem(Node& node, bool consume) {
  const std::uint64_t index = node.next;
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
  if (consume) ++node.next;
  return {element, Step{"[" + std::to_string(static_cast<unsigned long long>(index)) + "]", true}};
}

PORDeserializer::Child PORDeserializer::Resolve(const std::string& name, bool consume) {
  if (stack_.empty()) return {root_, Step{name}};
  Node& node = stack_.back();
  if (node.unit == nullptr) return {nullptr, Step{name}};
  switch (node.processor) {
    case Processor::kObject:
      return ProcessProperty(node, name);
    case Processor::kContainer:
      return ProcessContainerItem(node, consume);
    case Processor::kPointer:
      if (name == "ClassID") return ProcessTraitValue(node, "IsPolymorph");
      if (name == "ptr_mark") return ProcessTraitValue(node, "ptr_mark");
      return {node.unit, Step{name}};
    case Processor::kOptional:
      if (name == "is_init" || name == "is_null") return ProcessTraitValue(node, name.c_str());
      if (Util::HasTrait(*node.unit, kIsRecursive)) {
        const View::CompositeValue* wrapper = AsComposite(*node.unit);
        const View::Unit* inner = wrapper ? FindProperty(*wrapper, kValueProperty) : nullptr;
        if (inner == nullptr) {
          Fail(Msg::kPorDeserializeNoSuchProperty, {u"value", Utf16(PathOf(nullptr))},
               VMFS_AT_FN("ProcessIfOptional", __LINE__));
        }
        return {inner, Step{name}, true};
      }
      return {node.unit, Step{name}};
  }
  return {};
}

const View::Unit& PORDeserializer::AcquireUnit(const NodeDescriptor& descriptor) {
  const Child child = Resolve(descriptor.name, true);
  if (child.unit == nullptr) {
    throw ::Por::Detail::MakeError(ErrorCode::kDeserialize, Msg::kPorDeserializeNoSource,
                            VMFS_AT_FN("AcquireUnit", __LINE__));
  }
  return *child.unit;
}

void PORDeserializer::Open(const NodeDescriptor& descriptor, Processor processor) {
  Child child = Resolve(descriptor.name, true);
  Node node{processor, child.unit, std::move(child.step)};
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
      node.recursiveValue = child.recursiveValue;
      break;
    case Processor::kContainer:
      node.array = AsArray(*child.unit);
      if (node.array == nullptr) {
        Fail(Msg::kPorDeserializeNotContainer, {Utf16(PathOf(&node.step))},
             VMFS_AT_FN("ProcessContainer", __LINE__));
      }
      break;
    case Processor::kPointer:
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
  return stack_.back().array->GetSize();
}

void PORDeserializer::CloseNode() {
  if (!stack_.empty()) stack_.pop_back();
}

// --- Values ----------------------------------------------------------------

template <class T>
void PORDeserializer::ReadValue(const NodeDescriptor& descriptor, T& value) {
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

void PORDeserializer::Read(const NodeDescriptor& d, std::string& value) {
  std::u16string wide;
  ReadValue(d, wide);
  value = Common::ConvertToUtf8(wide);
}

void PORDeserializer::Read(const NodeDescriptor& d, ::Serialization::SharedBuffer& value) {
  Blob bytes;
  ReadValue(d, bytes);
  value = ::Serialization::SharedBuffer::Copy(bytes.data(), bytes.size());
}

std::uint64_t PORDeserializer::GetSubjectVersion() {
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
  const Child child = Resolve(descriptor.name, false);
  return child.unit == nullptr || Util::GetValueTypeIndex(*child.unit) == kNilType;
}

void PORDeserializer::SetContext(void* context) { context_ = context; }
void* PORDeserializer::GetContext() const { return context_; }

// --- Units -----------------------------------------------------------------

std::unique_ptr<Construction::Unit> PORDeserializer::CopyOrNull(const NodeDescriptor& descriptor) {
  const View::Unit& unit = AcquireUnit(descriptor);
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
  throw ::Por::Detail::MakeNamedError(Por::ErrorCode::kDeserialize, Msg::kPorDeserializePolymorph,
                                    classId, VMFS_AT_FN("CreateObject", __LINE__));
}

}  // namespace Serialization
