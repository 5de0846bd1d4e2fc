#pragma once
// Por::Serialization::PORDeserializer: reads objects back from a unit tree
// in the shape PORSerializer writes (see por_serializer.h).
//
// Objects read their fields and open and close nodes as they wrote them.
// Inside an object node a name is a property of the node's composite unit
// (for a polymorphic object, "ClassID" is its "IsPolymorph" trait and
// "Object" the unit itself); inside a container node each read or opened
// child is the next element, whatever its name; inside a pointer node
// "ClassID" and "ptr_mark" are traits and any other name is the pointee
// (the unit itself); inside an optional node "is_init" and "is_null" are
// traits and any other name is the value (the unit itself, or the "value"
// property of a value marked "IsRecursive"). With no node open, every name
// is the root.
//
// Opening a container needs an array, a pointer the trait "IsReference",
// an optional the trait "IsOptional"; "IsContainer" is not required. The
// readers never convert between kinds. Messages name objects by their path:
// the node names from the root joined by ".", elements as "[index]".
// The tree is never changed; several deserializers may read one tree at
// once.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "por/unit.h"
#include "por/unit_factory.h"
#include "serialization/container_aware.h"
#include "serialization/por_aware.h"

namespace Por {
namespace Serialization {

class PORDeserializer final : public PorAwareDeserializer,
                              public ::Serialization::ContainerAwareDeserializer {
 public:
  /// `root` must outlive the deserializer; a null root makes every read
  /// fail with "POR: Cannot retrieve the source object.".
  PORDeserializer(const View::Unit* root, Construction::UnitFactory& factory,
                  std::uint64_t defaultVersion = 0);
  PORDeserializer(const View::Unit& root, Construction::UnitFactory& factory,
                  std::uint64_t defaultVersion = 0)
      : PORDeserializer(&root, factory, defaultVersion) {}
  ~PORDeserializer() override;
  PORDeserializer(const PORDeserializer&) = delete;
  PORDeserializer& operator=(const PORDeserializer&) = delete;

  /// Offers Deserializer, PorAwareDeserializer and ContainerAwareDeserializer.
  void* Cast(const char* typeName) override;

  void Read(const ::Serialization::NodeDescriptor& d, bool& value) override;
  void Read(const ::Serialization::NodeDescriptor& d, unsigned char& value) override;
  void Read(const ::Serialization::NodeDescriptor& d, Common::Guid& value) override;
  void Read(const ::Serialization::NodeDescriptor& d, Common::Error& value) override;
  void Read(const ::Serialization::NodeDescriptor& d, std::u16string& value) override;
  void Read(const ::Serialization::NodeDescriptor& d, unsigned int& value) override;
  void Read(const ::Serialization::NodeDescriptor& d, double& value) override;
  void Read(const ::Serialization::NodeDescriptor& d, unsigned long long& value) override;
  void Read(const ::Serialization::NodeDescriptor& d, int& value) override;
  void Read(const ::Serialization::NodeDescriptor& d, long long& value) override;
  void Read(const ::Serialization::NodeDescriptor& d, std::string& value) override;
  void Read(const ::Serialization::NodeDescriptor& d, short& value) override;
  void Read(const ::Serialization::NodeDescriptor& d, unsigned short& value) override;
  void Read(const ::Serialization::NodeDescriptor& d, std::vector<unsigned char>& value) override;
  void Read(const ::Serialization::NodeDescriptor& d, ::Serialization::SharedBuffer& value) override;

  std::uint64_t GetSubjectVersion() override;
  bool GetPolymorphClassId(std::string& classId) override;
  bool IsNil(const ::Serialization::NodeDescriptor& descriptor) override;
  void OpenNode(const ::Serialization::NodeDescriptor& descriptor) override;
  void CloseNode() override;
  void SetContext(void* context) override;
  void* GetContext() const override;

  void ReadUnit(const ::Serialization::NodeDescriptor& descriptor,
                std::unique_ptr<Construction::Unit>& unit) override;
  void ReadUnit(const ::Serialization::NodeDescriptor& descriptor,
                std::unique_ptr<const View::Unit>& unit) override;
  void ReadUnit(const ::Serialization::NodeDescriptor& descriptor,
                std::shared_ptr<const View::Unit>& unit) override;
  Construction::UnitFactory& GetUnitFactory() override;

  std::uint64_t OpenContainer(const ::Serialization::NodeDescriptor& descriptor) override;

 private:
  struct Step;
  struct Node;
  enum class Processor;
  struct Child;

  static Processor ProcessorFor(const std::string& name);
  Child ProcessProperty(const Node& node, const std::string& name);
  Child ProcessContainerItem(Node& node, bool consume);
  Child ProcessTraitValue(const Node& node, const char* traitName);

  Child Resolve(const std::string& name, bool consume);
  /// The path of the open nodes, followed by `next` when given, for messages.
  std::string PathOf(const Step* next) const;
  const View::Unit& AcquireUnit(const ::Serialization::NodeDescriptor& descriptor);
  void Open(const ::Serialization::NodeDescriptor& descriptor, Processor processor);
  template <class T>
  void ReadValue(const ::Serialization::NodeDescriptor& descriptor, T& value);
  std::unique_ptr<Construction::Unit> CopyOrNull(const ::Serialization::NodeDescriptor& descriptor);

  const View::Unit* root_;
  Construction::UnitFactory& factory_;
  std::uint64_t defaultVersion_;
  std::vector<Node> stack_;
  void* context_ = nullptr;
};

/// Reads `value` (see serialization/codec.h) from the root "Root" of `root`.
template <class T>
void DeserializeFromUnit(const View::Unit& root, T& value, Construction::UnitFactory& factory,
                         std::uint64_t defaultVersion = 0);

}  // namespace Serialization
}  // namespace Por

#include "serialization/codec.h"

template <class T>
void Por::Serialization::DeserializeFromUnit(const View::Unit& root, T& value,
                                             Construction::UnitFactory& factory,
                                             std::uint64_t defaultVersion) {
  PORDeserializer deserializer(root, factory, defaultVersion);
  ::Serialization::ReadRoot(deserializer, value);
}
