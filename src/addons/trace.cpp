/*
 * Keeps a module-wide threshold and a lazily created composite that forwards each trace to the
 * registered logics that accept it. The free entry points pass a null context to the composite's
 * context-taking overloads. Register creates the composite and Unregister deletes it with its last
 * logic, so entry points stay silent until a logic is registered.
 */
#include "addons/trace.h"

#include <atomic>
#include <set>
#include <string>

#include "common/error.h"
#include "common/trace_logic.h"
#include "runtime/strings.h"

namespace Logging {
namespace {

// Relaxed ordering is enough because the threshold is a lone value that publishes no other data.
std::atomic<std::int32_t> threshold{2};

// Fans a trace out to the bound logics. Its context-free operations are
// never used for dispatch and do nothing.
class CompositeTraceLogic final : public Common::TraceLogic {
 public:
  void Trace(std::int32_t, std::uint16_t, std::uint16_t, const char16_t*) override {}

  void Trace(void* context, std::int32_t level, std::uint16_t a, std::uint16_t b,
             const char16_t* message) override {
    for (Common::TraceLogic* logic : logics) {
      if (Accepts(*logic, level)) logic->Trace(context, level, a, b, message);
    }
  }

  void TraceEx(std::int32_t, std::uint16_t, std::uint16_t, const char16_t*, std::uint64_t,
               std::uint32_t) override {}

  void TraceEx(void* context, std::int32_t level, std::uint16_t a, std::uint16_t b,
               const char16_t* message, std::uint64_t extra, std::uint32_t extraSize) override {
    for (Common::TraceLogic* logic : logics) {
      if (Accepts(*logic, level)) logic->TraceEx(context, level, a, b, message, extra, extraSize);
    }
  }

  void TraceError(std::int32_t, const Common::Error&) override {}

  void TraceError(void* context, std::int32_t level, const Common::Error& error) override {
    for (Common::TraceLogic* logic : logics) {
      if (Accepts(*logic, level)) logic->TraceError(context, level, error);
    }
  }

  bool IsForced() const override { return false; }

  /// Bound logics, not owned. Changed only while the module loads and
  /// unloads, so dispatch reads it without a lock.
  std::set<Common::TraceLogic*> logics;

 private:
  static bool Accepts(const Common::TraceLogic& logic, std::int32_t level) {
    // Example: with threshold 2, a level-1 trace reaches only forced logics, while a level-4 trace
    // reaches every logic.
    return logic.IsForced() || level >= threshold.load(std::memory_order_relaxed);
  }
};

// Owned by this file: it is created on first registration and deleted when the last logic is
// removed.
CompositeTraceLogic* composite = nullptr;

}  // namespace

std::int32_t TraceThreshold() { return threshold.load(std::memory_order_relaxed); }

void SetTraceThreshold(std::int32_t level) { threshold.store(level, std::memory_order_relaxed); }

void TraceText(std::int32_t level, std::uint16_t a, std::uint16_t b, const char* utf8Text) {
  if (composite == nullptr) return;
  // A null text is forwarded as a null message without being converted.
  if (utf8Text == nullptr) {
    composite->Trace(nullptr, level, a, b, nullptr);
    return;
  }
  std::u16string text;
  Common::Utf8ToUtf16(text, utf8Text);  // invalid bytes still come out, replaced
  composite->Trace(nullptr, level, a, b, text.c_str());
}

void TraceMessage(std::int32_t level, std::uint16_t a, std::uint16_t b,
                  const char16_t* message) {
  if (composite != nullptr) composite->Trace(nullptr, level, a, b, message);
}

void TraceError(std::int32_t level, const Common::Error& error) {
  if (composite != nullptr) composite->TraceError(nullptr, level, error);
}

void RegisterTraceLogic(Common::TraceLogic* logic) {
  // Because logics is a std::set, registering the same logic twice keeps one entry, so it receives
  // each trace once.
  if (composite == nullptr) composite = new CompositeTraceLogic;
  composite->logics.insert(logic);
}

void UnregisterTraceLogic(Common::TraceLogic* logic) {
  if (composite == nullptr) return;
  composite->logics.erase(logic);
  // After this deletion, a later Register starts a fresh composite.
  if (composite->logics.empty()) {
    delete composite;
    composite = nullptr;
  }
}

}  // namespace Logging
