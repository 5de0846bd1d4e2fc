#pragma once
// What the tool reads from the module's items: names, keys, the attributes
// it shows, the VM-aware kind of a file, and the JSON form of an item.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "gtob/gxt/item.h"
#include "por/unit.h"

namespace Browse {

inline constexpr const char* kMachineType = "mms::vm::machine";
inline constexpr const char* kSysRootType = "mms::vm::sys_root";
inline constexpr const char* kDirType = "mms::vm::dir";
inline constexpr const char* kFileType = "mms::vm::file";
inline constexpr const char* kErrorType = "dms::error";

/// The attributes the listing shows, read from an item's attribute unit.
struct ItemInfo {
  std::u16string name;
  std::string type;
  std::uint64_t size = 0;
  std::int64_t modificationTime = 0;  ///< nanoseconds since the Unix epoch
  std::optional<std::uint32_t> fileType;
  std::u16string volumeLabel;
  bool isContainer = false;  ///< a datastore or folder: the tool lists it
  bool isError = false;
  /// For error items: the message of the error and its causes, outermost first.
  std::string errorText;
  std::uint32_t errorCode = 0;
};

ItemInfo ReadItem(const Gtob::Gxt::Item& item);

/// "configuration", "disk descriptor", "flat disk", ... for files; "datastore",
/// "folder", "link", "VMFS metadata" for the others.
std::string KindOf(const ItemInfo& info);

/// 1023, "1.0K", "40G": powers of 1024 with one decimal below ten.
std::string HumanSize(std::uint64_t bytes);

/// "2024-03-01 10:22" in UTC.
std::string FormatTime(std::int64_t nanoseconds);

/// The bytes of a listed name as the file system has them (undoing the
/// U+F700 mapping of bytes that are not UTF-8).
std::string NameBytes(const std::u16string& name);

/// The listed form of a name typed as bytes (the inverse of NameBytes).
std::u16string NameFromBytes(const std::string& bytes);

/// UTF-8 text of a UTF-16 string (for JSON and messages).
std::string Utf8(const std::u16string& text);

/// A unit as JSON: composites are objects, arrays arrays, errors
/// {"code", "message", "causes"}; nesting deeper than 64 levels is cut.
nlohmann::json UnitToJson(const Por::View::Unit& unit);

/// {"key": {"id", "type", "extra"}, "id", "name", "parents": [...],
///  "attributes": {...}} as the module wrote them.
nlohmann::json ItemToJson(const Gtob::Gxt::Item& item);

}  // namespace Browse
