#pragma once
// Writing and reading C++ values through Serializer and Deserializer.
//
// A class describes itself with two members and nothing else:
//
//   struct Job {
//     static constexpr std::uint64_t kSerializationVersion = 2;  // optional
//     std::string name;
//     std::vector<std::shared_ptr<Step>> steps;
//     std::optional<std::map<std::string, int>> limits;
//
//     void Serialize(Serialization::Serializer& s) const {
//       Serialization::Write(s, "name", name);
//       Serialization::Write(s, "steps", steps);
//       Serialization::Write(s, "limits", limits);
//     }
//     void Deserialize(Serialization::Deserializer& d) {
//       Serialization::Read(d, "name", name);
//       Serialization::Read(d, "steps", steps);
//       if (d.GetSubjectVersion() >= 2) Serialization::Read(d, "limits", limits);
//     }
//   };
//
// and is written as a whole with Serialization::WriteRoot(serializer, job).
//
// Shapes (node names as in serialization/serializer.h):
// - the fifteen value types of Serializer (and long, unsigned long, float
//   and enumerations through them) are values named after the field;
// - a class with Serialize/Deserialize is an object node named after the
//   field; `kSerializationVersion` and `static MetaInfoListPtr
//   SerializationMetaInfo()`, when the class has them, go into the node's
//   descriptor;
// - std::vector (except of unsigned char, which is a blob), std::list,
//   std::set, std::map and std::multimap are container nodes of those
//   kinds; map entries are objects with the fields "key" and "value";
// - std::shared_ptr ("shared_ptr"), std::unique_ptr ("auto_ptr") and raw
//   pointers ("raw_ptr") are pointer nodes; an object of a class derived
//   from Serializable is written with its "ClassID" and read back through
//   the class registry; a raw pointer carries a "ptr_mark" (true when set)
//   and its pointee as "ptr_value", and reading one allocates the pointee
//   with new for the caller to own;
// - std::optional is an "optional" node with the state "is_init" and, when
//   set, the "value".
// A container, pointer or optional used as a field, or as a smart pointer's
// pointee ("value"), sits in an object node named after the field, so that
// a pointer to an empty optional or to a null pointer is not read back as a
// null pointer; as a container element it is written directly.
//
// Further types join by specialising Serialization::Codec.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "serialization/class_registry.h"
#include "serialization/container_aware.h"
#include "serialization/deserializer.h"
#include "serialization/serializable.h"
#include "serialization/serializer.h"

