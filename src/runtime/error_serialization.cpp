// Writing and reading the binary record of an error chain.

#include "runtime/error_serialization.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error_frame.h"
#include "runtime/error_received.h"
#include "runtime/strings.h"

namespace Common {

namespace {

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kMinimumRecord = 13;  // version, code, LineTag
constexpr std::size_t kFrameStart = 12;     // code, LineTag

// --- writing -----------------------------------------------------------------

class Writer {
 public:
  explicit Writer(Serialization::Streams::Buffer& sink) : sink_(sink) {}

  bool Bytes(const void* data, std::size_t size) { return ok_ = ok_ && sink_.Write(data, size); }
  bool Byte(std::uint8_t value) { return Bytes(&value, 1); }
  bool U32(std::uint32_t value) {
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return Bytes(bytes, sizeof bytes);
  }
  bool U64(std::uint64_t value) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return Bytes(bytes, sizeof bytes);
  }
  bool Text(std::string_view text) { return Bytes(text.data(), text.size()) && Byte(0); }

  bool Named(std::string_view name, char tag, std::string_view text) {
    return Text(name) && Byte(static_cast<std::uint8_t>(tag)) && Text(text);
  }
  bool NamedNumber(std::string_view name, std::uint64_t number) {
    return Text(name) && Byte('N') && U64(number);
  }

