// Narrow text in the local code page to UTF-16, through the ICU converter
// that the current message catalogue names.

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <climits>
#include <cstring>

#include "runtime/catalogue.h"
#include "runtime/mutex.h"
#include "runtime/strings.h"

namespace Common {
namespace {

// Without a catalogue the English one's code page is the best guess.
constexpr const char* kFallbackCodePage = "windows-850";

// One converter for the module, opened on first use and closed at unload.
// A UConverter keeps conversion state, so every use is serialised by the
// mutex below.
class CodePageConverter {
 public:
  ~CodePageConverter() {
    MutexLock lock(mutex_);
    if (converter_ != nullptr) {
      ucnv_close(converter_);
      converter_ = nullptr;
    }
  }

  Mutex& mutex() { return mutex_; }

  /// Null when ICU cannot open the converter; then the next use tries again.
  /// Call with the mutex held.
  UConverter* Get() {
    if (converter_ == nullptr) {
      const char* name = NarrowMessage(Msg::kCodePageConverter);
      if (name == nullptr || *name == '\0') {
        name = kFallbackCodePage;
      }
      UErrorCode status = U_ZERO_ERROR;
      UConverter* opened = ucnv_open(name, &status);
      if (U_FAILURE(status)) {
        if (opened != nullptr) {
          ucnv_close(opened);
        }
        return nullptr;
      }
      converter_ = opened;
    }
    return converter_;
  }

 private:
  Mutex mutex_;
  UConverter* converter_ = nullptr;
};

CodePageConverter& ModuleConverter() {
  static CodePageConverter converter;
  return converter;
}

}  // namespace

bool LocalToUtf16(const char* bytes, std::size_t length, std::u16string& output) {
  const std::size_t size = bytes == nullptr ? 0 : strnlen(bytes, length);
  if (size == 0) {
    output.clear();
    return true;
  }
  if (size > static_cast<std::size_t>(INT32_MAX)) {
    output.clear();
    return false;
  }
  CodePageConverter& holder = ModuleConverter();
  MutexLock lock(holder.mutex());
  UConverter* converter = holder.Get();
  if (converter == nullptr) {
    output.clear();
    return false;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text(bytes, static_cast<int32_t>(size), converter, status);
  if (U_FAILURE(status) || text.isBogus()) {
    output.clear();
    return false;
  }
  output.assign(text.getBuffer(), static_cast<std::size_t>(text.length()));
  return true;
}

}  // namespace Common
