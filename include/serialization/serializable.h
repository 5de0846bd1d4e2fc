#pragma once
// Base of classes whose objects are written and read through pointers to a
// base class. Such an object is stored with its class identifier, and the
// class registry (serialization/class_registry.h) makes the right class
// again when it is read back.

#include "serialization/deserializer.h"
#include "serialization/serializer.h"

namespace Serialization {

class Serializable {
 public:
  virtual ~Serializable() = default;

  /// The identifier the class is registered under; static text.
  virtual const char* GetClassId() const = 0;
  /// Writes the object's fields into the node the caller has opened.
  virtual void Serialize(Serializer& serializer) const = 0;
  /// Reads the fields back from the node the caller has opened.
  virtual void Deserialize(Deserializer& deserializer) = 0;
};

}  // namespace Serialization
