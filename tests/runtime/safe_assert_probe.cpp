// Raises one safe assertion and reports what SafeAssert returned. The
// settings are read once per process, so each case of safe_assert_test runs
// this program afresh with its own environment.
//
//   safe_assert_probe <site> [--sink]
//     site: assert | long-expression | guid-null | tls-get | tls-free |
//           mutex-non-owner
//     --sink: install an event sink that prints "event: <text>" to stdout

#include <cstdio>
#include <cstring>
#include <thread>

#include "common/guid.h"
#include "runtime/mutex.h"
#include "runtime/safe_assert.h"
#include "runtime/tls.h"

namespace ProbeFrames {

// Exported, not inlined and not left by a tail call, so that it shows up by
// name in the stack lines.
__attribute__((noinline, visibility("default"))) bool RaiseProbeAssertion() {
  const bool result =
      Common::SafeAssert("probe_expression", "tests/runtime/safe_assert_probe", 42);
  asm volatile("" ::: "memory");
  return result;
}

}  // namespace ProbeFrames

namespace {

void PrintEvent(const char* text) {
  std::printf("event: %s\n", text);
  std::fflush(stdout);
}

int RaiseAt(const char* site) {
  if (std::strcmp(site, "assert") == 0) {
    return ProbeFrames::RaiseProbeAssertion() ? 1 : 0;
  }
  if (std::strcmp(site, "long-expression") == 0) {
    static char expression[1001];
    std::memset(expression, 'x', sizeof expression - 1);
    return Common::SafeAssert(expression, "tests/runtime/safe_assert_probe", 7) ? 1 : 0;
  }
  if (std::strcmp(site, "guid-null") == 0) {
    Common::Guid guid;
    return Common::StringToGuid(nullptr, guid) ? 1 : 0;
  }
  if (std::strcmp(site, "tls-get") == 0) {
    return Common::TlsGet(Common::Tls::OUT_OF_INDEXES) != nullptr ? 1 : 0;
  }
  if (std::strcmp(site, "tls-free") == 0) {
    return Common::TlsFree(Common::Tls::OUT_OF_INDEXES) ? 1 : 0;
  }
  if (std::strcmp(site, "mutex-non-owner") == 0) {
    static Common::Mutex mutex;
    mutex.Lock();
    std::thread([] { mutex.Unlock(); }).join();
    mutex.Unlock();
    return 1;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <site> [--sink]\n", argv[0]);
    return 2;
  }
  if (argc > 2 && std::strcmp(argv[2], "--sink") == 0) {
    Common::SetSafeAssertEventSink(&PrintEvent);
  }
  const int result = RaiseAt(argv[1]);
  if (result < 0) {
    std::fprintf(stderr, "unknown site %s\n", argv[1]);
    return 2;
  }
  std::printf("result=%d\n", result);
  return 0;
}
