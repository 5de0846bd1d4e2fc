#pragma once
// Meta-information that an object attaches to a value or node it writes.
// A serializer that builds unit trees turns each entry into a trait.

#include <memory>
#include <string>
#include <vector>

namespace Serialization {

/// One trait to attach: its name, the type of its value and the value text.
struct MetaInfoTrait {
  /// "StringValue": the trait value is `valueText` as a string.
  static constexpr const char* kStringValue = "StringValue";
  /// "NilValue": the trait is a marker; `valueText` is not used.
  static constexpr const char* kNilValue = "NilValue";

  std::string name;       ///< trait name, UTF-8
  std::string valueType;  ///< kStringValue or kNilValue
  std::string valueText;  ///< UTF-8, for kStringValue

  static MetaInfoTrait String(std::string name, std::string text) {
    return {std::move(name), kStringValue, std::move(text)};
  }
  static MetaInfoTrait Nil(std::string name) { return {std::move(name), kNilValue, {}}; }
};

using MetaInfoList = std::vector<MetaInfoTrait>;
/// Lists are immutable once made and shared by every descriptor that uses
/// them (a class's list is typically made once per process).
using MetaInfoListPtr = std::shared_ptr<const MetaInfoList>;

inline MetaInfoListPtr MakeMetaInfo(MetaInfoList traits) {
  return std::make_shared<const MetaInfoList>(std::move(traits));
}

}  // namespace Serialization
