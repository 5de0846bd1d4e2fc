#pragma once
// The reference host's virtual file system over local folders: the stand-in
// for an ESXi host's datastores.
//
// Machines are configured by GUID, each mapped to a local folder whose
// sub-folders are its datastores (for example an ESXi host's /vmfs/volumes
// or a copy of it). Paths have the form
//
//   zvfs:/vmfile                                         the top (kind 138)
//   zvfs:/vmfile?file://<MACHINE-GUID>/<datastore>/<dir>/<file>
//
// composed with Common::UnparseUri: the inner "file:" URI, whose host is the
// machine's GUID in upper case, is the query of the outer one. The top lists
// the datastores of every configured machine (machines in GUID order).
//
// Objects:
//   kind 138  the top; name "vmfile", native path "/vmfs/volumes", no parent
//   kind 130  a datastore; property "volume_label" (its name)
//   kind 128  a folder          kind 0  a regular file
//   kind 1    a symbolic link (shown, never followed)
//   kind 2    anything else (FIFO, socket, device)
// Native paths read as on an ESXi host: "/vmfs/volumes/<datastore>/<rest>".
// Properties of every object below the top: "Size" (alternative 1, bytes;
// 0 for folders) and "ModificationTime" (alternative 3: nanoseconds since
// 1970-01-01 00:00:00 UTC).
//
// Children are listed in ascending byte order of their names; a listing
// reads the folder once (getdents64) and stats each entry once (fstatat
// relative to the open folder).
//
// Names: bytes that are not valid UTF-8 appear as U+F700 + byte value, and
// so do the bytes of a name's own characters from U+F700 to U+F7FF and the
// backslash (refused in paths); the mapping is undone when a path is opened,
// so every listed name opens again. A path spells each name as listed.
//
// Confinement: a path never leads outside its machine's folder. Segments
// "." and "..", empty segments, segments holding "/", "\" or NUL (also when
// percent-encoded), names over 255 bytes and paths over 4096 bytes are
// refused; symbolic links are never followed, neither at the end of a path
// nor in the middle of one.
//
// Credentials: a machine may require a user name and password; opening any
// path below it with other credentials is refused (the error names the
// machine and the user, never the password). The top lists the datastores
// of every machine; enumerating a datastore with refused credentials fails
// with an error whose chain also holds kVfsNotReadyCode, which a listing of
// the top reads as "medium not ready" for that datastore alone.
//
// Thread-safe: configure machines before handing the VFS out; after that,
// any number of threads may use it.

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/guid.h"
#include "file_management/vfs.h"
#include "host_api.h"

namespace Host {

/// Codes of the local VFS's errors (facility 0xC2).
inline constexpr std::uint32_t kVfsNotFoundCode = 0xC20001;       ///< no such file or folder
inline constexpr std::uint32_t kVfsInvalidPathCode = 0xC20002;    ///< malformed or escaping path
inline constexpr std::uint32_t kVfsAccessDeniedCode = 0xC20003;   ///< credentials refused
inline constexpr std::uint32_t kVfsNotAFolderCode = 0xC20004;     ///< enumerating a non-folder
inline constexpr std::uint32_t kVfsIoErrorCode = 0xC20005;        ///< the system refused (errno text)
inline constexpr std::uint32_t kVfsUnknownMachineCode = 0xC20006; ///< machine not configured
inline constexpr std::uint32_t kVfsPathTooLongCode = 0xC20007;    ///< name or path over the limits
/// The platform's "device not ready" code: the cause of a refused Enumerate.
inline constexpr std::uint32_t kVfsNotReadyCode = 0x4000B;

/// Object kinds.
inline constexpr std::uint32_t kKindTop = 138;
inline constexpr std::uint32_t kKindDatastore = 130;
inline constexpr std::uint32_t kKindFolder = 128;
inline constexpr std::uint32_t kKindFile = 0;
inline constexpr std::uint32_t kKindSymlink = 1;
inline constexpr std::uint32_t kKindOther = 2;

/// The path of the top object.
inline constexpr const char16_t* kVfsTopPath = u"zvfs:/vmfile";

class VMFS_HOST_API LocalVfs final : public FileManagement::Addon::Vfs {
 public:
  /// A general file system (kind 0).
  LocalVfs();
  ~LocalVfs() override;

  /// Maps `machine` to `folder` (which must be a readable folder; its
  /// sub-folders are the datastores). A second call for the same machine
  /// replaces the folder.
  Common::Error AddMachine(const Common::Guid& machine, const std::string& folder);
  /// From now on, paths below `machine` open only with these credentials.
  void RequireCredentials(const Common::Guid& machine, const std::u16string& userName,
                          const std::u16string& password);

  std::uint32_t GetVfsKind() override;
  Common::Error CreateInstance(std::shared_ptr<FileManagement::Addon::CredentialsProvider> credentials,
                               std::shared_ptr<FileManagement::Addon::VfsInstance>& instance) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

/// The VFS path of `relative` ("datastore/dir/file", "/"-separated, names as
/// listed) on `machine`; the empty `relative` gives the machine's own path
/// "zvfs:/vmfile?file://<GUID>/", which opens as the top.
VMFS_HOST_API std::u16string LocalVfsPath(const Common::Guid& machine,
                                          const std::u16string& relative);

}  // namespace Host