namespace Serialization {

/// Node and field names of the protocol.
namespace Names {
inline constexpr const char* kRoot = "Root";
inline constexpr const char* kItem = "item";
inline constexpr const char* kKey = "key";
inline constexpr const char* kValue = "value";
inline constexpr const char* kCount = "count";
inline constexpr const char* kClassId = "ClassID";
inline constexpr const char* kObject = "Object";
inline constexpr const char* kIsInit = "is_init";
inline constexpr const char* kPtrMark = "ptr_mark";
inline constexpr const char* kPtrValue = "ptr_value";
}  // namespace Names

namespace Detail {
template <class>
inline constexpr bool kAlwaysFalse = false;
}  // namespace Detail

/// How T is written and read. Value codecs have
///   static constexpr bool kIsNode = false;
///   static void Write(Serializer&, const NodeDescriptor& field, const T&);
///   static void Read(Deserializer&, const NodeDescriptor& field, T&);
/// node codecs (containers, pointers, optionals) have
///   static constexpr bool kIsNode = true;
///   static constexpr const char* kKind = "...";
///   static void WriteNode(Serializer&, const NodeDescriptor& kind, const T&);
///   static void ReadNode(Deserializer&, const NodeDescriptor& kind, T&);
template <class T, class Enable = void>
struct Codec {
  static_assert(Detail::kAlwaysFalse<T>,
                "T cannot be serialized: give it Serialize/Deserialize members or a Codec");
};

// ---------------------------------------------------------------------------
// Entry points.

/// Writes `value` as the field `descriptor.name` of the current node.
template <class T>
void WriteField(Serializer& serializer, const NodeDescriptor& descriptor, const T& value) {
  using C = Codec<T>;
  if constexpr (C::kIsNode) {
    serializer.OpenNode(descriptor);
    C::WriteNode(serializer, NodeDescriptor(C::kKind), value);
    serializer.CloseNode();
  } else {
    C::Write(serializer, descriptor, value);
  }
}

template <class T>
void ReadField(Deserializer& deserializer, const NodeDescriptor& descriptor, T& value) {
  using C = Codec<T>;
  if constexpr (C::kIsNode) {
    deserializer.OpenNode(descriptor);
    C::ReadNode(deserializer, NodeDescriptor(C::kKind), value);
    deserializer.CloseNode();
  } else {
    C::Read(deserializer, descriptor, value);
  }
}

/// Writes `value` as an element of the current container.
template <class T>
void WriteItem(Serializer& serializer, const T& value, const char* name = Names::kItem) {
  using C = Codec<T>;
  if constexpr (C::kIsNode) {
    C::WriteNode(serializer, NodeDescriptor(C::kKind), value);
  } else {
    C::Write(serializer, NodeDescriptor(name), value);
  }
}

template <class T>
void ReadItem(Deserializer& deserializer, T& value, const char* name = Names::kItem) {
  using C = Codec<T>;
  if constexpr (C::kIsNode) {
    C::ReadNode(deserializer, NodeDescriptor(C::kKind), value);
  } else {
    C::Read(deserializer, NodeDescriptor(name), value);
  }
}

template <class T>
void Write(Serializer& serializer, const char* name, const T& value) {
  WriteField(serializer, NodeDescriptor(name), value);
}
template <class T>
void Write(Serializer& serializer, const NodeDescriptor& descriptor, const T& value) {
  WriteField(serializer, descriptor, value);
}
inline void Write(Serializer& serializer, const char* name, const char* text) {
  serializer.Write(NodeDescriptor(name), std::string(text));
}
inline void Write(Serializer& serializer, const char* name, const char16_t* text) {
  serializer.Write(NodeDescriptor(name), std::u16string(text));
}

template <class T>
void Read(Deserializer& deserializer, const char* name, T& value) {
  ReadField(deserializer, NodeDescriptor(name), value);
}
template <class T>
void Read(Deserializer& deserializer, const NodeDescriptor& descriptor, T& value) {
  ReadField(deserializer, descriptor, value);
}

/// The whole object as the root node "Root".
template <class T>
void WriteRoot(Serializer& serializer, const T& value) {
  WriteField(serializer, NodeDescriptor(Names::kRoot), value);
}
template <class T>
void ReadRoot(Deserializer& deserializer, T& value) {
  ReadField(deserializer, NodeDescriptor(Names::kRoot), value);
}

// ---------------------------------------------------------------------------
// Values.

/// A type the interfaces write and read as it is.
template <class T>
struct DirectCodec {
  static constexpr bool kIsNode = false;
  static void Write(Serializer& serializer, const NodeDescriptor& descriptor, const T& value) {
    serializer.Write(descriptor, value);
  }
  static void Read(Deserializer& deserializer, const NodeDescriptor& descriptor, T& value) {
    deserializer.Read(descriptor, value);
  }
};

template <> struct Codec<bool> : DirectCodec<bool> {};
template <> struct Codec<unsigned char> : DirectCodec<unsigned char> {};
template <> struct Codec<Common::Guid> : DirectCodec<Common::Guid> {};
template <> struct Codec<Common::Error> : DirectCodec<Common::Error> {};
template <> struct Codec<std::u16string> : DirectCodec<std::u16string> {};
template <> struct Codec<unsigned int> : DirectCodec<unsigned int> {};
template <> struct Codec<double> : DirectCodec<double> {};
template <> struct Codec<unsigned long long> : DirectCodec<unsigned long long> {};
template <> struct Codec<int> : DirectCodec<int> {};
template <> struct Codec<long long> : DirectCodec<long long> {};
template <> struct Codec<std::string> : DirectCodec<std::string> {};
template <> struct Codec<short> : DirectCodec<short> {};
template <> struct Codec<unsigned short> : DirectCodec<unsigned short> {};
template <> struct Codec<std::vector<unsigned char>> : DirectCodec<std::vector<unsigned char>> {};
template <> struct Codec<SharedBuffer> : DirectCodec<SharedBuffer> {};

/// A type stored as another one of the same range.
template <class T, class Stored>
struct StoredAsCodec {
  static constexpr bool kIsNode = false;
  static void Write(Serializer& serializer, const NodeDescriptor& descriptor, const T& value) {
    Codec<Stored>::Write(serializer, descriptor, static_cast<Stored>(value));
  }
  static void Read(Deserializer& deserializer, const NodeDescriptor& descriptor, T& value) {
    Stored stored{};
    Codec<Stored>::Read(deserializer, descriptor, stored);
    value = static_cast<T>(stored);
  }
};

static_assert(sizeof(long) == sizeof(long long), "long is stored as a 64-bit value");
template <> struct Codec<long> : StoredAsCodec<long, long long> {};
template <> struct Codec<unsigned long> : StoredAsCodec<unsigned long, unsigned long long> {};
template <> struct Codec<float> : StoredAsCodec<float, double> {};

template <class T>
struct Codec<T, std::enable_if_t<std::is_enum_v<T>>>
    : StoredAsCodec<T, std::underlying_type_t<T>> {};

// ---------------------------------------------------------------------------
// Objects.

namespace Detail {

template <class T, class = void>
inline constexpr bool kHasSerializeMembers = false;
template <class T>
inline constexpr bool kHasSerializeMembers<
    T, std::void_t<decltype(std::declval<const T&>().Serialize(std::declval<Serializer&>())),
                   decltype(std::declval<T&>().Deserialize(std::declval<Deserializer&>()))>> =
    true;

template <class T, class = void>
inline constexpr std::uint64_t kVersionOf = 0;
template <class T>
inline constexpr std::uint64_t kVersionOf<T, std::void_t<decltype(T::kSerializationVersion)>> =
    T::kSerializationVersion;

template <class T, class = void>
inline constexpr bool kHasMetaInfo = false;
template <class T>
inline constexpr bool kHasMetaInfo<T, std::void_t<decltype(T::SerializationMetaInfo())>> = true;

/// `descriptor` completed with what the class says about itself.
template <class T>
NodeDescriptor WithClassInfo(const NodeDescriptor& descriptor) {
  if constexpr (kVersionOf<T> == 0 && !kHasMetaInfo<T>) {
    return descriptor;
  } else {
    NodeDescriptor completed(descriptor);
    if (completed.version == 0) completed.version = kVersionOf<T>;
    if constexpr (kHasMetaInfo<T>) {
      if (!completed.typeMetaInfo) completed.typeMetaInfo = T::SerializationMetaInfo();
    }
    return completed;
  }
}

template <class T>
inline constexpr bool kIsPolymorphic = std::is_base_of_v<Serializable, T>;

}  // namespace Detail

template <class T>
struct Codec<T, std::enable_if_t<Detail::kHasSerializeMembers<T> && !std::is_enum_v<T>>> {
  static constexpr bool kIsNode = false;
  static void Write(Serializer& serializer, const NodeDescriptor& descriptor, const T& value) {
    serializer.OpenNode(Detail::WithClassInfo<T>(descriptor));
    value.Serialize(serializer);
    serializer.CloseNode();
  }
  static void Read(Deserializer& deserializer, const NodeDescriptor& descriptor, T& value) {
    deserializer.OpenNode(descriptor);
    value.Deserialize(deserializer);
    deserializer.CloseNode();
  }
};

/// A map entry: an object with the fields "key" and "value".
template <class K, class V>
struct Codec<std::pair<K, V>> {
  static constexpr bool kIsNode = false;
  static void Write(Serializer& serializer, const NodeDescriptor& descriptor,
                    const std::pair<K, V>& entry) {
    serializer.OpenNode(descriptor);
    WriteField(serializer, NodeDescriptor(Names::kKey), entry.first);
    WriteField(serializer, NodeDescriptor(Names::kValue), entry.second);
    serializer.CloseNode();
  }
  static void Read(Deserializer& deserializer, const NodeDescriptor& descriptor,
                   std::pair<K, V>& entry) {
    deserializer.OpenNode(descriptor);
    ReadField(deserializer, NodeDescriptor(Names::kKey), entry.first);
    ReadField(deserializer, NodeDescriptor(Names::kValue), entry.second);
    deserializer.CloseNode();
  }
};

/// An object of a polymorphic class as the node `descriptor` holding its
/// "ClassID" and its fields as "Object".
template <class T>
void WritePolymorphic(Serializer& serializer, const NodeDescriptor& descriptor, const T& object) {
  static_assert(Detail::kIsPolymorphic<T>, "T must derive from Serialization::Serializable");
  serializer.OpenNode(descriptor);
  serializer.Write(NodeDescriptor(Names::kClassId), std::string(object.GetClassId()));
  serializer.OpenNode(NodeDescriptor(Names::kObject));
  object.Serialize(serializer);
  serializer.CloseNode();
  serializer.CloseNode();
}

/// Reads what WritePolymorphic wrote: a new object of the registered class.
template <class Base>
std::unique_ptr<Base> ReadPolymorphic(Deserializer& deserializer,
                                      const NodeDescriptor& descriptor) {
  static_assert(Detail::kIsPolymorphic<Base>, "Base must derive from Serialization::Serializable");
  deserializer.OpenNode(descriptor);
  std::string classId;
  deserializer.Read(NodeDescriptor(Names::kClassId), classId);
  std::unique_ptr<Base> object = CreateObject<Base>(classId);
  deserializer.OpenNode(NodeDescriptor(Names::kObject));
  object->Deserialize(deserializer);
  deserializer.CloseNode();
  deserializer.CloseNode();
  return object;
}

// ---------------------------------------------------------------------------
// Containers.

namespace Detail {

inline void OpenContainerForWrite(Serializer& serializer, const NodeDescriptor& kind,
                                  std::uint64_t size) {
  if (auto* aware = QueryInterface<ContainerAwareSerializer>(serializer)) {
    aware->OpenContainer(kind, size);
  } else {
    serializer.OpenNode(kind);
    serializer.Write(NodeDescriptor(Names::kCount), static_cast<unsigned long long>(size));
  }
}

inline std::uint64_t OpenContainerForRead(Deserializer& deserializer, const NodeDescriptor& kind) {
  if (auto* aware = QueryInterface<ContainerAwareDeserializer>(deserializer)) {
    return aware->OpenContainer(kind);
  }
  deserializer.OpenNode(kind);
  unsigned long long size = 0;
  deserializer.Read(NodeDescriptor(Names::kCount), size);
  return size;
}

template <class Container, class = void>
inline constexpr bool kCanReserve = false;
template <class Container>
inline constexpr bool kCanReserve<
    Container, std::void_t<decltype(std::declval<Container&>().reserve(std::size_t{}))>> = true;
inline constexpr std::uint64_t kMaxReserve = 4096;

/// `Element` is what is read for one entry (std::pair<K, V> for maps).
template <class Container, class Element, const char* const& Kind>
struct ContainerCodec {
  static constexpr bool kIsNode = true;
  static constexpr const char* kKind = Kind;

