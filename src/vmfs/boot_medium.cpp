#include "vmfs/boot_medium.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Vmfs {
namespace {

struct Detection {
  std::mutex mutex;  // guards `files` and the first detection
  Testing::BootMediumFiles files;
  std::atomic<bool> computed{false};
  std::atomic<std::uint32_t> kind{kBootMediumNone};
};

Detection& State() {
  static Detection detection;
  return detection;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A rescue medium is a busybox system: "/bin/corvant" is a link to the
// busybox executable. Its marker files (or the kernel command line) tell
// which system it was prepared for; the Windows marker wins.
std::uint32_t Detect(const Testing::BootMediumFiles& files) {
  std::uint32_t kind = kBootMediumNone;

  // The first line of the kernel command line, at most 4095 bytes of it.
  char commandLine[4096];
  std::memset(commandLine, 0, sizeof commandLine);
  std::FILE* file = std::fopen(files.commandLine.c_str(), "r");
  if (file == nullptr) return kind;
  const bool read = std::fgets(commandLine, sizeof commandLine, file) != nullptr;
  std::fclose(file);
  if (!read) commandLine[0] = '\0';

  struct stat link {};
  struct stat corvant {};
  struct stat busybox {};
  if (lstat(files.corvant.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return kind;
  if (stat(files.corvant.c_str(), &corvant) != 0 || !S_ISREG(corvant.st_mode)) return kind;
  if (stat(files.busybox.c_str(), &busybox) != 0 || !S_ISREG(busybox.st_mode)) return kind;
  if (corvant.st_dev != busybox.st_dev || corvant.st_ino != busybox.st_ino) return kind;

  if (IsRegularFile(files.windowsMarker)) return kind = kBootMediumNone;
  if (IsRegularFile(files.linuxMarker) || std::strstr(commandLine, "media_for_linux") != nullptr) {
    kind = kBootMediumLinux;
  }
  return kind;
}

}  // namespace

std::uint32_t GetBootMediumKind() {
  Detection& state = State();
  if (state.computed.load(std::memory_order_acquire)) {
    return state.kind.load(std::memory_order_relaxed);
  }
  // The first callers queue here, so that none of them answers the initial
  // value while the detection is still running.
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.computed.load(std::memory_order_relaxed)) {
    state.kind.store(Detect(state.files), std::memory_order_relaxed);
    state.computed.store(true, std::memory_order_release);
  }
  return state.kind.load(std::memory_order_relaxed);
}

namespace Testing {

void SetBootMediumFiles(const BootMediumFiles& files) {
  Detection& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.files = files;
  state.kind.store(kBootMediumNone, std::memory_order_relaxed);
  state.computed.store(false, std::memory_order_release);
}

}  // namespace Testing
}  // namespace Vmfs
