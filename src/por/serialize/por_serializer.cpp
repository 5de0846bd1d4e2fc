// PORSerializer: what objects write becomes a unit tree. The processing
// nodes below decide the shape of each node's unit.

#include "por/serialize/por_serializer.h"

#include <cstring>
#include <utility>

#include "common/dynamic_caster.h"
#include "por/array_value.h"
#include "por/composite_value.h"
#include "por/copy_unit.h"
#include "por/errors.h"
#include "por/por_errors.h"
#include "por/serialize/lazy_name_table.h"
#include "por/trait_utils.h"
#include "por/visitors.h"
#include "resources/messages.h"
#include "runtime/error_source.h"
#include "runtime/safe_assert.h"
#include "runtime/strings.h"

VMFS_ERROR_SOURCE("common/por/serialize/por_serializer", 0x2F7D91C4A05B38E6ull);

namespace Por {
namespace Serialization {

using ::Serialization::MetaInfoListPtr;
using ::Serialization::MetaInfoTrait;
using ::Serialization::NodeDescriptor;

namespace {

constexpr LiteralName kVersionTrait("Version");
constexpr LiteralName kIsContainer("IsContainer");
constexpr LiteralName kIsReference("IsReference");
constexpr LiteralName kIsPolymorph("IsPolymorph");
constexpr LiteralName kIsOptional("IsOptional");
constexpr LiteralName kIsRecursive("IsRecursive");
constexpr LiteralName kIsEmpty("IsEmpty");
constexpr LiteralName kPtrMarkTrait("ptr_mark");
constexpr LiteralName kValueProperty("value");

// Converts UTF-8 text to the UTF-16 string that the factory's string units take; every std::string
// written or used as a trait value passes through here.
std::u16string Utf16(const std::string& text) {
  std::u16string wide;
  Common::Utf8ToUtf16(wide, text.data(), text.size());
  return wide;
}

void AddMetaInfo(Construction::Unit& unit, const MetaInfoListPtr& list,
                 Construction::UnitFactory& factory) {
  // A null list adds nothing, so a descriptor without type or field meta-information leaves the
  // unit unchanged.
  if (!list) return;
  for (const MetaInfoTrait& trait : *list) {
    // Run-time name: the text is normalised through UTF-16, hash 0.
    const Name name(Common::ConvertToUtf8(Utf16(trait.name)));
    std::unique_ptr<Construction::Unit> value;
    // Only string and nil values are mapped; any other kind reaches the assertion with `value`
    // still empty.
    if (trait.valueType == MetaInfoTrait::kStringValue) {
      value = factory.CreateString(Utf16(trait.valueText));
    } else if (trait.valueType == MetaInfoTrait::kNilValue) {
      value = factory.CreateNil();
    } else {
      VMFS_SAFE_ASSERT_AT(false && "Unknown trait value type!", vmfs_error_source::kFile,
                          __LINE__);
    }
    // A missing value is refused here with the null-unit error.
    Util::AddTrait(unit, name, std::move(value), factory);
  }
}

// "Version" and the meta-information traits of a value or node.
void AddDescriptorTraits(Construction::Unit& unit, std::uint64_t version,
                         const MetaInfoListPtr& typeMetaInfo, const MetaInfoListPtr& fieldMetaInfo,
                         Construction::UnitFactory& factory) {
  // A zero version writes no "Version" trait, so version 0 and an absent trait look the same in
  // the tree.
  if (version != 0) Util::AddTrait(unit, kVersionTrait, factory.CreateQWord(version), factory);
  AddMetaInfo(unit, typeMetaInfo, factory);
  AddMetaInfo(unit, fieldMetaInfo, factory);
}

// Finds the ArrayValue inside a unit through the visitor; the unit must hold an array, since the
// pointer is dereferenced unchecked. Used only on units just made by CreateArray.
Construction::ArrayValue& ArrayOf(Construction::Unit& unit) {
  struct Getter final : Construction::ArrayVisitor {
    Construction::ArrayValue* array = nullptr;
    void Visit(Construction::ArrayValue& value) override { array = &value; }
  } getter;
  unit.Accept(getter);
  return *getter.array;
}

// Same as ArrayOf for composites; callers pass only units just made by CreateComposite.
Construction::CompositeValue& CompositeOf(Construction::Unit& unit) {
  struct Getter final : Construction::CompositeVisitor {
    Construction::CompositeValue* composite = nullptr;
    void Visit(Construction::CompositeValue& value) override { composite = &value; }
  } getter;
  unit.Accept(getter);
  return *getter.composite;
}

// --- Processing nodes ------------------------------------------------------

class ProcessingNode {
 public:
  // Copies every descriptor field so that Describe can rebuild the descriptor later, after the
  // caller's descriptor is gone.
  ProcessingNode(std::shared_ptr<ProcessingNode> parent, const NodeDescriptor& descriptor,
                 Construction::UnitFactory& factory, const char* className)
      : parent_(std::move(parent)),
        name_(descriptor.name),
        version_(descriptor.version),
        typeMetaInfo_(descriptor.typeMetaInfo),
        fieldMetaInfo_(descriptor.fieldMetaInfo),
        flags_(descriptor.flags),
        tag_(descriptor.tag),
        factory_(factory),
        className_(className) {}
  virtual ~ProcessingNode() = default;
  ProcessingNode(const ProcessingNode&) = delete;
  ProcessingNode& operator=(const ProcessingNode&) = delete;