  static void WriteNode(Serializer& serializer, const NodeDescriptor& kind,
                        const Container& container) {
    OpenContainerForWrite(serializer, kind, container.size());
    for (const auto& element : container) WriteItem(serializer, element);
    serializer.CloseNode();
  }

  static void ReadNode(Deserializer& deserializer, const NodeDescriptor& kind,
                       Container& container) {
    const std::uint64_t size = OpenContainerForRead(deserializer, kind);
    // The size may come from untrusted bytes: reserve no more than a bounded
    // first step, and let a larger container grow as its elements arrive.
    Container result;
    if constexpr (kCanReserve<Container>) {
      result.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxReserve)));
    }
    for (std::uint64_t i = 0; i < size; ++i) {
      Element element{};
      ReadItem(deserializer, element);
      result.insert(result.end(), std::move(element));
    }
    deserializer.CloseNode();
    container = std::move(result);
  }
};

inline constexpr const char* kVectorKind = "vector";
inline constexpr const char* kListKind = "list";
inline constexpr const char* kSetKind = "set";
inline constexpr const char* kMapKind = "map";
inline constexpr const char* kMultimapKind = "multimap";

}  // namespace Detail

template <class T, class A>
struct Codec<std::vector<T, A>, std::enable_if_t<!std::is_same_v<T, unsigned char>>>
    : Detail::ContainerCodec<std::vector<T, A>, T, Detail::kVectorKind> {};
