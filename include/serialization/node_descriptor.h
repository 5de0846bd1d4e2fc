#pragma once
// What an object passes with every value and node it writes or reads.

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "serialization/meta_info_trait.h"

namespace Serialization {

struct NodeDescriptor {
  /// The property name; for container, pointer and optional nodes the kind
  /// name ("vector", "shared_ptr", "optional", ...), which selects the shape.
  std::string name;
  /// 0: no version. Readers see it through GetSubjectVersion().
  std::uint64_t version = 0;
  /// Traits of the value's type (e.g. an "Is" trait naming the class).
  MetaInfoListPtr typeMetaInfo;
  /// Traits of this particular field.
  MetaInfoListPtr fieldMetaInfo;
  /// Opaque to serializers: copied into their nodes, never interpreted.
  std::uint8_t flags = 0;
  std::array<std::uint8_t, 16> tag{};

  NodeDescriptor() = default;
  NodeDescriptor(std::string nodeName, std::uint64_t nodeVersion = 0)
      : name(std::move(nodeName)), version(nodeVersion) {}
  NodeDescriptor(const char* nodeName, std::uint64_t nodeVersion = 0)
      : name(nodeName), version(nodeVersion) {}

  /// The same descriptor under another name (versions and traits kept).
  NodeDescriptor Renamed(std::string newName) const {
    NodeDescriptor copy(*this);
    copy.name = std::move(newName);
    return copy;
  }
};

}  // namespace Serialization
