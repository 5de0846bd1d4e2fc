#pragma once
// The resource archive a module file carries with it: an ordinary ZIP
// archive in the module's non-loaded ELF section ".zip", holding
//   locales                              the shipped languages, one a line
//   <language>/vmfs_item_provider.msg    the catalogue image of the language
//   <language>/resource.xml              what the language folder holds
//
// Both the module file and the archive are outside input: every read is
// bounded and checked, and anything damaged or hostile is refused whole
// (the caller then has no archive, and the module keeps its built-in
// English). Bytes in, files out, so that both layers can be fuzzed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host_api.h"

namespace Host {

/// Random access to the bytes of a file or of a block of memory.
class VMFS_HOST_API ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  /// Exactly `length` bytes at `offset`; false when the range is not all
  /// there or cannot be read.
  virtual bool Read(std::uint64_t offset, void* out, std::size_t length) const = 0;
};

/// A block of memory that outlives the source.
class VMFS_HOST_API MemorySource final : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, void* out, std::size_t length) const override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

/// Largest ".zip" section read (the archives shipped are some hundreds of KiB).
inline constexpr std::size_t kMaxArchiveSize = std::size_t{64} << 20;  // 64 MiB

/// The contents of the one section named ".zip" of the 64-bit
/// little-endian ELF image `elf`, into `section`. False (section empty) when
/// the image is not such an ELF file, its headers point outside it, it has
/// no ".zip" section with bytes in the file or more than one, or the
/// section is larger than kMaxArchiveSize. Never throws.
VMFS_HOST_API bool ReadArchiveSection(const ByteSource& elf,
                                      std::vector<std::uint8_t>& section) noexcept;

/// A checked, read-only ZIP archive.
class VMFS_HOST_API ModuleArchive {
 public:
  /// Largest file served; a larger declared or actual size refuses it.
  static constexpr std::size_t kMaxFileSize = std::size_t{16} << 20;  // 16 MiB
  /// Most entries an archive may have.
  static constexpr std::size_t kMaxEntries = 4096;

  /// The archive in `bytes`, or null when it is damaged (no consistent
  /// central directory, too many entries) or hostile: an entry whose name
  /// is empty, absolute, holds "..", a backslash or a control character,
  /// a name given twice, or a declared size above kMaxFileSize.
  /// Never throws.
  static std::unique_ptr<ModuleArchive> Open(std::vector<std::uint8_t> bytes) noexcept;

  /// The archive in the ".zip" section of the module file at `path`
  /// (UTF-8), or null when the file is not a readable regular file or has
  /// no sound archive. Never throws.
  static std::unique_ptr<ModuleArchive> OpenModuleFile(const std::string& path) noexcept;

  ~ModuleArchive();
  ModuleArchive(const ModuleArchive&) = delete;
  ModuleArchive& operator=(const ModuleArchive&) = delete;

  /// The names of the file entries, in archive order.
  const std::vector<std::string>& Names() const { return names_; }

  /// The file `name` (for example "de/vmfs_item_provider.msg") into
  /// `contents`. False (contents empty) when there is no such file, it
  /// does not decompress to exactly its declared size, its checksum fails,
  /// or it would grow past kMaxFileSize: reading stops there. Never throws;
  /// callable from any thread.
  bool Read(const std::string& name, std::vector<std::uint8_t>& contents) const noexcept;

 private:
  struct Zip;
  ModuleArchive() = default;

  std::vector<std::uint8_t> bytes_;  // what the archive reads from
  std::vector<std::string> names_;
  mutable std::mutex mutex_;         // the ZIP library's handle is not thread-safe
  Zip* zip_ = nullptr;
};

}  // namespace Host
