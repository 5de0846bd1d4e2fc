#pragma once
// Raise-site helpers. Each source file that raises errors names its origin
// path and its 64-bit LineTag constant once, at global scope near its top:
//
//   VMFS_ERROR_SOURCE("core/common/guid", 0x3C6EF372FE94F82Bull);
//
// and then raises with a one-line location:
//
//   throw Common::Error(code, text, VMFS_HERE);           // this line
//   return Common::Error(code, text, VMFS_AT(46));        // a fixed line
//   Common::Error(code, VMFS_AT_FN("GetContext", 46));    // and function
//
// The LineTag of a site is the file's constant plus the line, so two sites
// ten lines apart differ by 10.

#include <cstdint>

#include "common/error_location.h"

#define VMFS_ERROR_SOURCE(path, tag)                        \
  namespace {                                               \
  namespace vmfs_error_source {                             \
  [[maybe_unused]] constexpr const char* kFile = path;      \
  [[maybe_unused]] constexpr std::uint64_t kTag = tag;      \
  }                                                         \
  }                                                         \
  static_assert(true, "")

#define VMFS_AT_FN(function, line)                                                   \
  ::Common::ErrorLocation {                                                          \
    vmfs_error_source::kTag + (line), vmfs_error_source::kFile, (function), (line)   \
  }

#define VMFS_AT(line) VMFS_AT_FN(__func__, line)
#define VMFS_HERE VMFS_AT(__LINE__)
