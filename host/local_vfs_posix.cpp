#include "host/local_vfs_posix.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

namespace Host {
namespace LocalVfsPosix {
namespace {

// The fixed head of a struct linux_dirent64 record, read field by field
// (records are packed by the kernel; no struct is laid over the buffer).
constexpr std::size_t kReclenOffset = 16;
constexpr std::size_t kTypeOffset = 18;
constexpr std::size_t kNameOffset = 19;

// Picks the right strerror_r whichever variant the C library declares.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* result, const char*) { return result; }

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int ReadDirectory(int fd, std::vector<DirectoryEntry>& entries) {
  alignas(8) char buffer[32 * 1024];
  while (true) {
    const long read = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (read < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (read == 0) return 0;
    const auto size = static_cast<std::size_t>(read);
    std::size_t offset = 0;
    while (offset + kNameOffset < size) {
      std::uint16_t length = 0;
      std::memcpy(&length, buffer + offset + kReclenOffset, sizeof length);
      if (length <= kNameOffset || length > size - offset) return EIO;  // a record we cannot read
      const char* name = buffer + offset + kNameOffset;
      const std::size_t nameLength = ::strnlen(name, length - kNameOffset);
      const unsigned char type = static_cast<unsigned char>(buffer[offset + kTypeOffset]);
      offset += length;
      if ((nameLength == 1 && name[0] == '.') ||
          (nameLength == 2 && name[0] == '.' && name[1] == '.') || nameLength == 0) {
        continue;
      }
      entries.push_back(DirectoryEntry{std::string(name, nameLength), type});
    }
  }
}

std::string ErrnoText(int error) {
  char buffer[256] = {};
  return ErrorText(::strerror_r(error, buffer, sizeof buffer), buffer);
}

}  // namespace LocalVfsPosix
}  // namespace Host
