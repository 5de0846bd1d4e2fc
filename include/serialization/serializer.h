#pragma once
// Serialization::Serializer: the interface objects describe themselves to.
//
// An object writes named values and opens and closes named nodes; what the
// result looks like is the serializer's business. Node names select shapes:
// "vector", "map", "multimap", "set" and "list" are containers (their
// children are elements, named "item"), "shared_ptr", "auto_ptr" and
// "raw_ptr" are pointers, "optional", "optional_type" and "checked_type" are
// optionals; every other name is an object whose children are its fields.
// The helpers of serialization/codec.h follow that protocol for standard
// types, so most classes only write `Serialization::Write(s, "field", x)`.
//
// Serializers answer Common::DynamicCaster queries for their further
// interfaces (ContainerAwareSerializer, Por::Serialization::PorAwareSerializer).

#include <cstdint>
#include <string>
#include <vector>

#include "common/dynamic_caster.h"
#include "common/error.h"
#include "common/guid.h"
#include "serialization/node_descriptor.h"
#include "serialization/shared_buffer.h"

namespace Serialization {

class Serializer : public virtual Common::DynamicCaster {
 public:
  ~Serializer() override = default;

  // Values, one unit kind each. Each throws Common::Error on failure.
  virtual void Write(const NodeDescriptor& descriptor, bool value) = 0;
  virtual void Write(const NodeDescriptor& descriptor, unsigned char value) = 0;
  virtual void Write(const NodeDescriptor& descriptor, const Common::Guid& value) = 0;
  virtual void Write(const NodeDescriptor& descriptor, const Common::Error& value) = 0;
  virtual void Write(const NodeDescriptor& descriptor, const std::u16string& value) = 0;
  virtual void Write(const NodeDescriptor& descriptor, unsigned int value) = 0;
  virtual void Write(const NodeDescriptor& descriptor, double value) = 0;
  virtual void Write(const NodeDescriptor& descriptor, unsigned long long value) = 0;
  virtual void Write(const NodeDescriptor& descriptor, int value) = 0;
  virtual void Write(const NodeDescriptor& descriptor, long long value) = 0;
  /// UTF-8 text.
  virtual void Write(const NodeDescriptor& descriptor, const std::string& value) = 0;
  virtual void Write(const NodeDescriptor& descriptor, short value) = 0;
  virtual void Write(const NodeDescriptor& descriptor, unsigned short value) = 0;
  virtual void Write(const NodeDescriptor& descriptor,
                     const std::vector<unsigned char>& value) = 0;
  virtual void Write(const NodeDescriptor& descriptor, const SharedBuffer& value) = 0;

  /// Fills `warnings` with the texts of the problems met so far that did
  /// not stop the serialization (the list is cleared first).
  virtual void CollectWarnings(std::vector<std::u16string>& warnings) = 0;
  /// An empty buffer for the caller to fill and write.
  virtual SharedBuffer CreateBuffer() = 0;
  /// A copy of the descriptor of the innermost open node (an empty
  /// descriptor when none is open).
  virtual NodeDescriptor GetCurrentDescriptor() const = 0;
  virtual void OpenNode(const NodeDescriptor& descriptor) = 0;
  virtual void CloseNode() = 0;
  /// One opaque value kept for the caller and returned unchanged.
  virtual void SetContext(void* context) = 0;
  virtual void* GetContext() const = 0;

  // Texts given as literals must not decay to bool.
  void Write(const NodeDescriptor& descriptor, const char* text) {
    Write(descriptor, std::string(text));
  }
  void Write(const NodeDescriptor& descriptor, const char16_t* text) {
    Write(descriptor, std::u16string(text));
  }
};

/// `object` viewed as its further interface `Interface`, or null.
template <class Interface>
Interface* QueryInterface(Common::DynamicCaster& object) {
  return Common::CastTo<Interface>(object);
}

}  // namespace Serialization
