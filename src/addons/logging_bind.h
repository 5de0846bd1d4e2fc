#pragma once
// The binding of the module's tracing to the host tracer.
//
// The module counts the bindings alive; the first one registers itself with
// the composite trace logic (and unregisters when destroyed), later ones only
// count. Every trace it receives goes to the tracer Logging_GetTracer()
// returns at that moment; it is forced, so the host does the filtering.

#include "common/trace_logic.h"

namespace Logging {

class Bind final : public Common::TraceLogic {
 public:
  Bind();
  ~Bind() override;
  Bind(const Bind&) = delete;
  Bind& operator=(const Bind&) = delete;

  void Trace(std::int32_t level, std::uint16_t a, std::uint16_t b,
             const char16_t* message) override;
  void Trace(void* context, std::int32_t level, std::uint16_t a, std::uint16_t b,
             const char16_t* message) override;
  void TraceEx(std::int32_t level, std::uint16_t a, std::uint16_t b, const char16_t* message,
               std::uint64_t extra, std::uint32_t extraSize) override;
  void TraceEx(void* context, std::int32_t level, std::uint16_t a, std::uint16_t b,
               const char16_t* message, std::uint64_t extra, std::uint32_t extraSize) override;
  void TraceError(std::int32_t level, const Common::Error& error) override;
  void TraceError(void* context, std::int32_t level, const Common::Error& error) override;
  bool IsForced() const override { return true; }

  /// True when this binding was the first and registered itself.
  bool IsRegistered() const { return registered; }

 private:
  bool registered = false;
};

}  // namespace Logging
