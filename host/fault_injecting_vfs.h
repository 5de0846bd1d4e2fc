#pragma once
// A wrapper around any virtual file system that makes the N-th call of a
// chosen operation fail with a chosen error; for tests of code that uses a
// VFS, not for production. Every object, enumerator, instance and file
// system reached through the wrapper is wrapped too, and calls are counted
// across all of them (1-based, per operation).
//
// A failing MoveNext answers false (the end), as an enumerator that cannot
// read on would; every other operation returns the error.

#include <cstdint>
#include <memory>

#include "common/error.h"
#include "file_management/vfs.h"
#include "host_api.h"

namespace Host {

enum class VfsOperation : std::uint8_t {
  CreateInstance,
  OpenFileSystem,
  Open,
  GetPath,
  GetName,
  GetNativePath,
  GetKind,
  GetProperties,
  Enumerate,
  GetParent,
  MoveNext,
};

class VMFS_HOST_API FaultInjectingVfs final : public FileManagement::Addon::Vfs {
 public:
  explicit FaultInjectingVfs(std::shared_ptr<FileManagement::Addon::Vfs> inner);
  ~FaultInjectingVfs() override;

  /// The `n`-th call (1-based) of `operation` from now on fails with
  /// `error`; `n` = 0 makes every call fail. Replaces an earlier setting.
  /// Each operation has its own setting and count; this one's count starts
  /// again. A success `error` is replaced by an error naming the operation.
  void FailNth(VfsOperation operation, std::uint64_t n, Common::Error error);
  /// No further failures; the counts start again.
  void Reset();
  /// Calls of `operation` since its last FailNth or the last Reset.
  std::uint64_t Calls(VfsOperation operation) const;

  std::uint32_t GetVfsKind() override;
  Common::Error CreateInstance(std::shared_ptr<FileManagement::Addon::CredentialsProvider> credentials,
                               std::shared_ptr<FileManagement::Addon::VfsInstance>& instance) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace Host
