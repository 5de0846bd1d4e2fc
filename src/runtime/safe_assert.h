#pragma once
// Safe assertions: report a broken invariant and, as a rule, go on.
// CORVANT_SAFE_ASSERT and CORVANT_SAFE_ASSERT_LOGFILE choose the reaction.

namespace Common {

/// Reports the failed assertion `expression` raised at `file`:`line`.
/// Returns false when assertions are silenced, true otherwise. Never throws.
bool SafeAssert(const char* expression, const char* file, int line);

/// Installs the routine that receives event reports (the assertion text and
/// then its stack lines). Start-up code installs it once; it is never cleared.
void SetSafeAssertEventSink(void (*sink)(const char* text));

}  // namespace Common

/// Checks `expr`; on failure reports its source text and the given origin.
/// Evaluates to the truth of `expr`.
#define VMFS_SAFE_ASSERT_AT(expr, file, line) \
  ((expr) ? true : (::Common::SafeAssert(#expr, (file), (line)), false))
