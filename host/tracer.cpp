/*
 * Implements the host tracer. Trace, TraceEx and TraceError each copy their input into a
 * TraceRecord and pass it to Deliver. Deliver writes the formatted line under the tracer's mutex
 * when the level passes, then calls the sink outside the lock. An atomic process-wide pointer
 * chooses what Logging_GetTracer returns, and falls back to a default tracer that is never
 * destroyed. TraceCapture installs its own silent tracer, whose sink appends records, and puts the
 * previous tracer back when it is destroyed.
 */
#include "host/tracer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>

#include "common/error.h"
#include "runtime/strings.h"

namespace Host {
namespace {

// Null means "use the default tracer". SetTracer stores it and Logging_GetTracer loads it.
std::atomic<Logging::Tracer*> current{nullptr};

std::string Hex(std::uint64_t value, int width) {
  char buffer[32];
  // The width is the minimum digit count, padded with zeros. Code 0xB70008 at width 8 gives
  // "0x00B70008"; 0 at width 1 gives "0x0".
  std::snprintf(buffer, sizeof buffer, "0x%0*" PRIX64, width, value);
  return buffer;
}

}  // namespace

Tracer::Tracer(std::int32_t level, std::FILE* output) : level_(level), output_(output) {}

Tracer::~Tracer() {
  if (ownedFile_ != nullptr) std::fclose(ownedFile_);
}

std::int32_t Tracer::Level() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return level_;
}

void Tracer::SetLevel(std::int32_t level) {
  std::lock_guard<std::mutex> lock(mutex_);
  level_ = level;
}

void Tracer::SetOutput(std::FILE* output) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The owned file is closed only when the new output differs from it. Passing the owned file back
  // keeps it open and still owned, so the destructor closes it.
  if (ownedFile_ != nullptr && ownedFile_ != output) {
    std::fclose(ownedFile_);
    ownedFile_ = nullptr;
  }
  output_ = output;
}

bool Tracer::OpenFile(const std::string& path) {
  // The file is opened before taking the lock, so a slow open does not stall concurrent traces.
  // Mode 0600 applies only when the file is created.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // On success the FILE owns the descriptor and fclose closes it. On failure the descriptor is
  // closed here.
  std::FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) {
    ::close(fd);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (ownedFile_ != nullptr) std::fclose(ownedFile_);
  output_ = ownedFile_ = file;
  return true;
}

void Tracer::SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
}

namespace {

TraceRecord TextRecord(TraceRecord::Kind kind, void* context, std::int32_t level,
                       std::uint16_t a, std::uint16_t b, const char16_t* message) {
  TraceRecord record;
  record.kind = kind;
  record.context = context;
  record.level = level;
  record.a = a;
  record.b = b;
  // A null message leaves the text empty with hasText false, so Format shows "(null)" rather than
  // nothing.
  record.hasText = message != nullptr;
  if (message != nullptr) record.text = message;
  return record;
}

}  // namespace

void Tracer::Trace(void* context, std::int32_t level, std::uint16_t a, std::uint16_t b,
                   const char16_t* message) {
  Deliver(TextRecord(TraceRecord::Kind::Text, context, level, a, b, message));
}

void Tracer::TraceEx(void* context, std::int32_t level, std::uint16_t a, std::uint16_t b,
                     const char16_t* message, std::uint64_t extra, std::uint32_t extraSize) {
  TraceRecord record = TextRecord(TraceRecord::Kind::TextEx, context, level, a, b, message);
  record.extra = extra;
  record.extraSize = extraSize;
  Deliver(record);
}

void Tracer::TraceError(void* context, std::int32_t level, const Common::Error& error) {
  TraceRecord record;
  record.kind = TraceRecord::Kind::Error;
  record.context = context;
  record.level = level;
  record.hasText = true;
  record.text = error.Message();
  record.code = error.Code();
  if (error.Function() != nullptr) record.function = error.Function();
  if (error.File() != nullptr) record.file = error.File();
  record.line = error.Line();
  // Cause() yields success at the end of the chain, which converts to false and stops the loop.
  // Only the causes' codes are kept.
  for (Common::Error cause = error.Cause(); cause; cause = cause.Cause()) {
    record.causes.push_back(cause.Code());
  }
  Deliver(record);
}

std::string Tracer::Format(const TraceRecord& record) {
  // Error records leave out "a:b", e.g. "[L1] error 0x00B70008 ...".
  std::string line = "[L" + std::to_string(record.level);
  if (record.kind != TraceRecord::Kind::Error) {
    line += " " + std::to_string(record.a) + ":" + std::to_string(record.b);
  }
  line += "] ";
  const std::string text = record.hasText ? Common::ConvertToUtf8(record.text) : "(null)";
  switch (record.kind) {
    case TraceRecord::Kind::Text:
      line += text;
      break;
    case TraceRecord::Kind::TextEx:
      line += text + " (extra " + Hex(record.extra, 1) + ", size " +
              std::to_string(record.extraSize) + ")";
      break;
    case TraceRecord::Kind::Error:
      line += "error " + Hex(record.code, 8) + " \"" + text + "\"";
      // The location is appended when either part is known, with a missing part shown as "?".
      if (!record.function.empty() || !record.file.empty()) {
        line += " at " + (record.function.empty() ? "?" : record.function) + " (" +
                (record.file.empty() ? "?" : record.file) + ":" + std::to_string(record.line) +
                ")";
      }
      for (std::uint32_t cause : record.causes) line += " <- " + Hex(cause, 8);
      break;
  }
  return line;
}

void Tracer::Deliver(const TraceRecord& record) {
  Sink sink;
  std::FILE* output = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The sink is copied under the lock and called after it is released. A sink that traces again
    // therefore re-enters Deliver without deadlocking on mutex_. The sink sees records of every
    // level.
    sink = sink_;
    // With level_ 2, traces of level 2 and 5 are written and level 1 is not.
    if (record.level >= level_) output = output_;
    // Lines of concurrent traces must not interleave: write under the lock.
    if (output != nullptr) {
      const std::string line = Format(record);
      std::fprintf(output, "%s\n", line.c_str());
      std::fflush(output);
    }
  }
  if (sink) sink(record);
}

void SetTracer(Logging::Tracer* tracer) { current.store(tracer); }

Tracer& DefaultTracer() {
  // Never destroyed: a module may still trace from its exit handlers.
  static Tracer* tracer = new Tracer(2, stderr);
  return *tracer;
}

// Level 0 with a null output writes nothing. previous_ comes from Logging_GetTracer, so it is the
// default tracer rather than null when none was set.
TraceCapture::TraceCapture() : tracer_(0, nullptr), previous_(Logging_GetTracer()) {
  // records_ is declared before tracer_, so it exists for as long as the tracer whose sink appends
  // to it.
  tracer_.SetSink([this](const TraceRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(record);
  });
  SetTracer(&tracer_);
}

TraceCapture::~TraceCapture() { SetTracer(previous_); }

std::vector<TraceRecord> TraceCapture::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller can read it while traces keep arriving.
  return records_;
}

void TraceCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

}  // namespace Host

extern "C" VMFS_HOST_API Logging::Tracer* Logging_GetTracer() {
  // The pointer is read without a lock. An installed tracer must therefore stay alive for as long
  // as modules may trace.
  Logging::Tracer* tracer = Host::current.load();
  return tracer != nullptr ? tracer : &Host::DefaultTracer();
}