 private:
  Serialization::Streams::Buffer& sink_;
  bool ok_ = true;
};

// Writes `name` with what the received kind's getters answer for it, given
// `first`, the index of the first value stored under that name (which
// answers for every duplicate).
bool WriteReceivedValue(Writer& out, const ErrorFrame* frame, const ReceivedLayout& layout,
                        std::string_view name, std::size_t first) {
  const unsigned char* value = layout.Value(first);
  const unsigned char* data = value + 1;
  if (*value == 'A') return out.Named(name, 'A', reinterpret_cast<const char*>(data));
  // A name held with another tag still reads as the default text ("$module").
  const std::string key(name);
  if (const char* text = DefaultString(frame, key.c_str())) return out.Named(name, 'A', text);
  if (*value == 'W') {
    return out.Named(name, 'W', ConvertToUtf8(reinterpret_cast<const char16_t*>(data)));
  }
  if (*value != 'N') return out.NamedNumber(name, DefaultNumber(frame, key.c_str()));
  std::uint64_t number;
  std::memcpy(&number, data, sizeof number);
  return out.NamedNumber(name, number);
}

// Received frames carry any number of names; looking each one up by name
// would scan the list per name. The values are stored in list order, so one
// pass pairs them, and one sort finds the first of any duplicate names (which
// answers for all of them).
bool WriteReceivedValues(Writer& out, const ErrorFrame* frame) {
  const ReceivedLayout layout(frame);
  std::vector<std::string_view> names;
  std::string_view list = layout.Names();
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    names.push_back(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  std::vector<std::uint32_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
  std::vector<std::uint32_t> first(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const bool repeat = i > 0 && names[order[i]] == names[order[i - 1]];
    first[order[i]] = repeat ? first[order[i - 1]] : order[i];
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    if (!WriteReceivedValue(out, frame, layout, names[i], first[i])) return false;
  }
  return true;
}

bool WriteNamedValues(Writer& out, const ErrorFrame* frame) {
  if (frame->kind == &kReceivedErrorKind) return WriteReceivedValues(out, frame);
  std::string_view names = FrameParameterNames(frame);
  while (!names.empty()) {
    const std::size_t comma = names.find(',');
    const std::string name(names.substr(0, comma));
    names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    if (name.empty()) continue;
    if (const char* text = frame->kind->string(frame, name.c_str())) {
      if (!out.Named(name, 'A', text)) return false;
    } else if (const char16_t* wide = frame->kind->wideString(frame, name.c_str())) {
      if (!out.Named(name, 'W', ConvertToUtf8(wide))) return false;
    } else if (!out.NamedNumber(name, frame->kind->number(frame, name.c_str()))) {
      return false;
    }
  }
  return true;
}

bool WriteFrame(Writer& out, const ErrorFrame* frame) {
  std::u16string message;
  frame->kind->message(message, frame);
  if (!out.U32(frame->code) || !out.U64(frame->lineTag) || !out.Text(ConvertToUtf8(message))) {
    return false;
  }
  if (!WriteNamedValues(out, frame)) return false;
  if (frame->file && !out.Named("$file", 'A', frame->file)) return false;
  if (frame->function && !out.Named("$func", 'A', frame->function)) return false;
  if (frame->line != 0 && !out.NamedNumber("$line", frame->line)) return false;
  return out.Byte(0);
}

// --- reading -----------------------------------------------------------------

// File and function names of received frames: each distinct text is kept
// once, for as long as the module is loaded, so frames can point at it.
const char* Intern(std::string_view text) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> texts;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = texts.find(text);
  if (it == texts.end()) it = texts.emplace(text).first;
  return it->c_str();
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

  std::size_t Remaining() const { return length_ - pos_; }
  void Skip(std::size_t count) { pos_ += count; }

  bool U32(std::uint32_t& value) {
    if (Remaining() < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{data_[pos_ + i]} << (8 * i);
    pos_ += 4;
    return true;
  }
  bool U64(std::uint64_t& value) {
    if (Remaining() < 8) return false;
    value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{data_[pos_ + i]} << (8 * i);
    pos_ += 8;
    return true;
  }
  bool Byte(std::uint8_t& value) {
    if (Remaining() < 1) return false;
    value = data_[pos_++];
    return true;
  }
  // A NUL-terminated text that ends inside the data.
  bool Text(std::string_view& text) {
    const void* end = std::memchr(data_ + pos_, 0, Remaining());
    if (!end) return false;
    const std::size_t size = static_cast<const std::uint8_t*>(end) - (data_ + pos_);
    text = std::string_view(reinterpret_cast<const char*>(data_ + pos_), size);
    pos_ += size + 1;
    return true;
  }
  bool Utf8Text(std::u16string& text) {
    std::string_view bytes;
    return Text(bytes) && Utf8ToUtf16(text, bytes.data(), bytes.size());
  }

 private:
  const std::uint8_t* data_;
  std::size_t length_;
  std::size_t pos_ = 0;
};

// Reads the rest of a frame after its code; null when the frame is cut or
// malformed. Sets `outOfMemory` when the frame could not be allocated.
ErrorFrame* ReadFrame(Reader& in, std::uint32_t code, bool& outOfMemory) {
  ErrorLocation where;
  std::u16string message;
  if (!in.U64(where.lineTag) || !in.Utf8Text(message)) return nullptr;
  std::vector<ReceivedValue> values;
  for (;;) {
    std::string_view name;
    if (!in.Text(name)) return nullptr;
    if (name.empty()) break;
    // Names travel in a comma-separated list; a comma cannot be one of them.
    if (name.find(',') != std::string_view::npos) return nullptr;
    std::uint8_t tag;
    if (!in.Byte(tag)) return nullptr;
    ReceivedValue value;
    value.tag = static_cast<char>(tag);
    std::string_view text;
    switch (tag) {
      case 'A':
        if (!in.Text(text)) return nullptr;
        if (name == "$file") { where.file = Intern(text); continue; }
        if (name == "$func") { where.function = Intern(text); continue; }
        value.text = text;
        break;
      case 'W':
        // Only the message must be valid UTF-8; a value keeps what decodes,
        // with replacement characters for the rest.
        if (!in.Text(text)) return nullptr;
        Utf8ToUtf16(value.wide, text.data(), text.size());
        break;
      case 'N':
        if (!in.U64(value.number)) return nullptr;
        if (name == "$line") { where.line = static_cast<std::uint32_t>(value.number); continue; }
        break;
      default:
        return nullptr;
    }
    value.name = name;
    values.push_back(std::move(value));
  }
  ErrorFrame* frame = BuildReceivedFrame(code, where, message, values);
  if (!frame) outOfMemory = true;
  return frame;
}

}  // namespace

bool WriteError(Serialization::Streams::Buffer& sink, const Error& error) {
  Writer out(sink);
  if (!out.Byte(kVersion)) return false;
  for (const ErrorFrame* frame = error.Frame(); frame; frame = frame->cause) {
    if (!WriteFrame(out, frame)) return false;
  }
  return true;
}

Error ReadError(const void* data, std::size_t length) noexcept {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (!bytes || length < kMinimumRecord || bytes[0] != kVersion) return Error();
  std::vector<ErrorFrame*> frames;
  bool outOfMemory = false;
  try {
    frames.reserve(4);
    Reader in(bytes, length);
    in.Skip(1);
    while (in.Remaining() >= kFrameStart) {
      std::uint32_t code;
      in.U32(code);
      if (code == 0) break;
      ErrorFrame* frame = ReadFrame(in, code, outOfMemory);
      if (!frame) break;
      try {
        frames.push_back(frame);
      } catch (...) {
        FrameRelease(frame);
        throw;
      }
    }
  } catch (...) {
    // Only allocation can fail here.
    outOfMemory = true;
  }
  ErrorFrame* head = nullptr;
  if (outOfMemory) {
    // The frames read so far stand; the shortage is reported innermost.
    head = OutOfMemoryFrame();
    FrameAddRef(head);
  }
  // Link from the innermost frame outwards; each frame takes over the
  // reference on its cause.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    (*it)->cause = head;
    head = *it;
  }
  return Error::Adopt(head);
}

}  // namespace Common
