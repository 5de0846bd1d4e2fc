// The kinds of error frames: the four base kinds, the parameter families and
// the shared out-of-memory frame.

#include <cstring>
#include <new>

#include "runtime/error_frame.h"
#include "runtime/error_received.h"
#include "runtime/strings.h"

namespace Common {

// ---------------------------------------------------------------------------
// Blocks and reference counts

ErrorFrame* AllocateFrame(std::size_t size) noexcept {
  // Sizes below the plain header cannot hold a frame, and sizes above UINT32_MAX cannot be
  // recorded in the header's 32-bit size field. Both cases return null, as a failed allocation
  // does.
  if (size < kPlainFrameSize || size > UINT32_MAX) return nullptr;
  auto* bytes = new (std::nothrow) unsigned char[size];
  if (!bytes) return nullptr;
  // The block starts all zero, so a builder can leave terminators unwritten; BuildReceivedFrame
  // relies on this for the NUL that ends its name list.
  std::memset(bytes, 0, size);
  return reinterpret_cast<ErrorFrame*>(bytes);
}

void FreeFrame(ErrorFrame* frame) noexcept {
  // The shared out-of-memory frame is static; a stray release must not free it.
  if (frame == OutOfMemoryFrame()) return;
  // delete[] matches the new[] in AllocateFrame and CloneFrame.
  delete[] FrameBytes(frame);
}

void FrameRelease(ErrorFrame* frame) noexcept {
  // The chain is released in a loop, not by recursion. When a count reaches zero, the cause is
  // saved before destroy frees the frame, and the next pass drops the one reference that frame
  // held on its cause. The loop stops at the first frame that is still referenced.
  while (frame && __atomic_sub_fetch(&frame->refs, 1, __ATOMIC_ACQ_REL) == 0) {
    ErrorFrame* cause = frame->cause;
    frame->kind->destroy(frame);
    frame = cause;
  }
}

void FillHeader(ErrorFrame* frame, std::uint32_t code, const ErrorKind* kind,
                const ErrorLocation& where, std::uint32_t size) noexcept {
  // The count starts at zero and the cause starts null; the caller sets both, as
  // BuildReceivedFrame does with refs 1.
  frame->refs = 0;
  frame->code = code;
  frame->cause = nullptr;
  frame->kind = kind;
  frame->lineTag = where.lineTag;
  frame->file = where.file;
  frame->function = where.function;
  frame->line = where.line;
  frame->size = size;
  frame->reserved = 0;
}

void AttachCause(ErrorFrame* frame, const Error& cause) noexcept {
  // The new frame takes its own reference on the cause, which FrameRelease drops when the frame
  // dies. A cause without a frame leaves the pointer null.
  auto* inner = const_cast<ErrorFrame*>(cause.Frame());
  if (inner) FrameAddRef(inner);
  frame->cause = inner;
}

namespace {

ErrorFrame* CloneFrame(const ErrorFrame* frame) {
  auto* bytes = new (std::nothrow) unsigned char[frame->size];
  if (!bytes) return nullptr;
  // All `size` bytes are copied. Received frames store offsets from the frame's start, so those
  // offsets stay valid in the copy. The clone begins with one reference and no cause.
  std::memcpy(bytes, frame, frame->size);
  auto* clone = reinterpret_cast<ErrorFrame*>(bytes);
  clone->refs = 1;
  clone->cause = nullptr;
  return clone;
}

void NoMessage(std::u16string& out, const ErrorFrame*) { out.clear(); }

void NarrowMessage(std::u16string& out, const ErrorFrame* frame) {
  // Field 0 holds the message text, which ResolveText turns into a pointer.
  const char* text = ResolveText<char>(frame, GetField(frame, 0));
  // Narrow messages are UTF-8 (ASCII in practice). Bytes that are not UTF-8
  // are taken one by one rather than turned into replacement characters.
  if (!Utf8ToUtf16(out, text)) out = Widen(text);
}

void WideMessage(std::u16string& out, const ErrorFrame* frame) {
  out.assign(ResolveText<char16_t>(frame, GetField(frame, 0)));
}

// Kinds without parameters list only "$module", which DefaultString answers.
const char* ModuleOnly() { return "$module"; }

// Parameter families: field 1 + i holds parameter i, typed by the family.
template <const ErrorFamily& F>
int FindParameter(const char* name, ErrorParam::Type type) {
  for (std::size_t i = 0; i < F.count; ++i) {
    // A parameter matches only by both name and type. For the access-resource family,
    // number("ResourceType") finds index 1 and reads field 2, while string("ResourceType") finds
    // -1 and falls back to the default getter.
    if (F.types[i] == type && std::strcmp(F.names[i], name) == 0) return static_cast<int>(i);
  }
  return -1;
}

template <const ErrorFamily& F>
std::uint64_t FamilyNumber(const ErrorFrame* frame, const char* name) {
  const int i = FindParameter<F>(name, ErrorParam::Type::Number);
  return i < 0 ? DefaultNumber(frame, name) : GetField(frame, 1 + i);
}

template <const ErrorFamily& F>
const char* FamilyString(const ErrorFrame* frame, const char* name) {
  const int i = FindParameter<F>(name, ErrorParam::Type::Narrow);
  return i < 0 ? DefaultString(frame, name) : ResolveText<char>(frame, GetField(frame, 1 + i));
}

template <const ErrorFamily& F>
const char16_t* FamilyWideString(const ErrorFrame* frame, const char* name) {
  const int i = FindParameter<F>(name, ErrorParam::Type::Wide);
  return i < 0 ? DefaultWideString(frame, name)
               : ResolveText<char16_t>(frame, GetField(frame, 1 + i));
}

template <const ErrorFamily& F>
const char* FamilyNames() {
  return F.parameterNames;
}

template <const ErrorFamily& F>
constexpr ErrorKind FamilyKind() {
  // Every family kind uses WideMessage, so field 0 of a family frame holds UTF-16 text.
  return {FreeFrame,           CloneFrame,       WideMessage,    FamilyNumber<F>,
          FamilyString<F>,     FamilyWideString<F>, FamilyNames<F>};
}

// Received frames: names and tagged values stored in the frame itself.
const unsigned char* ReceivedValue(const ErrorFrame* frame, const char* name, char tag) {
  const ReceivedLayout layout(frame);
  const int index = layout.Find(name);
  if (index < 0) return nullptr;
  const unsigned char* value = layout.Value(static_cast<std::size_t>(index));
  // A name stored under a different tag yields null, so the caller answers with its default
  // instead.
  return *value == static_cast<unsigned char>(tag) ? value + 1 : nullptr;
}

std::uint64_t ReceivedNumber(const ErrorFrame* frame, const char* name) {
  const unsigned char* value = ReceivedValue(frame, name, 'N');
  if (!value) return DefaultNumber(frame, name);
  std::uint64_t number;
  // 'N' values are unaligned, so the number is copied out byte-wise.
  std::memcpy(&number, value, sizeof number);
  return number;
}

const char* ReceivedString(const ErrorFrame* frame, const char* name) {
  const unsigned char* value = ReceivedValue(frame, name, 'A');
  return value ? reinterpret_cast<const char*>(value) : DefaultString(frame, name);
}

const char16_t* ReceivedWideString(const ErrorFrame* frame, const char* name) {
  const unsigned char* value = ReceivedValue(frame, name, 'W');
  // The builder pads 'W' data to an even offset, so this cast points at aligned UTF-16.
  return value ? reinterpret_cast<const char16_t*>(value) : DefaultWideString(frame, name);
}

}  // namespace

std::uint64_t DefaultNumber(const ErrorFrame*, const char*) { return 0; }

const char* DefaultString(const ErrorFrame*, const char* name) {
  // "$module" is answered with kModuleName by every getter that falls back here, whatever the
  // frame's kind.
  return std::strcmp(name, "$module") == 0 ? kModuleName : nullptr;
}

const char16_t* DefaultWideString(const ErrorFrame*, const char*) { return nullptr; }

const ErrorKind kPlainErrorKind = {FreeFrame,     CloneFrame,        NoMessage, DefaultNumber,
                                   DefaultString, DefaultWideString, ModuleOnly};
const ErrorKind kNarrowTextErrorKind = {FreeFrame,     CloneFrame,        NarrowMessage, DefaultNumber,
                                        DefaultString, DefaultWideString, ModuleOnly};
const ErrorKind kWideTextErrorKind = {FreeFrame,     CloneFrame,        WideMessage, DefaultNumber,
                                      DefaultString, DefaultWideString, ModuleOnly};
// parameterNames takes no frame; the received names are read with
// FrameParameterNames.
const ErrorKind kReceivedErrorKind = {FreeFrame,      CloneFrame,         WideMessage, ReceivedNumber,
                                      ReceivedString, ReceivedWideString, ModuleOnly};

ErrorFrame* OutOfMemoryFrame() noexcept {
  // Constant-initialised, so it exists before any constructor runs.
  static ErrorFrame frame = {1,       kOutOfMemoryCode, nullptr, &kPlainErrorKind, 0, nullptr,
                             nullptr, 0,                kPlainFrameSize, 0};
  return &frame;
}

const char* FrameParameterNames(const ErrorFrame* frame) {
  // The received kind's parameterNames takes no frame, so received frames are recognised by their
  // kind's address and read from their stored list.
  if (frame->kind == &kReceivedErrorKind) return ReceivedLayout(frame).Names();
  return frame->kind->parameterNames();
}

// ---------------------------------------------------------------------------
// Families. Each parameter's type decides how its field is stored and which
// getter answers it.

namespace {
using T = ErrorParam::Type;
// These are declared first so that each kind can name its family and each family can hold its
// kind's address.
extern const ErrorFamily kStringFamily;
extern const ErrorFamily kSymbolFamily;
extern const ErrorFamily kTraceLevelFamily;
extern const ErrorFamily kUnitFamily;
extern const ErrorFamily kAccessResourceFamily;

constexpr ErrorKind kStringKind = FamilyKind<kStringFamily>();
constexpr ErrorKind kSymbolKind = FamilyKind<kSymbolFamily>();
constexpr ErrorKind kTraceLevelKind = FamilyKind<kTraceLevelFamily>();
constexpr ErrorKind kUnitKind = FamilyKind<kUnitFamily>();
constexpr ErrorKind kAccessResourceKind = FamilyKind<kAccessResourceFamily>();

// The names string lists the parameters and then "$module". count covers only the real parameters,
// whose types decide which getter reads fields 1 to count.
constexpr ErrorFamily kStringFamily = {&kStringKind, "string,$module", 1, {"string"}, {T::Narrow}};
constexpr ErrorFamily kSymbolFamily = {&kSymbolKind, "symbol,$module", 1, {"symbol"}, {T::Narrow}};
constexpr ErrorFamily kTraceLevelFamily = {
    &kTraceLevelKind, "TraceLevel,$module", 1, {"TraceLevel"}, {T::Number}};
constexpr ErrorFamily kUnitFamily = {&kUnitKind, "Unit,$module", 1, {"Unit"}, {T::Wide}};
constexpr ErrorFamily kAccessResourceFamily = {
    &kAccessResourceKind,
    "UserName,ResourceType,ResourceAddress,ResourceName,$module",
    4,
    {"UserName", "ResourceType", "ResourceAddress", "ResourceName"},
    {T::Wide, T::Number, T::Wide, T::Wide}};
}  // namespace

// The families are defined in an anonymous namespace and exported through references.
const ErrorFamily& kStringErrorFamily = kStringFamily;
const ErrorFamily& kSymbolErrorFamily = kSymbolFamily;
const ErrorFamily& kTraceLevelErrorFamily = kTraceLevelFamily;
const ErrorFamily& kUnitErrorFamily = kUnitFamily;
const ErrorFamily& kAccessResourceErrorFamily = kAccessResourceFamily;

}  // namespace Common
