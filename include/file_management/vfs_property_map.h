#pragma once
// The properties of a virtual-file-system object: an ordered map from a
// narrow name to a tagged value of seven alternatives.
//
// The alternatives, by index (the index is part of the contract: readers ask
// for an alternative by position with std::get_if<N>):
//   0  UTF-16 text        e.g. "volume_label"
//   1  64-bit integer     e.g. "Size" (bytes)
//   2  Boolean
//   3  64-bit time        e.g. "ModificationTime"; unit and epoch are the
//                         file system's (the reference host documents its own)
//   4  signed 64-bit integer
//   5  narrow (UTF-8) text
//   6  bytes
// Values are plain copies; a map belongs to whoever asked for it.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace FileManagement {
namespace Addon {

/// A point in time as the file system counts it; a type of its own so that
/// it is a distinct alternative from the integers.
struct VfsTime {
  std::int64_t value = 0;
  friend bool operator==(VfsTime a, VfsTime b) { return a.value == b.value; }
};

using VfsPropertyValue = std::variant<std::u16string, std::uint64_t, bool, VfsTime, std::int64_t,
                                      std::string, std::vector<std::uint8_t>>;

using VfsPropertyMap = std::map<std::string, VfsPropertyValue>;

/// Property names the item providers read.
inline constexpr const char* kVfsPropertySize = "Size";
inline constexpr const char* kVfsPropertyModificationTime = "ModificationTime";
inline constexpr const char* kVfsPropertyVolumeLabel = "volume_label";

}  // namespace Addon
}  // namespace FileManagement