template <class T, class A>
struct Codec<std::list<T, A>> : Detail::ContainerCodec<std::list<T, A>, T, Detail::kListKind> {};
template <class T, class C, class A>
struct Codec<std::set<T, C, A>>
    : Detail::ContainerCodec<std::set<T, C, A>, T, Detail::kSetKind> {};
template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>>
    : Detail::ContainerCodec<std::map<K, V, C, A>, std::pair<K, V>, Detail::kMapKind> {};
template <class K, class V, class C, class A>
struct Codec<std::multimap<K, V, C, A>>
    : Detail::ContainerCodec<std::multimap<K, V, C, A>, std::pair<K, V>, Detail::kMultimapKind> {};

// ---------------------------------------------------------------------------
// Pointers.

namespace Detail {

template <class T>
void WritePointee(Serializer& serializer, const T& pointee) {
  if constexpr (kIsPolymorphic<T>) {
    serializer.Write(NodeDescriptor(Names::kClassId), std::string(pointee.GetClassId()));
    serializer.OpenNode(NodeDescriptor(Names::kObject));
    pointee.Serialize(serializer);
    serializer.CloseNode();
  } else {
    WriteField(serializer, NodeDescriptor(Names::kValue), pointee);
  }
}

template <class T>
std::unique_ptr<T> ReadPointee(Deserializer& deserializer) {
  if constexpr (kIsPolymorphic<T>) {
    std::string classId;
    if (!deserializer.GetPolymorphClassId(classId)) return nullptr;
    std::unique_ptr<T> object = CreateObject<T>(classId);
    deserializer.OpenNode(NodeDescriptor(Names::kObject));
    object->Deserialize(deserializer);
    deserializer.CloseNode();
    return object;
  } else {
    if (deserializer.IsNil(NodeDescriptor(Names::kValue))) return nullptr;
    auto object = std::make_unique<T>();
    ReadField(deserializer, NodeDescriptor(Names::kValue), *object);
    return object;
  }
}

}  // namespace Detail

