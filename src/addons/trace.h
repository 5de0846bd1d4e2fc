#pragma once
// The module's tracing: every trace goes through one composite trace logic
// to the logics bound to it (the binding to the host tracer, Logging::Bind).
//
// The composite exists while at least one logic is registered; without it
// the entry points below do nothing. A forced logic receives every trace, a
// non-forced one only traces at or above the module-wide threshold.

#include <cstdint>

namespace Common {
class Error;
class TraceLogic;
}  // namespace Common

namespace Logging {

/// Levels the module uses.
inline constexpr std::int32_t kLevelMissingContext = 1;
inline constexpr std::int32_t kLevelDiagnostic = 2;
inline constexpr std::int32_t kLevelDroppedError = 4;
inline constexpr std::int32_t kLevelAssertion = 5;

/// The module-wide threshold: 2 until an add-on is initialised with the
/// host's level.
std::int32_t TraceThreshold();
void SetTraceThreshold(std::int32_t level);

/// A UTF-8 text (null passes as null), converted to UTF-16.
void TraceText(std::int32_t level, std::uint16_t a, std::uint16_t b, const char* utf8Text);
/// A UTF-16 message.
void TraceMessage(std::int32_t level, std::uint16_t a, std::uint16_t b,
                  const char16_t* message);
void TraceError(std::int32_t level, const Common::Error& error);

/// Adds `logic` (not owned) to the composite, creating the composite if
/// there is none.
void RegisterTraceLogic(Common::TraceLogic* logic);
/// Removes `logic`; the composite goes away with its last logic.
void UnregisterTraceLogic(Common::TraceLogic* logic);

}  // namespace Logging
