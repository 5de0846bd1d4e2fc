// Safe assertions: report a broken invariant (log line, event report, stack
// trace) and go on, unless CORVANT_SAFE_ASSERT asks for a break or an abort.
//
// CORVANT_SAFE_ASSERT is either a hexadecimal mask or a list of words
// (break debug log event msgbox abort stack); an unknown word silences
// assertions. CORVANT_SAFE_ASSERT_LOGFILE is "stdout", "stderr" or a file
// to append to. Both are read once per process.

#include "runtime/safe_assert.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Common {
namespace {

constexpr std::uint64_t kBreak = 0x1;
constexpr std::uint64_t kDebug = 0x2;
constexpr std::uint64_t kLog = 0x4;
constexpr std::uint64_t kEvent = 0x8;
constexpr std::uint64_t kMessageBox = 0x10;
constexpr std::uint64_t kAbort = 0x20;
constexpr std::uint64_t kStack = 0x40;
constexpr std::uint64_t kSilenced = ~std::uint64_t{0};
constexpr std::uint64_t kDefaultMask = kDebug | kLog | kEvent | kStack;

constexpr std::size_t kTextSize = 540;
constexpr int kMaxFrames = 32;
// Frames 0 and 1 are the reaction routine and SafeAssert itself.
constexpr int kFirstReportedFrame = 2;
constexpr std::size_t kLineSize = 4096;
constexpr std::size_t kCollectionStep = 1024;
constexpr std::size_t kWordListSize = 127;
constexpr std::size_t kStatusPrefixSize = 1024;

struct Word {
  const char* name;
  std::uint64_t bit;
};
constexpr Word kWords[] = {{"break", kBreak}, {"debug", kDebug},   {"log", kLog},
                           {"event", kEvent}, {"msgbox", kMessageBox}, {"abort", kAbort},
                           {"stack", kStack}};

// A complete hexadecimal number that fits 64 bits.
bool ParseHex(const char* text, std::uint64_t& value) {
  if (*text == '\0') {
    return false;
  }
  std::uint64_t result = 0;
  for (; *text != '\0'; ++text) {
    const char c = *text;
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    if (result >> 60 != 0) {
      return false;
    }
    result = result << 4 | digit;
  }
  value = result;
  return true;
}

// The reaction settings, read from the environment on first use. The log
// file stays open until the module unloads.
class Settings {
 public:
  Settings() { Read(); }
  ~Settings() {
    if (logFile_ != nullptr) {
      std::fclose(logFile_);
      logFile_ = nullptr;
      logTarget_ = stderr;
    }
  }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  std::uint64_t mask() const { return mask_; }
  std::FILE* logTarget() const { return logTarget_; }

 private:
  void Read() {
    const char* value = std::getenv("CORVANT_SAFE_ASSERT");
    if (value == nullptr || *value == '\0') {
      return;
    }
    const bool prefixed = std::strstr(value, "0x") != nullptr || std::strstr(value, "0X") != nullptr;
    std::uint64_t number = 0;
    if (ParseHex(prefixed ? value + 2 : value, number) && number != 0) {
      mask_ = number;
      if (mask_ & kLog) {
        ReadLogTarget();
      }
      return;
    }
    // Not a usable number (0 included): a list of words.
    mask_ = 0;
    char words[kWordListSize + 1];
    std::strncpy(words, value, kWordListSize);
    words[kWordListSize] = '\0';
    char* state = nullptr;
    for (char* word = strtok_r(words, " ", &state); word != nullptr;
         word = strtok_r(nullptr, " ", &state)) {
      std::uint64_t bit = kSilenced;
      for (const Word& known : kWords) {
        if (std::strcmp(word, known.name) == 0) {
          bit = known.bit;
          break;
        }
      }
      mask_ |= bit;
      if (bit == kLog) {
        ReadLogTarget();
      }
    }
  }

  void ReadLogTarget() {
    if (logTargetRead_) {
      return;
    }
    logTargetRead_ = true;
    const char* value = std::getenv("CORVANT_SAFE_ASSERT_LOGFILE");
    if (value == nullptr) {
      return;
    }
    if (std::strcmp(value, "stdout") == 0) {
      logTarget_ = stdout;
    } else if (std::strcmp(value, "stderr") == 0) {
      logTarget_ = stderr;
    } else if (std::FILE* file = std::fopen(value, "a")) {
      logFile_ = file;
      logTarget_ = file;
    }
  }

  std::uint64_t mask_ = kDefaultMask;
  std::FILE* logTarget_ = stderr;
  std::FILE* logFile_ = nullptr;
  bool logTargetRead_ = false;
};

Settings& GetSettings() {
  static Settings settings;
  return settings;
}

std::atomic<void (*)(const char*)> g_eventSink{nullptr};

void WriteLog(std::FILE* target, const char* text) {
  std::fprintf(target, "%s\n", text);
  // The process may abort right after this line; it must not stay buffered.
  std::fflush(target);
}

// Stack lines joined by newlines, for the event sink. Grows in fixed steps;
// when memory is short the lines that do not fit are dropped.
class StackText {
 public:
  StackText() = default;
  ~StackText() { std::free(data_); }
  StackText(const StackText&) = delete;
  StackText& operator=(const StackText&) = delete;

  void Append(const char* line) {
    const std::size_t length = std::strlen(line);
    const std::size_t separator = size_ != 0 ? 1 : 0;
    const std::size_t needed = size_ + separator + length + 1;
    if (needed > capacity_) {
      std::size_t capacity = capacity_;
      while (capacity < needed) {
        capacity += kCollectionStep;
      }
      char* grown = static_cast<char*>(std::realloc(data_, capacity));
      if (grown == nullptr) {
        return;
      }
      data_ = grown;
      capacity_ = capacity;
    }
    if (separator != 0) {
      data_[size_++] = '\n';
    }
    std::memcpy(data_ + size_, line, length + 1);
    size_ += length;
  }

