#pragma once
// The system calls under the local VFS: owned descriptors, reading a folder
// with getdents64 and the text of an errno value.

#include <cstdint>
#include <string>
#include <vector>

namespace Host {
namespace LocalVfsPosix {

/// An owned file descriptor (-1: none), closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

/// One entry of a folder: its name and the type getdents reported
/// (DT_DIR, DT_REG, ..., DT_UNKNOWN).
struct DirectoryEntry {
  std::string name;
  unsigned char type;
};

/// Reads every entry of the open folder `fd` but "." and ".." into
/// `entries` (appended). Returns 0 or the errno value of the failure.
int ReadDirectory(int fd, std::vector<DirectoryEntry>& entries);

/// The system's text for `error` (strerror_r).
std::string ErrnoText(int error);

}  // namespace LocalVfsPosix
}  // namespace Host
