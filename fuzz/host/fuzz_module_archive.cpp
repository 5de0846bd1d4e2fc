// A module file's resource archive from arbitrary bytes: the bytes as the
// ZIP archive itself (every file it names is read), and as the module file
// whose ".zip" section holds it. Refusing is fine; crashing, reading out of
// bounds, hanging or allocating without bound is not.
//   fuzz_module_archive /tmp/archive-corpus fuzz/host/corpus/fuzz_module_archive -max_total_time=60

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/module_archive.h"

namespace {

void ReadEverything(std::vector<std::uint8_t> bytes) {
  std::unique_ptr<Host::ModuleArchive> archive = Host::ModuleArchive::Open(std::move(bytes));
  if (!archive) return;
  std::vector<std::uint8_t> contents;
  for (const std::string& name : archive->Names()) {
    if (archive->Read(name, contents) && contents.size() > Host::ModuleArchive::kMaxFileSize)
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadEverything(std::vector<std::uint8_t>(data, data + size));
  std::vector<std::uint8_t> section;
  if (Host::ReadArchiveSection(Host::MemorySource(data, size), section)) {
    if (section.size() > size) __builtin_trap();  // a section is part of its file
    ReadEverything(std::move(section));
  }
  return 0;
}
