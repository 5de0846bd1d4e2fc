#pragma once
// Extensions of the serialization interfaces for serializers that work on
// property-object units: objects may embed whole units in what they write.

#include <memory>

#include "serialization/deserializer.h"
#include "serialization/serializer.h"

namespace Por {
namespace View { class Unit; }
namespace Construction {
class Unit;
class UnitFactory;
}  // namespace Construction

namespace Serialization {

class PorAwareSerializer : public ::Serialization::Serializer {
 public:
  /// Writes a deep copy of `unit`; a null `unit` is written as an empty
  /// marker that PorAwareDeserializer reads back as null.
  virtual void WriteUnit(const ::Serialization::NodeDescriptor& descriptor,
                         const View::Unit* unit) = 0;
};

class PorAwareDeserializer : public ::Serialization::Deserializer {
 public:
  // Each reads the named unit as a deep copy made with GetUnitFactory(), or
  // null when it was written as null; the result replaces `unit`.
  virtual void ReadUnit(const ::Serialization::NodeDescriptor& descriptor,
                        std::unique_ptr<Construction::Unit>& unit) = 0;
  virtual void ReadUnit(const ::Serialization::NodeDescriptor& descriptor,
                        std::unique_ptr<const View::Unit>& unit) = 0;
  virtual void ReadUnit(const ::Serialization::NodeDescriptor& descriptor,
                        std::shared_ptr<const View::Unit>& unit) = 0;
  virtual Construction::UnitFactory& GetUnitFactory() = 0;
};

}  // namespace Serialization
}  // namespace Por
