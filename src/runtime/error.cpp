// Common::Error: construction of frames, sharing and observation.

#include "common/error.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "runtime/catalogue.h"
#include "runtime/error_frame.h"
#include "runtime/error_received.h"
#include "runtime/safe_assert.h"
#include "runtime/strings.h"

namespace Common {

namespace {

// One text to store in a frame: referenced when it lies in the current
// catalogue (catalogues outlive every frame), copied behind the header
// otherwise. The decision is taken once per text, so that sizing and filling
// agree even if the language switches in between.
struct TextPlan {
  const void* text = nullptr;
  std::size_t bytes = 0;  // with the NUL; 0 when referenced
  std::size_t align = 1;

  // A null pointer is stored as an empty text, and the length is taken from the same substitute,
  // so a null copies one NUL byte.
  void Decide(const char* narrow) {
    text = narrow ? narrow : "";
    align = 1;
    bytes = IsInCurrentCatalogue(text) ? 0 : std::strlen(narrow ? narrow : "") + 1;
  }
  // The UTF-16 counterpart: the size counts code units plus the terminator, times two, so u"ab"
  // copies 6 bytes at 2-byte alignment.
  void Decide(const char16_t* wide) {
    if (!wide) wide = u"";
    text = wide;
    align = alignof(char16_t);
    bytes = IsInCurrentCatalogue(text)
                ? 0
                : (std::char_traits<char16_t>::length(wide) + 1) * sizeof(char16_t);
  }

  // Returns the end offset after this text when it is copied at or after `at`: round up to align,
  // then add bytes; e.g. at 81, align 2, 10 bytes gives 82 + 10 = 92. A referenced text takes no
  // room.
  std::size_t Footprint(std::size_t at) const {
    if (bytes == 0) return at;
    return (at + align - 1) / align * align + bytes;
  }

