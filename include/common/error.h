#pragma once
// Common::Error: the one error value of the module and its host.
//
// Two machine words: the virtual-table pointer and a pointer to an immutable,
// reference-counted ErrorFrame (null for success). Copying adds a reference,
// so errors are cheap to pass, return, throw and share between threads. The
// success path allocates nothing.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/error_location.h"

namespace Common {

struct ErrorFrame;
struct ErrorFamily;

/// One named-parameter value of an error family: narrow (UTF-8) text, UTF-16
/// text or a number. Texts are copied into the frame unless they lie inside
/// the current message catalogue.
class ErrorParam {
 public:
  enum class Type : std::uint8_t { Narrow, Wide, Number };

  ErrorParam(const char* text) : type_(Type::Narrow), narrow_(text) {}
  ErrorParam(const std::string& text) : ErrorParam(text.c_str()) {}
  ErrorParam(const char16_t* text) : type_(Type::Wide), wide_(text) {}
  ErrorParam(const std::u16string& text) : ErrorParam(text.c_str()) {}
  ErrorParam(std::uint64_t number) : type_(Type::Number), number_(number) {}

  Type type() const { return type_; }
  const char* narrow() const { return narrow_; }
  const char16_t* wide() const { return wide_; }
  std::uint64_t number() const { return number_; }

 private:
  Type type_;
  union {
    const char* narrow_;
    const char16_t* wide_;
    std::uint64_t number_;
  };
};

/// Error families with named parameters. Every kind also answers "$module".
/// Each parameter has a fixed type (narrow: GetString, UTF-16: GetWideString,
/// number: GetNumber); a value given as another type is converted to it.
extern const ErrorFamily& kStringErrorFamily;      ///< "string,$module"; narrow
extern const ErrorFamily& kSymbolErrorFamily;      ///< "symbol,$module"; narrow
extern const ErrorFamily& kTraceLevelErrorFamily;  ///< "TraceLevel,$module"; number
extern const ErrorFamily& kUnitErrorFamily;        ///< "Unit,$module"; UTF-16
/// "UserName,ResourceType,ResourceAddress,ResourceName,$module"; UTF-16,
/// number, UTF-16, UTF-16
extern const ErrorFamily& kAccessResourceErrorFamily;

/// The module's own name, answered for "$module" by every error.
inline constexpr const char* kModuleName = "vmfs_item_provider_glxa64_42582";

/// Code of the shared frame used when a frame cannot be allocated.
inline constexpr std::uint32_t kOutOfMemoryCode = 0xFFF2;

class Error {
 public:
  /// Success.
  Error() noexcept : frame_(nullptr) {}

  /// Constructors: a zero code yields success and allocates nothing (tested
  /// inline, so a call that succeeds pays no call for its result). `cause`
  /// becomes the inner error of the chain.
  Error(std::uint32_t code, ErrorLocation where, const Error& cause = Error())
      : frame_(code == 0 ? nullptr : BuildPlain(code, cause.frame_, where.lineTag, where.file,
                                                     where.function, where.line)) {}
  /// Message as UTF-8 / ASCII text.
  Error(std::uint32_t code, const char* text, ErrorLocation where, const Error& cause = Error())
      : frame_(code == 0 ? nullptr : BuildNarrow(code, text, cause.frame_, where.lineTag,
                                                      where.file, where.function, where.line)) {}
  /// Message as UTF-16 text (the usual case: catalogue texts).
  Error(std::uint32_t code, const char16_t* text, ErrorLocation where,
        const Error& cause = Error())
      : frame_(code == 0 ? nullptr : BuildWide(code, text, cause.frame_, where.lineTag,
                                                    where.file, where.function, where.line)) {}
  Error(std::uint32_t code, const std::u16string& text, ErrorLocation where,
        const Error& cause = Error())
      : Error(code, text.c_str(), where, cause) {}
  /// A frame of `family` with one value per parameter, in the family's order
  /// (without "$module").
  Error(std::uint32_t code, const char16_t* text, const ErrorFamily& family,
        std::initializer_list<ErrorParam> params, ErrorLocation where,
        const Error& cause = Error())
      : frame_(code == 0 ? nullptr : BuildFamily(code, text, family, params, cause.frame_,
                                                      where.lineTag, where.file, where.function,
                                                      where.line)) {}
  Error(std::uint32_t code, const std::u16string& text, const ErrorFamily& family,
        std::initializer_list<ErrorParam> params, ErrorLocation where,
        const Error& cause = Error())
      : Error(code, text.c_str(), family, params, where, cause) {}