  // Moves the unit out; a second call returns null.
  virtual std::unique_ptr<Construction::Unit> ReleaseUnit() { return std::move(unit_); }
  /// Receives a finished child.
  virtual void Process(const std::string& name, std::unique_ptr<Construction::Unit> value) = 0;
  virtual const std::string& GetName() const { return name_; }
  /// Completes the unit and hands it to the parent; derived classes build
  /// their unit first and then call this.
  virtual void Finalize() {
    // Only the bridge has no parent, so its unit stays here until ReleaseUnit hands it out.
    if (!parent_) return;
    // Reached when a derived class built no unit before calling this base step.
    if (!unit_) {
      throw ::Por::Detail::MakeNamedError(ErrorCode::kSerialize, Msg::kPorSerializeNoValue, name_,
                                   VMFS_AT_FN("Finalize", __LINE__));
    }
    // Version and meta-information traits go on after the derived class has added its own traits,
    // then the unit moves to the parent under this node's name.
    AddDescriptorTraits(*unit_, version_, typeMetaInfo_, fieldMetaInfo_, factory_);
    parent_->Process(name_, std::move(unit_));
  }

  // Rebuilds the descriptor this node was opened with, for GetCurrentDescriptor.
  NodeDescriptor Describe() const {
    NodeDescriptor descriptor(name_, version_);
    descriptor.typeMetaInfo = typeMetaInfo_;
    descriptor.fieldMetaInfo = fieldMetaInfo_;
    descriptor.flags = flags_;
    descriptor.tag = tag_;
    return descriptor;
  }

 protected:
  // String units for trait values such as the node name in "IsContainer" and "IsReference".
  std::unique_ptr<Construction::Unit> MakeString(const std::string& text) {
    return factory_.CreateString(Utf16(text));
  }

  std::shared_ptr<ProcessingNode> parent_;
  std::string name_;
  std::uint64_t version_;
  MetaInfoListPtr typeMetaInfo_;
  MetaInfoListPtr fieldMetaInfo_;
  std::uint8_t flags_;
  std::array<std::uint8_t, 16> tag_;
  std::unique_ptr<Construction::Unit> unit_;
  Construction::UnitFactory& factory_;
  const char* className_;  // for diagnostics
};

// Move-only holders, so that vectors of owned units can grow and be iterated with moves.
template <class T>
struct AutoPtrHolder {
  std::unique_ptr<T> value;
};

template <class T>
struct NamedAutoPtrHolder {
  std::string name;
  std::unique_ptr<T> value;
};

class CompositeNode final : public ProcessingNode {
 public:
  CompositeNode(std::shared_ptr<ProcessingNode> parent, const NodeDescriptor& descriptor,
                Construction::UnitFactory& factory)
      : ProcessingNode(std::move(parent), descriptor, factory, "CompositeNode") {}

