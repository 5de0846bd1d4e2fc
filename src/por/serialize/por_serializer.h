#pragma once
// Por::Serialization::PORSerializer: builds a unit tree from what objects
// write through Serialization::Serializer.
//
// Shapes (the POR format):
// - a value becomes a unit of its kind (narrow strings become strings);
// - an object node becomes a composite whose properties are its children in
//   arrival order (a later child replaces an earlier one of the same name);
//   an object whose only two children are "ClassID" and "Object" becomes
//   the "Object" unit with the trait "IsPolymorph" = the "ClassID" unit;
// - "vector", "map", "multimap", "set" and "list" nodes become arrays with
//   "IsContainer" = the kind; child names are ignored;
// - "shared_ptr" and "auto_ptr" nodes become their pointee (a nil unit when
//   there is none) with "IsReference" = the kind and, with a "ClassID"
//   child, "IsPolymorph" = that unit;
// - "raw_ptr" nodes take "ptr_value" (the pointee) and "ptr_mark" (carried
//   as the trait "ptr_mark", required) and become the pointee with
//   "IsReference" = "raw_ptr";
// - "optional", "optional_type" and "checked_type" nodes take "value" and a
//   state "is_init" or "is_null" (required, carried as a trait of that
//   name) and become the value (nil when unset) with "IsOptional" = the
//   kind; a value that is itself an optional is wrapped in a composite
//   {"value": ...} marked "IsRecursive";
// - a non-zero version adds "Version" (qword) and meta-information adds its
//   traits to the unit of the value or node.
//
// Protocol: open the root node (callers name it "Root"), write, close it.
// Values written at top level with a name go into an implicit root
// composite, which CloseNode() finishes; a nameless value written at top
// level is the root itself. The root unit is moved into the result slot
// when the serializer is destroyed; a partly built tree is discarded.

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

class PORSerializer final : public PorAwareSerializer,
                            public ::Serialization::ContainerAwareSerializer {
 public:
  /// Empties `result` now; it receives the root unit at destruction.
  PORSerializer(Construction::UnitFactory& factory, std::unique_ptr<Construction::Unit>& result);
  ~PORSerializer() override;
  PORSerializer(const PORSerializer&) = delete;
  PORSerializer& operator=(const PORSerializer&) = delete;

  /// Offers Serializer, PorAwareSerializer and ContainerAwareSerializer.
  void* Cast(const char* typeName) override;

  using ::Serialization::Serializer::Write;
  void Write(const ::Serialization::NodeDescriptor& d, bool value) override;
  void Write(const ::Serialization::NodeDescriptor& d, unsigned char value) override;
  void Write(const ::Serialization::NodeDescriptor& d, const Common::Guid& value) override;
  void Write(const ::Serialization::NodeDescriptor& d, const Common::Error& value) override;
  void Write(const ::Serialization::NodeDescriptor& d, const std::u16string& value) override;
  void Write(const ::Serialization::NodeDescriptor& d, unsigned int value) override;
  void Write(const ::Serialization::NodeDescriptor& d, double value) override;
  void Write(const ::Serialization::NodeDescriptor& d, unsigned long long value) override;
  void Write(const ::Serialization::NodeDescriptor& d, int value) override;
  void Write(const ::Serialization::NodeDescriptor& d, long long value) override;
  void Write(const ::Serialization::NodeDescriptor& d, const std::string& value) override;
  void Write(const ::Serialization::NodeDescriptor& d, short value) override;
  void Write(const ::Serialization::NodeDescriptor& d, unsigned short value) override;
  void Write(const ::Serialization::NodeDescriptor& d,
             const std::vector<unsigned char>& value) override;
  void Write(const ::Serialization::NodeDescriptor& d,
             const ::Serialization::SharedBuffer& value) override;

  void CollectWarnings(std::vector<std::u16string>& warnings) override;
  ::Serialization::SharedBuffer CreateBuffer() override;
  ::Serialization::NodeDescriptor GetCurrentDescriptor() const override;
  void OpenNode(const ::Serialization::NodeDescriptor& descriptor) override;
  void CloseNode() override;
  void SetContext(void* context) override;
  void* GetContext() const override;

  void WriteUnit(const ::Serialization::NodeDescriptor& descriptor, const View::Unit* unit) override;

  void OpenContainer(const ::Serialization::NodeDescriptor& descriptor, std::uint64_t size) override;

 private:
  class State;

  void Attach(const ::Serialization::NodeDescriptor& descriptor,
              std::unique_ptr<Construction::Unit> unit);

  Construction::UnitFactory& factory_;
  std::unique_ptr<Construction::Unit>& result_;
  std::unique_ptr<State> state_;
  void* context_ = nullptr;
};

/// Serializes `value` (see serialization/codec.h) as the root "Root".
template <class T>
std::unique_ptr<Construction::Unit> SerializeToUnit(const T& value,
                                                    Construction::UnitFactory& factory);

}  // namespace Serialization
}  // namespace Por

#include "serialization/codec.h"

template <class T>
std::unique_ptr<Por::Construction::Unit> Por::Serialization::SerializeToUnit(
    const T& value, Construction::UnitFactory& factory) {
  std::unique_ptr<Construction::Unit> result;
  {
    PORSerializer serializer(factory, result);
    ::Serialization::WriteRoot(serializer, value);
  }
  return result;
}
