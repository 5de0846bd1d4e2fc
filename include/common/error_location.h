#pragma once
// The raising site of a Common::Error.

#include <cstdint>

namespace Common {

/// Where an error was raised. Call sites fill it from compile-time constants
/// (see VMFS_HERE in runtime/error_source.h); the texts are static.
struct ErrorLocation {
  std::uint64_t lineTag = 0;         ///< per-source-file constant + line
  const char* file = nullptr;        ///< source path from the tree root
  const char* function = nullptr;    ///< short function name
  std::uint32_t line = 0;            ///< 0 when unknown
};

}  // namespace Common