  const char* text() const { return data_ != nullptr ? data_ : ""; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// One frame of backtrace_symbols, "module(function+offset) rest", as an
// aligned line with the function name demangled. Long lines are cut at
// `size`; the result is snprintf's.
int FormatFrame(const char* symbol, char* line, std::size_t size) {
  const char* open = std::strchr(symbol, '(');
  const char* close = open != nullptr ? std::strchr(open, ')') : nullptr;
  if (close == nullptr) {
    return std::snprintf(line, size, "%-40s", symbol);
  }
  const char* plus = nullptr;
  for (const char* p = close; p > open; --p) {
    if (*p == '+') {
      plus = p;
      break;
    }
  }
  const char* functionEnd = plus != nullptr ? plus : close;
  char function[kLineSize];
  const std::size_t functionLength =
      std::min(static_cast<std::size_t>(functionEnd - open - 1), sizeof function - 1);
  std::memcpy(function, open + 1, functionLength);
  function[functionLength] = '\0';

  int status = -1;
  char* demangled = functionLength != 0
                        ? abi::__cxa_demangle(function, nullptr, nullptr, &status)
                        : nullptr;
  const char* name = status == 0 && demangled != nullptr ? demangled : function;

  const int moduleLength = static_cast<int>(open - symbol);
  const char* rest = close + 1;
  while (*rest == ' ') {
    ++rest;
  }
  int result;
  if (plus != nullptr) {
    const int offsetLength = static_cast<int>(close - plus - 1);
    result = std::snprintf(line, size, "%-30.*s ( %-40s  + %-6.*s) %s", moduleLength, symbol, name,
                  offsetLength, plus + 1, rest);
  } else {
    result = std::snprintf(line, size, "%-30.*s ( %-40s    %-6s) %s", moduleLength, symbol, name, "",
                  rest);
  }
  std::free(demangled);
  return result;
}

// True when /proc/self/status names a tracer (a debugger is attached).
bool TracerAttached() {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char status[kStatusPrefixSize + 1];
  std::size_t size = 0;
  while (size < kStatusPrefixSize) {
    const ssize_t got = read(fd, status + size, kStatusPrefixSize - size);
    if (got <= 0) {
      break;
    }
    size += static_cast<std::size_t>(got);
  }
  close(fd);
  status[size] = '\0';
  const char* field = std::strstr(status, "TracerPid:");
  if (field == nullptr) {
    return false;
  }
  return std::strtol(field + std::strlen("TracerPid:"), nullptr, 10) != 0;
}

// The stack report starts at the caller of SafeAssert: the frame that
// returns to `caller`, normally the third one. Sanitizer runtimes wrap
// backtrace() in a frame of their own, hence the search.
int FirstReportedFrame(void* const* frames, int count, const void* caller) {
  for (int i = 0; i < count && i <= kFirstReportedFrame + 1; ++i) {
    if (frames[i] == caller) {
      return i;
    }
  }
  return kFirstReportedFrame;
}

// Must stay a frame of its own directly below SafeAssert.
__attribute__((noinline)) bool ReactOnAssertion(const char* text, const void* caller) {
  const Settings& settings = GetSettings();
  const std::uint64_t mask = settings.mask();
  if (mask == kSilenced) {
    return false;
  }
  void (*const sink)(const char*) = g_eventSink.load(std::memory_order_acquire);
  const bool log = (mask & kLog) != 0;
  const bool event = (mask & kEvent) != 0;

  if (text != nullptr) {
    if (log) {
      WriteLog(settings.logTarget(), text);
    }
    if (event && sink != nullptr) {
      sink(text);
    }
  }

  // Without a sink an event report has nowhere to go; the stack is then
  // taken only for the other reactions that want it.
  if ((mask & kStack) != 0 && (mask & (kDebug | kLog | kEvent)) != 0) {
    const bool collect = event && sink != nullptr;
    StackText collected;
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    char** symbols = count > 0 ? backtrace_symbols(frames, count) : nullptr;
    if (symbols != nullptr) {
      char line[kLineSize];
      for (int i = FirstReportedFrame(frames, count, caller); i < count; ++i) {
        if (FormatFrame(symbols[i], line, sizeof line) < 0) {
          continue;
        }
        if (log) {
          WriteLog(settings.logTarget(), line);
        }
        if (collect) {
          collected.Append(line);
        }
      }
      std::free(symbols);
    }
    if (collect) {
      sink(collected.text());
    }
  }

  const bool abortWanted = (mask & kAbort) != 0;
  if (((mask & kMessageBox) != 0 && text != nullptr) || (mask & kBreak) != 0) {
    if (TracerAttached()) {
      std::raise(SIGTRAP);
    }
  }
  if (abortWanted) {
    std::abort();
  }
  return true;
}

}  // namespace

__attribute__((noinline)) bool SafeAssert(const char* expression, const char* file, int line) {
  char text[kTextSize];
  const int length = std::snprintf(text, sizeof text, "Assertion failed: %s, file %s, line %d",
                                   expression != nullptr ? expression : "(null)",
                                   file != nullptr ? file : "(null)", line);
  return ReactOnAssertion(length < 0 ? nullptr : text, __builtin_return_address(0));
}

void SetSafeAssertEventSink(void (*sink)(const char* text)) {
  g_eventSink.store(sink, std::memory_order_release);
}

}  // namespace Common
