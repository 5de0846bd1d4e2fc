/*
 * Forwards the module's traces to whatever tracer the host exposes at the moment of the call, and
 * keeps a module-wide count of live bindings that decides which Bind registers itself as the
 * composite trace logic. Each overload without a context passes null to its context-taking twin,
 * which drops the trace when the host has no tracer.
 */
#include "addons/logging_bind.h"

#include <atomic>

#include "addons/trace.h"
#include "host_api.h"
#include "logging/tracer.h"

namespace Logging {
namespace {

// Bindings alive in the module.
std::atomic<int> bindings{0};

}  // namespace

Bind::Bind() {
  // Only a binding created while the count is zero registers, and it stays registered until it is
  // destroyed, however many later bindings come and go.
  if (bindings.load() == 0) {
    RegisterTraceLogic(this);  // may throw; then this binding never counted
    registered = true;
  }
  ++bindings;
}

Bind::~Bind() {
  if (registered) UnregisterTraceLogic(this);
  // Every binding lowers the count, registered or not, so a binding created once the count is back
  // at zero registers anew.
  --bindings;
}

void Bind::Trace(std::int32_t level, std::uint16_t a, std::uint16_t b,
                 const char16_t* message) {
  Trace(nullptr, level, a, b, message);
}

void Bind::Trace(void* context, std::int32_t level, std::uint16_t a, std::uint16_t b,
                 const char16_t* message) {
  // The host may replace its tracer at any time, so it is asked every time.
  if (Tracer* tracer = Logging_GetTracer()) tracer->Trace(context, level, a, b, message);
}

void Bind::TraceEx(std::int32_t level, std::uint16_t a, std::uint16_t b,
                   const char16_t* message, std::uint64_t extra, std::uint32_t extraSize) {
  TraceEx(nullptr, level, a, b, message, extra, extraSize);
}

void Bind::TraceEx(void* context, std::int32_t level, std::uint16_t a, std::uint16_t b,
                   const char16_t* message, std::uint64_t extra, std::uint32_t extraSize) {
  if (Tracer* tracer = Logging_GetTracer()) {
    tracer->TraceEx(context, level, a, b, message, extra, extraSize);
  }
}

void Bind::TraceError(std::int32_t level, const Common::Error& error) {
  TraceError(nullptr, level, error);
}

void Bind::TraceError(void* context, std::int32_t level, const Common::Error& error) {
  if (Tracer* tracer = Logging_GetTracer()) tracer->TraceError(context, level, error);
}

}  // namespace Logging