  void Process(const std::string& name, std::unique_ptr<Construction::Unit> value) override {
    // When the assertion fails the null child is dropped, not stored.
    if (!VMFS_SAFE_ASSERT_AT(value.get(), vmfs_error_source::kFile, __LINE__)) return;
    children_.push_back({name, std::move(value)});
  }

  void Finalize() override {
    // Exactly two children named "ClassID" and "Object", in either order, make a polymorphic
    // object. Example: children [("Object", X), ("ClassID", S)] give unit X with trait
    // "IsPolymorph" = S, not a composite.
    if (IsPolymorphicObject()) {
      NamedAutoPtrHolder<Construction::Unit>& classId =
          children_[0].name == "ClassID" ? children_[0] : children_[1];
      NamedAutoPtrHolder<Construction::Unit>& object =
          children_[0].name == "ClassID" ? children_[1] : children_[0];
      unit_ = std::move(object.value);
      Util::AddTrait(*unit_, kIsPolymorph, std::move(classId.value), factory_);
    } else {
      // Any other set of children, including none or a single "Object", becomes a composite with
      // one property per child, in arrival order.
      unit_ = factory_.CreateComposite();
      Construction::CompositeValue& composite = CompositeOf(*unit_);
      for (NamedAutoPtrHolder<Construction::Unit>& child : children_) {
        composite.Add(factory_.CreateProperty(Name(std::move(child.name)), std::move(child.value)));
      }
    }
    // The holders were moved from; clearing them keeps a later Finalize from seeing stale names.
    children_.clear();
    ProcessingNode::Finalize();
  }

 private:
  bool IsPolymorphicObject() const {
    if (children_.size() != 2) return false;
    const std::string& a = children_[0].name;
    const std::string& b = children_[1].name;
    return (a == "ClassID" && b == "Object") || (a == "Object" && b == "ClassID");
  }

  std::vector<NamedAutoPtrHolder<Construction::Unit>> children_;
};

class ContainerNode final : public ProcessingNode {
 public:
  ContainerNode(std::shared_ptr<ProcessingNode> parent, const NodeDescriptor& descriptor,
                Construction::UnitFactory& factory)
      : ProcessingNode(std::move(parent), descriptor, factory, "ContainerNode") {}

  // Elements arrive as "item"; the name carries nothing.
  void Process(const std::string&, std::unique_ptr<Construction::Unit> value) override {
    if (!VMFS_SAFE_ASSERT_AT(value.get(), vmfs_error_source::kFile, __LINE__)) return;
    children_.push_back({std::move(value)});
  }

  // The array gets trait "IsContainer" holding the node name, such as "vector" or "map", and its
  // elements in the order they were written.
  void Finalize() override {
    unit_ = factory_.CreateArray();
    Util::AddTrait(*unit_, kIsContainer, MakeString(name_), factory_);
    Construction::ArrayValue& array = ArrayOf(*unit_);
    for (AutoPtrHolder<Construction::Unit>& child : children_) array.PushBack(std::move(child.value));
    children_.clear();
    ProcessingNode::Finalize();
  }

 private:
  std::vector<AutoPtrHolder<Construction::Unit>> children_;
};

class SmartPtrNode final : public ProcessingNode {
 public:
  SmartPtrNode(std::shared_ptr<ProcessingNode> parent, const NodeDescriptor& descriptor,
               Construction::UnitFactory& factory)
      : ProcessingNode(std::move(parent), descriptor, factory, "SmartPtrNode") {}

