#pragma once
// The host tracer, returned by Logging_GetTracer() (host_api.h). The module
// forwards every trace to it; the host applies its own filtering.

#include <cstdint>

namespace Common {
class Error;
}

namespace Logging {

class Tracer {
 public:
  virtual ~Tracer() = default;

  /// A text trace. `message` is UTF-16 and may be null.
  virtual void Trace(void* context, std::int32_t level, std::uint16_t a, std::uint16_t b,
                     const char16_t* message) = 0;
  /// A text trace with the host's extra value and its size.
  virtual void TraceEx(void* context, std::int32_t level, std::uint16_t a, std::uint16_t b,
                       const char16_t* message, std::uint64_t extra,
                       std::uint32_t extraSize) = 0;
  /// An error trace.
  virtual void TraceError(void* context, std::int32_t level, const Common::Error& error) = 0;
};

}  // namespace Logging
