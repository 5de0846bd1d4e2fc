#include "host/module_archive.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>

namespace Host {
namespace {

constexpr char kSectionName[] = ".zip";
// A section header table larger than this is not one a linker wrote.
constexpr std::uint64_t kMaxSections = 1u << 16;

// [offset, offset + length) lies inside [0, size), without overflow.
bool Inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

class FileSource final : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, void* out, std::size_t length) const override {
    if (!Inside(offset, length, size_)) return false;
    auto* bytes = static_cast<unsigned char*>(out);
    while (length > 0) {
      const ssize_t got = pread(fd_, bytes, length, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // an error, or the file shrank meanwhile
      bytes += got;
      offset += static_cast<std::uint64_t>(got);
      length -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

bool FindSection(const ByteSource& elf, Elf64_Shdr& found) {
  Elf64_Ehdr header;
  if (!elf.Read(0, &header, sizeof header)) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shoff == 0 ||
      header.e_shentsize != sizeof(Elf64_Shdr)) {
    return false;
  }
  const auto sectionHeader = [&](std::uint64_t index, Elf64_Shdr& out) {
    return Inside(index, 1, kMaxSections) &&
           elf.Read(header.e_shoff + index * sizeof(Elf64_Shdr), &out, sizeof out);
  };
  // With many sections the real count and the name-table index live in
  // the first section header.
  std::uint64_t count = header.e_shnum;
  std::uint64_t namesIndex = header.e_shstrndx;
  if (count == 0 || namesIndex == SHN_XINDEX) {
    Elf64_Shdr first;
    if (!sectionHeader(0, first)) return false;
    if (count == 0) count = first.sh_size;
    if (namesIndex == SHN_XINDEX) namesIndex = first.sh_link;
  }
  if (count > kMaxSections || namesIndex >= count ||
      !Inside(header.e_shoff, count * sizeof(Elf64_Shdr), elf.Size())) {
    return false;
  }
  Elf64_Shdr names;
  if (!sectionHeader(namesIndex, names) || names.sh_type == SHT_NOBITS ||
      !Inside(names.sh_offset, names.sh_size, elf.Size())) {
    return false;
  }
  bool seen = false;
  for (std::uint64_t i = 0; i < count; ++i) {
    Elf64_Shdr section;
    if (!sectionHeader(i, section)) return false;
    char name[sizeof kSectionName];
    if (!Inside(section.sh_name, sizeof name, names.sh_size) ||
        !elf.Read(names.sh_offset + section.sh_name, name, sizeof name) ||
        std::memcmp(name, kSectionName, sizeof name) != 0) {
      continue;
    }
    if (seen) return false;  // which one would be meant?
    seen = true;
    found = section;
  }
  return seen && found.sh_type != SHT_NOBITS && found.sh_size <= kMaxArchiveSize &&
         Inside(found.sh_offset, found.sh_size, elf.Size());
}

// A name that stays inside the archive's own tree wherever it is unpacked.
bool IsSafeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '\\';
  });
}

}  // namespace

bool MemorySource::Read(std::uint64_t offset, void* out, std::size_t length) const {
  if (!Inside(offset, length, size_)) return false;
  if (length > 0) std::memcpy(out, data_ + offset, length);
  return true;
}

bool ReadArchiveSection(const ByteSource& elf, std::vector<std::uint8_t>& section) noexcept {
  section.clear();
  try {
    Elf64_Shdr found;
    if (FindSection(elf, found)) {
      section.resize(static_cast<std::size_t>(found.sh_size));
      if (elf.Read(found.sh_offset, section.data(), section.size())) return true;
    }
  } catch (...) {
    // Out of memory, or a source that throws: no archive.
  }
  std::vector<std::uint8_t>().swap(section);
  return false;
}

struct ModuleArchive::Zip {
  zip_t* handle = nullptr;
  std::map<std::string, zip_uint64_t> files;  // name -> entry index
};

ModuleArchive::~ModuleArchive() {
  if (zip_ != nullptr) {
    if (zip_->handle != nullptr) zip_discard(zip_->handle);
    delete zip_;
  }
}

std::unique_ptr<ModuleArchive> ModuleArchive::Open(std::vector<std::uint8_t> bytes) noexcept {
  try {
    std::unique_ptr<ModuleArchive> archive(new ModuleArchive);
    archive->bytes_ = std::move(bytes);
    archive->zip_ = new Zip;
    Zip& zip = *archive->zip_;

    zip_error_t error;
    zip_error_init(&error);
    // The source reads the bytes in place; they stay with the archive.
    zip_source_t* source =
        zip_source_buffer_create(archive->bytes_.data(), archive->bytes_.size(), 0, &error);
    if (source != nullptr) {
      zip.handle = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
      if (zip.handle == nullptr) zip_source_free(source);
    }
    zip_error_fini(&error);
    if (zip.handle == nullptr) return nullptr;

    const zip_int64_t entries = zip_get_num_entries(zip.handle, 0);
    if (entries < 0 || static_cast<std::uint64_t>(entries) > kMaxEntries) return nullptr;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(entries); ++index) {
      zip_stat_t stat;
      zip_stat_init(&stat);
      if (zip_stat_index(zip.handle, index, ZIP_FL_ENC_RAW, &stat) != 0 ||
          !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE) ||
          stat.size > kMaxFileSize) {
        return nullptr;
      }
      const std::string name = stat.name;
      if (!IsSafeName(name) || !zip.files.emplace(name, index).second) return nullptr;
      if (name.back() != '/') archive->names_.push_back(name);  // not a folder entry
    }
    return archive;
  } catch (...) {
    return nullptr;  // out of memory
  }
}

std::unique_ptr<ModuleArchive> ModuleArchive::OpenModuleFile(const std::string& path) noexcept {
  // As for resource files: the descriptor is checked, and opening a FIFO
  // or a device never blocks.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  std::vector<std::uint8_t> section;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    ReadArchiveSection(FileSource(fd, static_cast<std::uint64_t>(info.st_size)), section);
  }
  close(fd);
  if (section.empty()) return nullptr;
  return Open(std::move(section));
}

bool ModuleArchive::Read(const std::string& name, std::vector<std::uint8_t>& contents) const
    noexcept {
  contents.clear();
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = zip_->files.find(name);
    if (found == zip_->files.end() || name.back() == '/') return false;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip_->handle, found->second, 0, &stat) != 0) return false;
    zip_file_t* file = zip_fopen_index(zip_->handle, found->second, 0);
    if (file == nullptr) return false;  // encrypted, or a method we cannot unpack
    struct Closer {
      zip_file_t* file;
      ~Closer() { zip_fclose(file); }
    } closer{file};
    // The declared size may lie: read at most one byte past the cap.
    constexpr std::size_t kChunk = 64 << 10;
    std::size_t done = 0;
    bool complete = false;
    while (done <= kMaxFileSize) {
      contents.resize(std::min(done + kChunk, kMaxFileSize + 1));
      const zip_int64_t got = zip_fread(file, contents.data() + done, contents.size() - done);
      if (got < 0) break;  // damaged data or a checksum that does not match
      if (got == 0) {
        complete = true;
        break;
      }
      done += static_cast<std::size_t>(got);
    }
    if (complete && done <= kMaxFileSize && done == stat.size) {
      contents.resize(done);
      return true;
    }
  } catch (...) {
    // Out of memory: the file is as good as unreadable.
  }
  std::vector<std::uint8_t>().swap(contents);
  return false;
}

}  // namespace Host