  // "ClassID" fills the type marker; any other name is the pointee, and a later child of the same
  // kind replaces an earlier one.
  void Process(const std::string& name, std::unique_ptr<Construction::Unit> value) override {
    (name == "ClassID" ? typeMarker_ : pointee_) = std::move(value);
  }

  void Finalize() override {
    // A pointer with no pointee child becomes a nil unit, which still carries the "IsReference"
    // trait with the node name, such as "shared_ptr".
    unit_ = pointee_ ? std::move(pointee_) : factory_.CreateNil();
    Util::AddTrait(*unit_, kIsReference, MakeString(name_), factory_);
    // The type marker is optional here, unlike a raw pointer's "ptr_mark".
    if (typeMarker_) Util::AddTrait(*unit_, kIsPolymorph, std::move(typeMarker_), factory_);
    ProcessingNode::Finalize();
  }

 private:
  std::unique_ptr<Construction::Unit> typeMarker_;
  std::unique_ptr<Construction::Unit> pointee_;
};

class RawPtrNode final : public ProcessingNode {
 public:
  RawPtrNode(std::shared_ptr<ProcessingNode> parent, const NodeDescriptor& descriptor,
             Construction::UnitFactory& factory)
      : ProcessingNode(std::move(parent), descriptor, factory, "RawPtrNode") {}

  // Raw pointers accept only "ptr_mark" and "ptr_value"; any other child name throws with both the
  // node name and the child name.
  void Process(const std::string& name, std::unique_ptr<Construction::Unit> value) override {
    if (name == "ptr_mark") {
      marker_ = std::move(value);
    } else if (name == "ptr_value") {
      pointee_ = std::move(value);
    } else {
      throw ::Por::Detail::MakeFormattedError(ErrorCode::kSerialize,
                                       Msg::kPorSerializePointerUnrecognizedNode,
                                       {Utf16(name_), Utf16(name)}, VMFS_AT_FN("Process", __LINE__));
    }
  }

  void Finalize() override {
    unit_ = pointee_ ? std::move(pointee_) : factory_.CreateNil();
    // The reference trait holds the fixed text "raw_ptr" and not the node name.
    Util::AddTrait(*unit_, kIsReference, MakeString("raw_ptr"), factory_);
    // Without a "ptr_mark" child this is refused with the null-unit error.
    Util::AddTrait(*unit_, kPtrMarkTrait, std::move(marker_), factory_);
    ProcessingNode::Finalize();
  }

 private:
  std::unique_ptr<Construction::Unit> marker_;
  std::unique_ptr<Construction::Unit> pointee_;
};

class OptionalTypeNode final : public ProcessingNode {
 public:
  OptionalTypeNode(std::shared_ptr<ProcessingNode> parent, const NodeDescriptor& descriptor,
                   Construction::UnitFactory& factory)
      : ProcessingNode(std::move(parent), descriptor, factory, "OptionalTypeNode") {}

  // Either state name is kept as given and becomes the trait name on finalize; if both arrive, the
  // later one wins.
  void Process(const std::string& name, std::unique_ptr<Construction::Unit> value) override {
    if (name == "is_null" || name == "is_init") {
      stateName_ = name;
      state_ = std::move(value);
    } else if (name == "value") {
      // A null value skips the trait check and is stored as is, which finalize then turns into
      // nil.
      if (value && Util::HasTrait(*value, kIsOptional)) {
        // An optional of an optional: keep the inner one apart so that its
        // traits do not mix with the outer ones.
        std::unique_ptr<Construction::Unit> wrapper = factory_.CreateComposite();
        CompositeOf(*wrapper).Add(factory_.CreateProperty(kValueProperty, std::move(value)));
        Util::AddNilTrait(*wrapper, kIsRecursive, factory_);
        value_ = std::move(wrapper);
      } else {
        value_ = std::move(value);
      }
    } else {
      throw ::Por::Detail::MakeFormattedError(ErrorCode::kSerialize,
                                       Msg::kPorSerializeOptionalUnrecognizedNode,
                                       {Utf16(name_), Utf16(name)}, VMFS_AT_FN("Process", __LINE__));
    }
  }