template <class T>
struct Codec<std::shared_ptr<T>> {
  static constexpr bool kIsNode = true;
  static constexpr const char* kKind = "shared_ptr";
  static void WriteNode(Serializer& serializer, const NodeDescriptor& kind,
                        const std::shared_ptr<T>& pointer) {
    serializer.OpenNode(kind);
    if (pointer) Detail::WritePointee(serializer, *pointer);
    serializer.CloseNode();
  }
  static void ReadNode(Deserializer& deserializer, const NodeDescriptor& kind,
                       std::shared_ptr<T>& pointer) {
    deserializer.OpenNode(kind);
    pointer = Detail::ReadPointee<std::remove_const_t<T>>(deserializer);
    deserializer.CloseNode();
  }
};

template <class T>
struct Codec<std::unique_ptr<T>> {
  static constexpr bool kIsNode = true;
  static constexpr const char* kKind = "auto_ptr";
  static void WriteNode(Serializer& serializer, const NodeDescriptor& kind,
                        const std::unique_ptr<T>& pointer) {
    serializer.OpenNode(kind);
    if (pointer) Detail::WritePointee(serializer, *pointer);
    serializer.CloseNode();
  }
  static void ReadNode(Deserializer& deserializer, const NodeDescriptor& kind,
                       std::unique_ptr<T>& pointer) {
    deserializer.OpenNode(kind);
    pointer = Detail::ReadPointee<std::remove_const_t<T>>(deserializer);
    deserializer.CloseNode();
  }
};

/// Raw pointers are written by value (two pointers to one object give two
/// copies); reading allocates a new pointee and does not free the old one.
template <class T>
struct Codec<T*> {
  static constexpr bool kIsNode = true;
  static constexpr const char* kKind = "raw_ptr";
  static void WriteNode(Serializer& serializer, const NodeDescriptor& kind, T* const& pointer) {
    serializer.OpenNode(kind);
    serializer.Write(NodeDescriptor(Names::kPtrMark), pointer != nullptr);
    if (pointer != nullptr) {
      if constexpr (Detail::kIsPolymorphic<T>) {
        WritePolymorphic(serializer, NodeDescriptor(Names::kPtrValue), *pointer);
      } else {
        WriteField(serializer, NodeDescriptor(Names::kPtrValue), *pointer);
      }
    }
    serializer.CloseNode();
  }
  static void ReadNode(Deserializer& deserializer, const NodeDescriptor& kind, T*& pointer) {
    deserializer.OpenNode(kind);
    bool set = false;
    deserializer.Read(NodeDescriptor(Names::kPtrMark), set);
    pointer = nullptr;
    if (set) {
      if constexpr (Detail::kIsPolymorphic<T>) {
        pointer = ReadPolymorphic<T>(deserializer, NodeDescriptor(Names::kPtrValue)).release();
      } else {
        auto object = std::make_unique<T>();
        ReadField(deserializer, NodeDescriptor(Names::kPtrValue), *object);
        pointer = object.release();
      }
    }
    deserializer.CloseNode();
  }
};

// ---------------------------------------------------------------------------
// Optionals.

template <class T>
struct Codec<std::optional<T>> {
  static constexpr bool kIsNode = true;
  static constexpr const char* kKind = "optional";
  static void WriteNode(Serializer& serializer, const NodeDescriptor& kind,
                        const std::optional<T>& value) {
    serializer.OpenNode(kind);
    serializer.Write(NodeDescriptor(Names::kIsInit), value.has_value());
    if (value) WriteField(serializer, NodeDescriptor(Names::kValue), *value);
    serializer.CloseNode();
  }
  static void ReadNode(Deserializer& deserializer, const NodeDescriptor& kind,
                       std::optional<T>& value) {
    deserializer.OpenNode(kind);
    bool set = false;
    deserializer.Read(NodeDescriptor(Names::kIsInit), set);
    if (set) {
      T read{};
      ReadField(deserializer, NodeDescriptor(Names::kValue), read);
      value = std::move(read);
    } else {
      value.reset();
    }
    deserializer.CloseNode();
  }
};

}  // namespace Serialization
