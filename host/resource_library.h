#pragma once
// The reference host's resource library (ResourceApi, resources/resource_api.h).
//
// A module carries its resource files in its own file: the archive in its
// ".zip" section (host/module_archive.h), read when the module opens its
// resources with its own path. A folder of resource files, one sub-folder
// per language,
//   <folder>/<language>/<file>      e.g. build/resources/de/vmfs_item_provider.msg
// is an optional override: a file found there wins over the module's.
// Every read uses the folder and language current at the time of the read.
// SetLanguage() switches the language and calls every language subscriber.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_api.h"

namespace Host {

class ModuleArchive;

class VMFS_HOST_API ResourceLibrary {
 public:
  /// The process-wide library. It lives until the process ends, so modules
  /// may unsubscribe from their exit handlers.
  static ResourceLibrary& Instance();

  void SetFolder(const std::string& folder);
  std::string Folder() const;

  /// Switches to `language` (letters, digits, '-' and '_' only; false and
  /// no change otherwise) and then calls every subscriber on this thread.
  bool SetLanguage(const std::string& language);
  std::string Language() const;

  /// Resource files are small (a catalogue image is some tens of KiB);
  /// larger files are refused without being read.
  static constexpr std::size_t kMaxFileSize = std::size_t{16} << 20;  // 16 MiB

  /// <folder>/<language>/<name> into `contents`. False (contents empty)
  /// without a folder, for a name that is not a plain file name, and for
  /// anything that is not a readable regular file of at most kMaxFileSize
  /// bytes: directories, FIFOs and devices are refused without blocking.
  /// Never throws.
  bool LoadFile(const std::string& name, std::vector<std::uint8_t>& contents) const noexcept;

  /// As above, and when the folder does not supply the file, the
  /// archive's <language>/<name> (when there is an archive). Never throws.
  bool LoadFile(const ModuleArchive* archive, const std::string& name,
                std::vector<std::uint8_t>& contents) const noexcept;

  using Callback = void (*)(void* cookie);
  /// Calls `callback(cookie)` once now and after every language switch.
  std::uint64_t Subscribe(Callback callback, void* cookie);
  /// After it returns, the subscriber is not called any more.
  void Unsubscribe(std::uint64_t id);

 private:
  ResourceLibrary();
  struct State;
  State* state_;  // never freed, like the library
};

}  // namespace Host