  // Stores the text in `field` and advances `at` past the copy.
  void Store(ErrorFrame* frame, std::size_t field, std::size_t& at) const {
    if (bytes == 0) {
      SetField(frame, field, reinterpret_cast<std::uintptr_t>(text));
      return;
    }
    // Rounds exactly as Footprint does, so each text lands inside the size allocated for it; the
    // field then holds the offset, which is below the frame's size and so reads back as inline.
    at = (at + align - 1) / align * align;
    std::memcpy(FrameBytes(frame) + at, text, bytes);
    SetField(frame, field, at);
    at += bytes;
  }
};

// Takes the caller's one reference on `frame`, or the out-of-memory frame
// when allocation failed.
ErrorFrame* Publish(ErrorFrame* frame) noexcept {
  // AllocateFrame returns refs 0, so the added reference is the caller's only one; the shared
  // out-of-memory frame just gains one more.
  if (!frame) frame = OutOfMemoryFrame();
  FrameAddRef(frame);
  return frame;
}

// The frame holds one reference on its cause.
void AttachCauseFrame(ErrorFrame* frame, ErrorFrame* cause) noexcept {
  // The caller keeps its own reference; a null cause leaves the chain ending here.
  if (cause) FrameAddRef(cause);
  frame->cause = cause;
}

template <class Char>
ErrorFrame* BuildTextFrame(std::uint32_t code, const Char* text, const ErrorKind* kind,
                           const ErrorLocation& where, ErrorFrame* cause) noexcept {
  TextPlan plan;
  plan.Decide(text);
  // Header plus the message field (kTextFrameSize), plus the inline copy when the text is not
  // referenced.
  const std::size_t size = plan.Footprint(kTextFrameSize);
  ErrorFrame* frame = AllocateFrame(size);
  // On failure the cause is neither referenced nor attached.
  if (!frame) return Publish(nullptr);
  FillHeader(frame, code, kind, where, static_cast<std::uint32_t>(size));
  std::size_t at = kTextFrameSize;
  plan.Store(frame, 0, at);
  AttachCauseFrame(frame, cause);
  return Publish(frame);
}

// A parameter converted to the type its family declares, so that each field
// is answered by exactly one getter. Filled in place: `narrow` and `wide` may
// point into the copies.
struct ParamValue {
  ErrorParam::Type type = ErrorParam::Type::Number;
  std::string narrowCopy;
  std::u16string wideCopy;
  const char* narrow = nullptr;
  const char16_t* wide = nullptr;
  std::uint64_t number = 0;
  TextPlan plan;
};

// Picks the source by the parameter's own type; a missing parameter (null) gives empty text or 0.
// Strings and numbers cross over by decimal text, e.g. a Number 42 asked for as Wide becomes
// u"42".
void Convert(const ErrorParam* param, ErrorParam::Type type, ParamValue& value) {
  value.type = type;
  const auto given = param ? param->type() : type;
  switch (type) {
    case ErrorParam::Type::Narrow:
      if (!param) {
        value.narrow = "";
      } else if (given == ErrorParam::Type::Narrow) {
        value.narrow = param->narrow();
      } else if (given == ErrorParam::Type::Wide) {
        // A null wide text leaves the copy empty, so narrow points at an empty string rather than
        // null.
        if (param->wide()) value.narrowCopy = ConvertToUtf8(param->wide());
        value.narrow = value.narrowCopy.c_str();
      } else {
        value.narrowCopy = std::to_string(param->number());
        value.narrow = value.narrowCopy.c_str();
      }
      value.plan.Decide(value.narrow);
      break;
    case ErrorParam::Type::Wide:
      if (!param) {
        value.wide = u"";
      } else if (given == ErrorParam::Type::Wide) {
        value.wide = param->wide();
      } else if (given == ErrorParam::Type::Narrow) {
        if (param->narrow()) Utf8ToUtf16(value.wideCopy, param->narrow());
        value.wide = value.wideCopy.c_str();
      } else {
        const std::string digits = std::to_string(param->number());
        value.wideCopy.assign(digits.begin(), digits.end());
        value.wide = value.wideCopy.c_str();
      }
      // Each text plan is decided here, right after its value, so sizing and storing later use the
      // same choice.
      value.plan.Decide(value.wide);
      break;
    case ErrorParam::Type::Number:
      if (param && given == ErrorParam::Type::Number) {
        value.number = param->number();
      } else if (param && given == ErrorParam::Type::Narrow && param->narrow()) {
        // strtoull parses the leading decimal digits; text without any, such as "abc", yields 0,
        // as does a null text.
        value.number = std::strtoull(param->narrow(), nullptr, 10);
      } else if (param && given == ErrorParam::Type::Wide && param->wide()) {
        value.number = std::strtoull(ConvertToUtf8(param->wide()).c_str(), nullptr, 10);
      }
      break;
  }
}

ErrorFrame* BuildFamilyFrame(std::uint32_t code, const char16_t* text, const ErrorFamily& family,
                             std::initializer_list<ErrorParam> params, const ErrorLocation& where,
                             ErrorFrame* cause) {
  // One value per parameter of the family; missing ones read as empty or 0.
  VMFS_SAFE_ASSERT_AT(params.size() == family.count, "core/common/error", __LINE__);
  // Values stay in this array while the frame is built: their narrow and wide pointers may point
  // into their own copies, so the entries must not be copied or moved.
  ParamValue values[ErrorFamily::kMaxParameters];
  for (std::size_t i = 0; i < family.count; ++i) {
    // Parameters beyond family.count are ignored; missing ones are passed to Convert as null.
    Convert(i < params.size() ? params.begin() + i : nullptr, family.types[i], values[i]);
  }
  TextPlan message;
  message.Decide(text);
  // Field 0 is the message and fields 1..count the parameters, so two parameters give 80 + 16 = 96
  // bytes before any inline text.
  const std::size_t headerSize = kTextFrameSize + family.count * sizeof(TextField);
  std::size_t size = message.Footprint(headerSize);
  // Number parameters keep a default plan with 0 bytes, so Footprint leaves the size unchanged for
  // them.
  for (std::size_t i = 0; i < family.count; ++i) size = values[i].plan.Footprint(size);
  ErrorFrame* frame = AllocateFrame(size);
  if (!frame) return Publish(nullptr);
  FillHeader(frame, code, family.kind, where, static_cast<std::uint32_t>(size));
  std::size_t at = headerSize;
  message.Store(frame, 0, at);
  for (std::size_t i = 0; i < family.count; ++i) {
    // Numbers go straight into their field; texts are referenced or copied after the message, in
    // parameter order, matching the sizing loop.
    if (values[i].type == ErrorParam::Type::Number) {
      SetField(frame, 1 + i, values[i].number);
    } else {
      values[i].plan.Store(frame, 1 + i, at);
    }
  }
  AttachCauseFrame(frame, cause);
  return Publish(frame);
}

}  // namespace

// The inline reference counting in error.h relies on these.
static_assert(offsetof(ErrorFrame, refs) == 0, "the reference count is the frame's first word");
static_assert(sizeof(ErrorFrame::refs) == sizeof(std::uint64_t), "the reference count is 64-bit");

// The location is copied into the header; without memory the out-of-memory frame comes back
// instead and `cause` is not attached.
ErrorFrame* Error::BuildPlain(std::uint32_t code, ErrorFrame* cause, std::uint64_t lineTag,
                              const char* file, const char* function, std::uint32_t line) noexcept {
  const ErrorLocation where{lineTag, file, function, line};
  ErrorFrame* frame = AllocateFrame(kPlainFrameSize);
  if (frame) {
    FillHeader(frame, code, &kPlainErrorKind, where, kPlainFrameSize);
    AttachCauseFrame(frame, cause);
  }
  return Publish(frame);
}

ErrorFrame* Error::BuildNarrow(std::uint32_t code, const char* text, ErrorFrame* cause,
                               std::uint64_t lineTag, const char* file, const char* function,
                               std::uint32_t line) noexcept {
  const ErrorLocation where{lineTag, file, function, line};
  return BuildTextFrame(code, text, &kNarrowTextErrorKind, where, cause);
}

ErrorFrame* Error::BuildWide(std::uint32_t code, const char16_t* text, ErrorFrame* cause,
                             std::uint64_t lineTag, const char* file, const char* function,
                             std::uint32_t line) noexcept {
  const ErrorLocation where{lineTag, file, function, line};
  return BuildTextFrame(code, text, &kWideTextErrorKind, where, cause);
}

ErrorFrame* Error::BuildFamily(std::uint32_t code, const char16_t* text, const ErrorFamily& family,
                               std::initializer_list<ErrorParam> params, ErrorFrame* cause,
                               std::uint64_t lineTag, const char* file, const char* function,
                               std::uint32_t line) noexcept {
  const ErrorLocation where{lineTag, file, function, line};
  try {
    return BuildFamilyFrame(code, text, family, params, where, cause);
  } catch (...) {
    // Converting a parameter ran out of memory (nothing else throws there);
    // same answer as a failed frame.
    return Publish(nullptr);
  }
}

void Error::Release(ErrorFrame* frame) noexcept { FrameRelease(frame); }

void Error::DummyVirtualMethod() {}

// Takes over one existing reference without adding another; callers such as Cause add it first.
Error Error::Adopt(ErrorFrame* frame) noexcept {
  Error error;
  error.frame_ = frame;
  return error;
}

std::uint32_t Error::Code() const { return frame_ ? frame_->code : 0; }

// Walks the chain from this frame through each cause, the head included.
bool Error::Contains(std::uint32_t code) const {
  for (const ErrorFrame* frame = frame_; frame; frame = frame->cause) {
    if (frame->code == code) return true;
  }
  return false;
}

std::u16string Error::Message() const {
  std::u16string text;
  // The frame's kind formats its text; with no frame the result stays empty.
  if (frame_) frame_->kind->message(text, frame_);
  return text;
}

Error Error::Cause() const {
  if (!frame_ || !frame_->cause) return Error();
  // The returned Error owns its own reference, independent of this one's.
  FrameAddRef(frame_->cause);
  return Adopt(frame_->cause);
}

std::uint64_t Error::GetNumber(const char* name) const {
  if (!frame_ || !name) return 0;
  return frame_->kind->number(frame_, name);
}

const char* Error::GetString(const char* name) const {
  if (!name) return nullptr;
  // With no frame, only "$module" answers, with this module's name, matching the name list
  // GetParameterNames reports.
  if (!frame_) return std::strcmp(name, "$module") == 0 ? kModuleName : nullptr;
  return frame_->kind->string(frame_, name);
}

const char16_t* Error::GetWideString(const char* name) const {
  if (!frame_ || !name) return nullptr;
  return frame_->kind->wideString(frame_, name);
}

const char* Error::GetParameterNames() const {
  return frame_ ? FrameParameterNames(frame_) : "$module";
}

std::uint64_t Error::LineTag() const { return frame_ ? frame_->lineTag : 0; }
const char* Error::File() const { return frame_ ? frame_->file : nullptr; }
const char* Error::Function() const { return frame_ ? frame_->function : nullptr; }
std::uint32_t Error::Line() const { return frame_ ? frame_->line : 0; }

}  // namespace Common
