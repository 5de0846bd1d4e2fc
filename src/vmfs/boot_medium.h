#pragma once
// Whether the module runs from a bootable rescue medium, and for which
// system that medium was prepared. Items of a medium prepared for Linux
// resolve their paths case-sensitively.

#include <cstdint>
#include <string>

namespace Vmfs {

/// 0: no recognised medium, or one prepared for Windows; 1: a medium
/// prepared for Linux. (2 is also read as case-sensitive by the builder.)
inline constexpr std::uint32_t kBootMediumNone = 0;
inline constexpr std::uint32_t kBootMediumLinux = 1;

/// Detected on the first call, then kept for the life of the process.
/// Callers that arrive while the first detection runs wait for its result.
std::uint32_t GetBootMediumKind();

namespace Testing {

/// The files the detection reads; the defaults are the real ones.
struct BootMediumFiles {
  std::string commandLine = "/proc/cmdline";
  std::string corvant = "/bin/corvant";
  std::string busybox = "/bin/busybox";
  std::string windowsMarker = "/etc/media_for_windows";
  std::string linuxMarker = "/etc/media_for_linux";
};

/// Tests only: makes the detection read `files` and forgets the kept result,
/// so that the next GetBootMediumKind() detects again.
void SetBootMediumFiles(const BootMediumFiles& files);

}  // namespace Testing
}  // namespace Vmfs
