#pragma once
// The process-wide registry of polymorphic classes: class identifier ->
// factory. Register each concrete class once, typically at start-up:
//
//   static const Serialization::ClassRegistration<Circle> kCircle("Shapes::Circle");
//
// Registration and lookup are thread-safe.

#include <memory>
#include <string>

#include "serialization/serializable.h"

namespace Serialization {

class ClassRegistry {
 public:
  using Factory = std::unique_ptr<Serializable> (*)();

  /// Registers `factory` under `classId`; a later registration of the same
  /// identifier replaces the earlier one.
  static void Register(const std::string& classId, Factory factory);
  /// Removes the registration of `classId`, if any.
  static void Unregister(const std::string& classId);
  /// A new object of the class registered under `classId`, or null.
  static std::unique_ptr<Serializable> Create(const std::string& classId);
};

/// Registers T (default-constructible, derived from Serializable) for the
/// lifetime of the registration object.
template <class T>
class ClassRegistration {
 public:
  explicit ClassRegistration(const char* classId) : classId_(classId) {
    ClassRegistry::Register(classId_, [] { return std::unique_ptr<Serializable>(new T()); });
  }
  ~ClassRegistration() { ClassRegistry::Unregister(classId_); }
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;

 private:
  std::string classId_;
};

/// Throws "POR: Cannot deserialize polymorph object." for `classId`.
[[noreturn]] void ThrowCannotDeserializePolymorph(const std::string& classId);

/// A new object of the class registered under `classId`, as a Base. Throws
/// when the identifier is unknown or its class does not derive from Base.
template <class Base>
std::unique_ptr<Base> CreateObject(const std::string& classId) {
  std::unique_ptr<Serializable> object = ClassRegistry::Create(classId);
  Base* base = dynamic_cast<Base*>(object.get());
  if (base == nullptr) ThrowCannotDeserializePolymorph(classId);
  object.release();
  return std::unique_ptr<Base>(base);
}

}  // namespace Serialization
