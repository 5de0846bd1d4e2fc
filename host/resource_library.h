#pragma once
// The reference host's resource library (ResourceApi, resources/resource_api.h).
//
// Resource files live in a folder, one sub-folder per language:
//   <folder>/<language>/<file>      e.g. build/resources/de/vmfs_item_provider.msg
// Every opened module reads from the folder and language current at the
// time of the read. Modules with built-in English need no "en" folder.
// SetLanguage() switches the language and calls every language subscriber.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_api.h"

namespace Host {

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
