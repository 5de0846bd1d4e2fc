// Received frames: errors rebuilt from serialized records keep the names and
// values they arrived with.

#include "runtime/error_received.h"

#include <cstring>

namespace Common {

namespace {
// The u32 offset of the name list follows the text-frame part. The table of per-value u32 offsets
// comes right after it.
constexpr std::size_t kNamesField = kTextFrameSize;
constexpr std::size_t kFirstValueField = kNamesField + sizeof(std::uint32_t);
}  // namespace

std::uint32_t ReceivedLayout::U32At(std::size_t offset) const {
  std::uint32_t value;
  std::memcpy(&value, FrameBytes(frame_) + offset, sizeof value);
  return value;
}

const char* ReceivedLayout::Names() const {
  return reinterpret_cast<const char*>(FrameBytes(frame_) + U32At(kNamesField));
}

int ReceivedLayout::Find(const char* name) const {
  const std::size_t length = std::strlen(name);
  const char* list = Names();
  if (*list == '\0') return -1;
  // Segments are compared by exact length, so "Unit" does not match "UnitX". For the list
  // "a,bc,a", Find("a") returns 0, the first duplicate. An empty list returns -1.
  for (int index = 0;; ++index) {
    const char* end = std::strchr(list, ',');
    const std::size_t size = end ? static_cast<std::size_t>(end - list) : std::strlen(list);
    if (size == length && std::memcmp(list, name, length) == 0) return index;
    if (!end) return -1;
    list = end + 1;
  }
}

const unsigned char* ReceivedLayout::Value(std::size_t index) const {
  // Value i is reached through entry i of the offset table, which follows the name-list offset.
  return FrameBytes(frame_) + U32At(kFirstValueField + index * sizeof(std::uint32_t));
}

ErrorFrame* BuildReceivedFrame(std::uint32_t code, const ErrorLocation& where,
                               const std::u16string& message,
                               const std::vector<ReceivedValue>& values) noexcept {
  // Sizes first, so that the frame is one exact block.
  std::size_t size = kFirstValueField + values.size() * sizeof(std::uint32_t);
  const std::size_t messageAt = size;
  size += (message.size() + 1) * sizeof(char16_t);
  const std::size_t namesAt = size;
  for (const auto& value : values) size += value.name.size() + 1;
  // An empty list still needs its one NUL byte.
  if (values.empty()) size += 1;
  for (const auto& value : values) {
    switch (value.tag) {
      case 'A': size += 1 + value.text.size() + 1; break;
      case 'W':
        // Example: at size 130, one padding byte makes it 131. The tag then sits at 131 and the
        // UTF-16 text at 132.
        if (size % 2 == 0) ++size;  // the text after the tag is 2-byte aligned
        size += 1 + (value.wide.size() + 1) * sizeof(char16_t);
        break;
      default: size += 1 + sizeof(std::uint64_t); break;
    }
  }
  ErrorFrame* frame = AllocateFrame(size);
  if (!frame) return nullptr;
  FillHeader(frame, code, &kReceivedErrorKind, where, static_cast<std::uint32_t>(size));
  frame->refs = 1;
  unsigned char* bytes = FrameBytes(frame);
  const auto putU32 = [&](std::size_t at, std::size_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    std::memcpy(bytes + at, &v, sizeof v);
  };

  SetField(frame, 0, messageAt);
  std::memcpy(bytes + messageAt, message.c_str(), (message.size() + 1) * sizeof(char16_t));

  putU32(kNamesField, namesAt);
  std::size_t at = namesAt;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The previous name's NUL slot becomes a comma, so the names "a" and "b" are stored as
    // "a,b\0".
    if (i) bytes[at - 1] = ',';
    std::memcpy(bytes + at, values[i].name.data(), values[i].name.size());
    at += values[i].name.size() + 1;  // NUL (zeroed block), or the next comma
  }
  // This keeps `at` in step with the byte the sizing pass added for an empty list.
  if (values.empty()) ++at;

  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& value = values[i];
    // The same padding rule as the sizing pass, so the offsets land inside the block.
    if (value.tag == 'W' && at % 2 == 0) ++at;
    putU32(kFirstValueField + i * sizeof(std::uint32_t), at);
    bytes[at++] = static_cast<unsigned char>(value.tag);
    switch (value.tag) {
      case 'A':
        std::memcpy(bytes + at, value.text.c_str(), value.text.size() + 1);
        at += value.text.size() + 1;
        break;
      case 'W':
        std::memcpy(bytes + at, value.wide.c_str(), (value.wide.size() + 1) * sizeof(char16_t));
        at += (value.wide.size() + 1) * sizeof(char16_t);
        break;
      default:
        std::memcpy(bytes + at, &value.number, sizeof value.number);
        at += sizeof value.number;
        break;
    }
  }
  return frame;
}

}  // namespace Common