  // Sharing is inline: a success value is a null test and nothing else; a
  // failure adds its reference inline and calls out only to release one.
  Error(const Error& other) noexcept : frame_(other.frame_) {
    if (frame_) AddRef(frame_);
  }
  Error(Error&& other) noexcept : frame_(other.frame_) { other.frame_ = nullptr; }
  Error& operator=(const Error& other) noexcept {
    if (other.frame_) AddRef(other.frame_);
    ErrorFrame* old = frame_;
    frame_ = other.frame_;
    if (old) Release(old);
    return *this;
  }
  Error& operator=(Error&& other) noexcept {
    if (this != &other) {
      ErrorFrame* old = frame_;
      frame_ = other.frame_;
      other.frame_ = nullptr;
      if (old) Release(old);
    }
    return *this;
  }
  ~Error() {
    if (frame_) Release(frame_);
  }

  /// Keeps the type polymorphic so that it can be caught by reference.
  virtual void DummyVirtualMethod();

  /// 0 for success.
  std::uint32_t Code() const;
  explicit operator bool() const { return frame_ != nullptr; }
  /// True when this error or any error of its chain carries `code`.
  bool Contains(std::uint32_t code) const;

  std::u16string Message() const;
  /// The inner error (success at the end of the chain).
  Error Cause() const;

  /// Parameters by name; 0 / null when the kind has no such parameter.
  std::uint64_t GetNumber(const char* name) const;
  const char* GetString(const char* name) const;
  const char16_t* GetWideString(const char* name) const;
  /// Comma-separated parameter names of the kind ("$module" for success).
  const char* GetParameterNames() const;

  std::uint64_t LineTag() const;
  const char* File() const;
  const char* Function() const;
  std::uint32_t Line() const;

  /// Low-level access for the frame builders and the serializer.
  const ErrorFrame* Frame() const { return frame_; }
  /// Takes over one reference that the caller holds on `frame`.
  static Error Adopt(ErrorFrame* frame) noexcept;

 private:
  // Frames with one reference held for the caller (and one added on
  // `cause`); the shared out-of-memory frame when allocation fails. Never
  // called for code 0. The location comes field by field, so that nothing of
  // it is built in memory before the zero test: success costs no stores.
  static ErrorFrame* BuildPlain(std::uint32_t code, ErrorFrame* cause, std::uint64_t lineTag,
                                const char* file, const char* function,
                                std::uint32_t line) noexcept;
  static ErrorFrame* BuildNarrow(std::uint32_t code, const char* text, ErrorFrame* cause,
                                 std::uint64_t lineTag, const char* file, const char* function,
                                 std::uint32_t line) noexcept;
  static ErrorFrame* BuildWide(std::uint32_t code, const char16_t* text, ErrorFrame* cause,
                               std::uint64_t lineTag, const char* file, const char* function,
                               std::uint32_t line) noexcept;
  static ErrorFrame* BuildFamily(std::uint32_t code, const char16_t* text,
                                 const ErrorFamily& family,
                                 std::initializer_list<ErrorParam> params, ErrorFrame* cause,
                                 std::uint64_t lineTag, const char* file, const char* function,
                                 std::uint32_t line) noexcept;

  // The reference count is the frame's first word (unsigned 64-bit), and is
  // only ever changed atomically.
  static void AddRef(ErrorFrame* frame) noexcept {
    __atomic_fetch_add(reinterpret_cast<std::uint64_t*>(frame), 1, __ATOMIC_RELAXED);
  }
  /// Drops one reference, destroying the frames whose last one it was.
  static void Release(ErrorFrame* frame) noexcept;

  ErrorFrame* frame_;
};

/// Facility (upper 16 bits) and number (lower 16 bits) of a code.
constexpr std::uint16_t Facility(std::uint32_t code) { return code >> 16; }
constexpr std::uint16_t Number(std::uint32_t code) { return code & 0xFFFF; }

}  // namespace Common
