#pragma once
// The reference host's tracer: what Logging_GetTracer() hands to modules.
//
// It writes one readable line per trace whose level is at least its own
// level, e.g.
//   [L5 0:27] Assertion failed: ...
//   [L1] error 0x00B70008 "" at GetContext (core/workers/...:46)
// to standard error, a FILE* or a file it opens. A sink, if set, sees every
// trace the tracer receives, before level filtering; tests capture with it.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host_api.h"
#include "logging/tracer.h"

namespace Host {

/// One trace as the host received it. Texts are copied, so a record
/// outlives the module that traced it.
struct TraceRecord {
  enum class Kind { Text, TextEx, Error };

  Kind kind = Kind::Text;
  void* context = nullptr;
  std::int32_t level = 0;
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  bool hasText = false;  ///< false for a null message
  std::u16string text;   ///< the message; for errors the error's message
  std::uint64_t extra = 0;
  std::uint32_t extraSize = 0;
  // Errors only: the head error's code and origin, and the codes of its causes.
  std::uint32_t code = 0;
  std::string function;
  std::string file;
  std::uint32_t line = 0;
  std::vector<std::uint32_t> causes;
};

class VMFS_HOST_API Tracer final : public Logging::Tracer {
 public:
  using Sink = std::function<void(const TraceRecord&)>;

  /// Writes traces at or above `level` to `output` (not owned; null writes
  /// nothing).
  explicit Tracer(std::int32_t level = 2, std::FILE* output = stderr);
  ~Tracer() override;
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  std::int32_t Level() const;
  void SetLevel(std::int32_t level);
  /// Writes to `output` from now on (not owned; null writes nothing).
  void SetOutput(std::FILE* output);
  /// Appends to the file at `path`, readable by its owner only when created.
  /// False (output unchanged) when it cannot be opened.
  bool OpenFile(const std::string& path);
  void SetSink(Sink sink);

  void Trace(void* context, std::int32_t level, std::uint16_t a, std::uint16_t b,
             const char16_t* message) override;
  void TraceEx(void* context, std::int32_t level, std::uint16_t a, std::uint16_t b,
               const char16_t* message, std::uint64_t extra, std::uint32_t extraSize) override;
  void TraceError(void* context, std::int32_t level, const Common::Error& error) override;

  /// The line written for `record`, without the newline.
  static std::string Format(const TraceRecord& record);

 private:
  void Deliver(const TraceRecord& record);

  mutable std::mutex mutex_;
  std::int32_t level_;
  std::FILE* output_;
  std::FILE* ownedFile_ = nullptr;
  Sink sink_;
};

/// The tracer Logging_GetTracer() returns: `tracer` (not owned), or the
/// default tracer again for null.
VMFS_HOST_API void SetTracer(Logging::Tracer* tracer);

/// The default tracer: standard error, level 2. It lives until the process
/// ends.
VMFS_HOST_API Tracer& DefaultTracer();

/// Captures every trace for the lifetime of the object: installs a tracer
/// that records (and writes nothing), and restores the previous one after.
class VMFS_HOST_API TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::vector<TraceRecord> Records() const;
  void Clear();
  Tracer& GetTracer() { return tracer_; }

 private:
  mutable std::mutex mutex_;
  std::vector<TraceRecord> records_;
  Tracer tracer_;
  Logging::Tracer* previous_;
};

}  // namespace Host