  void Finalize() override {
    // An optional with no value child becomes nil, carrying "IsOptional" with the node name and
    // the state trait.
    unit_ = value_ ? std::move(value_) : factory_.CreateNil();
    Util::AddTrait(*unit_, kIsOptional, MakeString(name_), factory_);
    // Without a state child this is refused with the null-unit error.
    Util::AddTrait(*unit_, Name(stateName_), std::move(state_), factory_);
    ProcessingNode::Finalize();
  }

 private:
  std::string stateName_;
  std::unique_ptr<Construction::Unit> state_;
  std::unique_ptr<Construction::Unit> value_;
};

class BridgeNode final : public ProcessingNode {
 public:
  // The bridge has no parent and an empty descriptor; it sits below every node and collects the
  // finished root for the destructor.
  explicit BridgeNode(Construction::UnitFactory& factory)
      : ProcessingNode(nullptr, NodeDescriptor(), factory, "BridgeNode") {}

  // The latest root wins.
  void Process(const std::string&, std::unique_ptr<Construction::Unit> value) override {
    unit_ = std::move(value);
  }
};

using NodeMaker = std::shared_ptr<ProcessingNode> (*)(std::shared_ptr<ProcessingNode> parent,
                                                      const NodeDescriptor& descriptor,
                                                      Construction::UnitFactory& factory);

// Adapts each node class's constructor to the NodeMaker signature so one table can hold them all.
template <class Node>
std::shared_ptr<ProcessingNode> MakeNode(std::shared_ptr<ProcessingNode> parent,
                                         const NodeDescriptor& descriptor,
                                         Construction::UnitFactory& factory) {
  return std::make_shared<Node>(std::move(parent), descriptor, factory);
}

// Maps node names to their node class. Example: "vector" and "map" become ContainerNode, "raw_ptr"
// becomes RawPtrNode, and "checked_type" becomes OptionalTypeNode.
Detail::LazyNameTable<NodeMaker>::Map BuildNodeMakers() {
  return {
      {"vector", &MakeNode<ContainerNode>},        {"map", &MakeNode<ContainerNode>},
      {"multimap", &MakeNode<ContainerNode>},      {"set", &MakeNode<ContainerNode>},
      {"list", &MakeNode<ContainerNode>},          {"shared_ptr", &MakeNode<SmartPtrNode>},
      {"auto_ptr", &MakeNode<SmartPtrNode>},       {"raw_ptr", &MakeNode<RawPtrNode>},
      {"optional_type", &MakeNode<OptionalTypeNode>}, {"optional", &MakeNode<OptionalTypeNode>},
      {"checked_type", &MakeNode<OptionalTypeNode>},
  };
}

// Any name not in the table, such as a field or class name, yields a CompositeNode.
NodeMaker GetNodeMaker(const std::string& name) {
  // A function-local static, constructed on the first call and shared by every serializer
  // afterwards.
  static Detail::LazyNameTable<NodeMaker> table(&BuildNodeMakers);
  const NodeMaker* maker = table.Find(name);
  return maker != nullptr ? *maker : &MakeNode<CompositeNode>;
}

}  // namespace

// Holds the open processing nodes. `hasRoot` records whether the top level has been set up, either
// by an implicit "Root" composite or by pushing the bridge.
class PORSerializer::State {
 public:
  explicit State(Construction::UnitFactory& factory) : bridge(std::make_shared<BridgeNode>(factory)) {}

