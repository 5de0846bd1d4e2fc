#pragma once
// The blocks behind Common::Error: ErrorFrame, its ErrorKind table and the
// helpers the frame builders share. Internal to the runtime.
//
// A frame is one heap block (an array of bytes): the 72-byte header below,
// then, for frames that carry a message, an 8-byte text field (80 bytes),
// then one 8-byte field per named parameter, then the inline texts. Text
// fields hold either an offset from the frame's first byte (a value below
// `size`) or an absolute pointer (catalogue texts, which outlive frames).

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/error.h"

namespace Common {

/// Operation table of one kind of frame; one static instance per kind.
struct ErrorKind {
  void (*destroy)(ErrorFrame* frame);
  /// A private copy with refs 1 and no cause, or null when memory is short.
  ErrorFrame* (*clone)(const ErrorFrame* frame);
  void (*message)(std::u16string& out, const ErrorFrame* frame);
  std::uint64_t (*number)(const ErrorFrame* frame, const char* name);
  const char* (*string)(const ErrorFrame* frame, const char* name);
  const char16_t* (*wideString)(const ErrorFrame* frame, const char* name);
  const char* (*parameterNames)();
};

struct ErrorFrame {
  std::uint64_t refs;  // atomic access only (FrameAddRef / FrameRelease)
  std::uint32_t code;
  ErrorFrame* cause;   // one reference held
  const ErrorKind* kind;
  std::uint64_t lineTag;
  const char* file;
  const char* function;
  std::uint32_t line;
  std::uint32_t size;  // header plus inline data; clone copies this many bytes
  // Spare word: keeps the header at the 72 bytes that frame sizes are
  // reported against (and that other modules sharing frames expect).
  std::uint64_t reserved;
};
static_assert(sizeof(ErrorFrame) == 72, "the plain frame header is 72 bytes");

/// A text field: offset when below the frame's size, pointer otherwise.
using TextField = std::uint64_t;

inline constexpr std::uint32_t kPlainFrameSize = sizeof(ErrorFrame);
inline constexpr std::uint32_t kTextFrameSize = kPlainFrameSize + sizeof(TextField);

inline const unsigned char* FrameBytes(const ErrorFrame* frame) {
  return reinterpret_cast<const unsigned char*>(frame);
}
inline unsigned char* FrameBytes(ErrorFrame* frame) {
  return reinterpret_cast<unsigned char*>(frame);
}

/// Field `index` after the header: 0 is the message, 1.. the parameters.
inline TextField GetField(const ErrorFrame* frame, std::size_t index) {
  TextField value;
  __builtin_memcpy(&value, FrameBytes(frame) + kPlainFrameSize + index * sizeof(TextField),
                   sizeof value);
  return value;
}
inline void SetField(ErrorFrame* frame, std::size_t index, TextField value) {
  __builtin_memcpy(FrameBytes(frame) + kPlainFrameSize + index * sizeof(TextField), &value,
                   sizeof value);
}

/// Resolves a text field by the offset-or-pointer rule.
template <class Char>
const Char* ResolveText(const ErrorFrame* frame, TextField field) {
  if (field < frame->size) return reinterpret_cast<const Char*>(FrameBytes(frame) + field);
  return reinterpret_cast<const Char*>(static_cast<std::uintptr_t>(field));
}

inline void FrameAddRef(ErrorFrame* frame) {
  __atomic_fetch_add(&frame->refs, 1, __ATOMIC_RELAXED);
}

/// Drops one reference on `frame` and destroys it and, in turn, every cause
/// whose last reference it held.
void FrameRelease(ErrorFrame* frame) noexcept;

/// A zeroed block of `size` bytes with refs 0, or null when memory is short.
ErrorFrame* AllocateFrame(std::size_t size) noexcept;

/// Frees a block from AllocateFrame (the usual `destroy`).
void FreeFrame(ErrorFrame* frame) noexcept;

/// The shared frame (code 0xFFF2) used when a frame cannot be allocated.
/// Its count starts at 1, so it is never destroyed.
ErrorFrame* OutOfMemoryFrame() noexcept;

/// Fills the common header fields; refs stays 0.
void FillHeader(ErrorFrame* frame, std::uint32_t code, const ErrorKind* kind,
                const ErrorLocation& where, std::uint32_t size) noexcept;

/// Sets the frame's cause to `cause`'s head frame (adding a reference).
void AttachCause(ErrorFrame* frame, const Error& cause) noexcept;

// The base kinds.
extern const ErrorKind kPlainErrorKind;
extern const ErrorKind kNarrowTextErrorKind;
extern const ErrorKind kWideTextErrorKind;
/// Frames rebuilt from a serialized record. After the 80-byte header: a u32
/// offset to the comma-separated name list, then one u32 offset per name to
/// its tagged value ('A' narrow text, 'W' UTF-16 text, 'N' u64), all inside
/// the frame.
extern const ErrorKind kReceivedErrorKind;

/// What every kind answers for a name it does not know: "$module" only.
std::uint64_t DefaultNumber(const ErrorFrame* frame, const char* name);
const char* DefaultString(const ErrorFrame* frame, const char* name);
const char16_t* DefaultWideString(const ErrorFrame* frame, const char* name);

/// Layout of an error family: its kind, its parameter names and their types
/// (the frame stores one field per parameter, in this order).
struct ErrorFamily {
  static constexpr std::size_t kMaxParameters = 4;
  const ErrorKind* kind;
  const char* parameterNames;  // "string,$module"
  std::size_t count;
  const char* names[kMaxParameters];
  ErrorParam::Type types[kMaxParameters];
};

}  // namespace Common
