#pragma once
// Serialization::Deserializer: reads back what a Serializer wrote.
//
// Objects read their fields by name and open and close nodes exactly as
// they wrote them (see serialization/serializer.h for the node names). The
// readers never convert between kinds: a value written as unsigned int is
// read as unsigned int. Every failure throws Common::Error.

#include <cstdint>
#include <string>
#include <vector>

#include "common/dynamic_caster.h"
#include "common/error.h"
#include "common/guid.h"
#include "serialization/node_descriptor.h"
#include "serialization/shared_buffer.h"

namespace Serialization {

class Deserializer : public virtual Common::DynamicCaster {
 public:
  ~Deserializer() override = default;

  // Values, in the order of Serializer's writers.
  virtual void Read(const NodeDescriptor& descriptor, bool& value) = 0;
  virtual void Read(const NodeDescriptor& descriptor, unsigned char& value) = 0;
  virtual void Read(const NodeDescriptor& descriptor, Common::Guid& value) = 0;
  virtual void Read(const NodeDescriptor& descriptor, Common::Error& value) = 0;
  virtual void Read(const NodeDescriptor& descriptor, std::u16string& value) = 0;
  virtual void Read(const NodeDescriptor& descriptor, unsigned int& value) = 0;
  virtual void Read(const NodeDescriptor& descriptor, double& value) = 0;
  virtual void Read(const NodeDescriptor& descriptor, unsigned long long& value) = 0;
  virtual void Read(const NodeDescriptor& descriptor, int& value) = 0;
  virtual void Read(const NodeDescriptor& descriptor, long long& value) = 0;
  /// UTF-8 text.
  virtual void Read(const NodeDescriptor& descriptor, std::string& value) = 0;
  virtual void Read(const NodeDescriptor& descriptor, short& value) = 0;
  virtual void Read(const NodeDescriptor& descriptor, unsigned short& value) = 0;
  virtual void Read(const NodeDescriptor& descriptor, std::vector<unsigned char>& value) = 0;
  /// A new buffer of the stored size.
  virtual void Read(const NodeDescriptor& descriptor, SharedBuffer& value) = 0;

  /// Version of the innermost open node; the deserializer's default version
  /// when the node was written without one or no node is open.
  virtual std::uint64_t GetSubjectVersion() = 0;
  /// Class identifier of the polymorphic object in the innermost open node:
  /// true and `classId` set when the node holds one, false otherwise.
  virtual bool GetPolymorphClassId(std::string& classId) = 0;
  /// True when the value `descriptor` names is absent: a null pointer's
  /// pointee or a nil value. Consumes nothing.
  virtual bool IsNil(const NodeDescriptor& descriptor) = 0;
  virtual void OpenNode(const NodeDescriptor& descriptor) = 0;
  virtual void CloseNode() = 0;
  /// One opaque value kept for the caller and returned unchanged.
  virtual void SetContext(void* context) = 0;
  virtual void* GetContext() const = 0;
};

}  // namespace Serialization