  // With nothing open, values go straight to the bridge.
  ProcessingNode& Top() { return stack.empty() ? *bridge : *stack.back(); }
  std::shared_ptr<ProcessingNode> TopPointer() { return stack.empty() ? bridge : stack.back(); }

  std::shared_ptr<BridgeNode> bridge;
  std::vector<std::shared_ptr<ProcessingNode>> stack;
  bool hasRoot = false;
};

PORSerializer::PORSerializer(Construction::UnitFactory& factory,
                             std::unique_ptr<Construction::Unit>& result)
    : factory_(factory), result_(result), state_(std::make_unique<State>(factory)) {
  // The caller's pointer stays empty until the destructor delivers the root.
  result_.reset();
}

PORSerializer::~PORSerializer() {
  // Unfinished nodes are dropped with the stack; only a finished root is
  // delivered. Innermost first: each node holds its parent, so dropping the
  // outermost first would release a deep stack as one long chain of
  // destructors.
  while (!state_->stack.empty()) state_->stack.pop_back();
  // Null if no node reached the bridge, for instance when nothing was closed.
  result_ = state_->bridge->ReleaseUnit();
}

// Each match returns `this` adjusted to that base, so callers must use the pointer as that
// interface. Null or unknown names return null.
void* PORSerializer::Cast(const char* typeName) {
  if (typeName == nullptr) return nullptr;
  using Common::InterfaceKey;
  if (std::strcmp(typeName, InterfaceKey<::Serialization::Serializer>()) == 0) {
    return static_cast<::Serialization::Serializer*>(this);
  }
  if (std::strcmp(typeName, InterfaceKey<PorAwareSerializer>()) == 0) {
    return static_cast<PorAwareSerializer*>(this);
  }
  if (std::strcmp(typeName, InterfaceKey<::Serialization::ContainerAwareSerializer>()) == 0) {
    return static_cast<::Serialization::ContainerAwareSerializer*>(this);
  }
  return nullptr;
}

void PORSerializer::Attach(const NodeDescriptor& descriptor,
                           std::unique_ptr<Construction::Unit> unit) {
  // The first named value at top level opens a "Root" composite; later ones join it. An unnamed
  // first value goes straight to the bridge and becomes the root itself.
  if (!state_->hasRoot && !descriptor.name.empty()) {
    // Named values at top level become properties of an implicit root.
    state_->stack.push_back(
        std::make_shared<CompositeNode>(state_->bridge, NodeDescriptor("Root"), factory_));
    state_->hasRoot = true;
  }
  // A plain value gets its descriptor traits here, since it has no node whose Finalize would add
  // them.
  AddDescriptorTraits(*unit, descriptor.version, descriptor.typeMetaInfo, descriptor.fieldMetaInfo,
                      factory_);
  state_->Top().Process(descriptor.name, std::move(unit));
}

void PORSerializer::Write(const NodeDescriptor& d, bool value) { Attach(d, factory_.CreateBoolean(value)); }
void PORSerializer::Write(const NodeDescriptor& d, unsigned char value) { Attach(d, factory_.CreateByte(value)); }
void PORSerializer::Write(const NodeDescriptor& d, const Common::Guid& value) { Attach(d, factory_.CreateGuid(value)); }
void PORSerializer::Write(const NodeDescriptor& d, const Common::Error& value) { Attach(d, factory_.CreateError(value)); }
void PORSerializer::Write(const NodeDescriptor& d, const std::u16string& value) { Attach(d, factory_.CreateString(value)); }
void PORSerializer::Write(const NodeDescriptor& d, unsigned int value) { Attach(d, factory_.CreateDWord(value)); }
void PORSerializer::Write(const NodeDescriptor& d, double value) { Attach(d, factory_.CreateDouble(value)); }
void PORSerializer::Write(const NodeDescriptor& d, unsigned long long value) { Attach(d, factory_.CreateQWord(value)); }
void PORSerializer::Write(const NodeDescriptor& d, int value) { Attach(d, factory_.CreateSDWord(value)); }
void PORSerializer::Write(const NodeDescriptor& d, long long value) { Attach(d, factory_.CreateSQWord(value)); }
// Narrow strings are stored as UTF-16 string units, the same kind as std::u16string.
void PORSerializer::Write(const NodeDescriptor& d, const std::string& value) { Attach(d, factory_.CreateString(Utf16(value))); }
void PORSerializer::Write(const NodeDescriptor& d, short value) { Attach(d, factory_.CreateSWord(value)); }
void PORSerializer::Write(const NodeDescriptor& d, unsigned short value) { Attach(d, factory_.CreateWord(value)); }
void PORSerializer::Write(const NodeDescriptor& d, const std::vector<unsigned char>& value) { Attach(d, factory_.CreateBlob(value)); }
// The buffer's bytes are copied into a vector and stored as a blob.
void PORSerializer::Write(const NodeDescriptor& d, const ::Serialization::SharedBuffer& value) {
  Attach(d, factory_.CreateBlob(std::vector<unsigned char>(value.begin(), value.end())));
}

// This serializer produces no warnings; the list is only emptied.
void PORSerializer::CollectWarnings(std::vector<std::u16string>& warnings) { warnings.clear(); }

::Serialization::SharedBuffer PORSerializer::CreateBuffer() { return {}; }

// With nothing open, or with only the bridge open, the result is a default descriptor.
NodeDescriptor PORSerializer::GetCurrentDescriptor() const {
  return state_->stack.empty() ? NodeDescriptor() : state_->stack.back()->Describe();
}

void PORSerializer::OpenNode(const NodeDescriptor& descriptor) {
  // Opening a node first pushes the bridge, so the outermost node's parent is the bridge and its
  // unit becomes the root directly, with no implicit "Root".
  if (!state_->hasRoot) {
    state_->stack.push_back(state_->bridge);
    state_->hasRoot = true;
  }
  std::shared_ptr<ProcessingNode> parent = state_->TopPointer();
  // The node class is chosen by the descriptor name alone.
  state_->stack.push_back(GetNodeMaker(descriptor.name)(std::move(parent), descriptor, factory_));
}

void PORSerializer::CloseNode() {
  // Closing with nothing set up creates and closes an empty "Root" composite. Example: CloseNode
  // on a fresh serializer pushes "Root", finalizes it with no children, and the bridge receives an
  // empty composite.
  if (!state_->hasRoot) {
    state_->stack.push_back(
        std::make_shared<CompositeNode>(state_->bridge, NodeDescriptor("Root"), factory_));
    state_->hasRoot = true;
  }
  // Once everything is closed, further calls do nothing.
  if (state_->stack.empty()) return;
  // Popped only once finished, so that a failure leaves the stack as it was.
  state_->stack.back()->Finalize();
  state_->stack.pop_back();
}

void PORSerializer::SetContext(void* context) { context_ = context; }
void* PORSerializer::GetContext() const { return context_; }

// A null unit becomes nil with trait "IsEmpty", which tells it apart from a copied nil unit; a
// non-null unit is deep-copied through the factory.
void PORSerializer::WriteUnit(const NodeDescriptor& descriptor, const View::Unit* unit) {
  std::unique_ptr<Construction::Unit> copy;
  if (unit != nullptr) {
    copy = Util::CopyUnit(*unit, factory_);
  } else {
    copy = factory_.CreateNil();
    Util::AddNilTrait(*copy, kIsEmpty, factory_);
  }
  Attach(descriptor, std::move(copy));
}

// The element count is ignored; the container is opened as a node like any other, and its class
// follows from the descriptor name.
void PORSerializer::OpenContainer(const NodeDescriptor& descriptor, std::uint64_t) {
  // Arrays keep their elements; the size is not needed up front.
  OpenNode(descriptor);
}

}  // namespace Serialization
}  // namespace Por
