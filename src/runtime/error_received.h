#pragma once
// Frames rebuilt from a serialized error record (the "received" kind).
//
// After the 80-byte header: a u32 offset to the comma-separated name list,
// then one u32 offset per name to its tagged value. A value is a tag byte
// followed by its data: 'A' NUL-terminated narrow text, 'W' NUL-terminated
// UTF-16 text (2-byte aligned), 'N' an unaligned little-endian u64.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/error_frame.h"

namespace Common {

/// Read access to a received frame.
class ReceivedLayout {
 public:
  explicit ReceivedLayout(const ErrorFrame* frame) : frame_(frame) {}

  /// The comma-separated names ("" when the frame has none).
  const char* Names() const;
  /// Index of `name` (exact, case-sensitive; the first of duplicates) or -1.
  int Find(const char* name) const;
  /// The tag byte of value `index`.
  const unsigned char* Value(std::size_t index) const;

 private:
  std::uint32_t U32At(std::size_t offset) const;
  const ErrorFrame* frame_;
};

/// One named value of a received frame, as read from a record.
struct ReceivedValue {
  std::string name;   // no commas
  char tag;           // 'A', 'W' or 'N'
  std::string text;   // 'A'
  std::u16string wide;  // 'W'
  std::uint64_t number = 0;  // 'N'
};

/// Builds a received frame with refs 1 and no cause; null when memory is short.
ErrorFrame* BuildReceivedFrame(std::uint32_t code, const ErrorLocation& where,
                               const std::u16string& message,
                               const std::vector<ReceivedValue>& values) noexcept;

/// The parameter names of any frame (the stored list for received frames).
const char* FrameParameterNames(const ErrorFrame* frame);

}  // namespace Common
