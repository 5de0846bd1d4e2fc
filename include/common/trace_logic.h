#pragma once
// A sink of traces. The module's composite trace logic and the binding to
// the host tracer implement it.
//
// `level` grows with importance; a non-forced logic only receives traces at
// or above the module's threshold, a forced one receives all of them. `a`,
// `b`, `extra` and `extraSize` belong to the host and pass through
// unchanged. `context` is opaque; the module's own traces pass null.

#include <cstdint>

namespace Common {

class Error;

class TraceLogic {
 public:
  virtual ~TraceLogic() = default;

  virtual void Trace(std::int32_t level, std::uint16_t a, std::uint16_t b,
                     const char16_t* message) = 0;
  virtual void Trace(void* context, std::int32_t level, std::uint16_t a, std::uint16_t b,
                     const char16_t* message) = 0;
  virtual void TraceEx(std::int32_t level, std::uint16_t a, std::uint16_t b,
                       const char16_t* message, std::uint64_t extra,
                       std::uint32_t extraSize) = 0;
  virtual void TraceEx(void* context, std::int32_t level, std::uint16_t a, std::uint16_t b,
                       const char16_t* message, std::uint64_t extra,
                       std::uint32_t extraSize) = 0;
  virtual void TraceError(std::int32_t level, const Error& error) = 0;
  virtual void TraceError(void* context, std::int32_t level, const Error& error) = 0;

  /// A forced logic receives every trace, whatever its level.
  virtual bool IsForced() const = 0;
};

}  // namespace Common
