#pragma once
// Serializers whose containers know their own length.
//
// A container written through a plain Serializer starts with a "count"
// value so that a reader knows how many elements follow. A serializer that
// offers this interface (through Common::DynamicCaster) keeps the elements
// of a container together, so the count is not written; the helpers of
// serialization/codec.h ask for it and choose.

#include <cstdint>

#include "serialization/node_descriptor.h"

namespace Serialization {

class ContainerAwareSerializer {
 public:
  virtual ~ContainerAwareSerializer() = default;

  /// Opens a container node (`descriptor.name` is the container kind) that
  /// will receive `size` elements; closed with Serializer::CloseNode().
  virtual void OpenContainer(const NodeDescriptor& descriptor, std::uint64_t size) = 0;
};

/// The reading side of ContainerAwareSerializer.
class ContainerAwareDeserializer {
 public:
  virtual ~ContainerAwareDeserializer() = default;

  /// Opens a container node and returns its number of elements; closed with
  /// Deserializer::CloseNode().
  virtual std::uint64_t OpenContainer(const NodeDescriptor& descriptor) = 0;
};

}  // namespace Serialization
