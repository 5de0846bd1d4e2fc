#include "host/local_vfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "file_management/credentials_provider.h"
#include "file_management/vfs_object.h"
#include "file_management/vfs_property_map.h"
#include "host/local_vfs_names.h"
#include "host/local_vfs_posix.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"
#include "runtime/strings.h"
#include "uri/uri.h"
#include "uri/uri_utils.h"

VMFS_ERROR_SOURCE("host/local_vfs", 0x6C1D5E2A93B7F040ull);

namespace Host {
namespace {

using FileManagement::Addon::CredentialsProvider;
using FileManagement::Addon::VfsEnumerator;
using FileManagement::Addon::VfsFileSystem;
using FileManagement::Addon::VfsInstance;
using FileManagement::Addon::VfsObject;
using FileManagement::Addon::VfsPropertyMap;
using FileManagement::Addon::VfsTime;
using LocalVfsPosix::DirectoryEntry;
using LocalVfsPosix::Fd;

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxPathBytes = 4096;
// No path within the limits is longer as text: a byte of a name takes at
// most 15 characters once the name is mapped and encoded twice ("%25xx" for
// each of the three UTF-8 bytes of U+F7xx).
constexpr std::size_t kMaxPathText = 16 * kMaxPathBytes + 256;
// Outside texts are cut to this many units in messages.
constexpr std::size_t kMaxShown = 256;

constexpr const char16_t* kTopName = u"vmfile";
constexpr const char16_t* kNativeTop = u"/vmfs/volumes";

std::u16string Wide(const std::string& utf8) {
  std::u16string wide;
  Common::Utf8ToUtf16(wide, utf8.data(), utf8.size());  // bad bytes become U+FFFD
  return wide;
}

// `text` cut for a message, without splitting a surrogate pair.
std::u16string Clip(std::u16string_view text) {
  if (text.size() <= kMaxShown) return std::u16string(text);
  std::size_t length = kMaxShown;
  if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  return std::u16string(text.substr(0, length)) + u"...";
}

Common::Error Raise(std::uint32_t code, std::uint32_t message,
                    std::initializer_list<std::u16string_view> args, Common::ErrorLocation where,
                    const Common::Error& cause = Common::Error()) {
  return Common::Error(code, Common::FormatMessage(message, args), where, cause);
}

// Host-facing operations return their failures and never throw.
template <class Body>
Common::Error Guard(Body&& body) noexcept {
  try {
    return body();
  } catch (const Common::Error& error) {
    return error;
  } catch (const std::bad_alloc&) {
    return Common::Error(Common::kOutOfMemoryCode, VMFS_HERE);
  } catch (const std::exception& e) {
    try {
      return Raise(kVfsIoErrorCode, Msg::kHostVfsUnexpected, {Wide(e.what())}, VMFS_HERE);
    } catch (...) {
      return Common::Error(Common::kOutOfMemoryCode, VMFS_HERE);
    }
  } catch (...) {
    return Common::Error(kVfsIoErrorCode, VMFS_HERE);
  }
}

// Overwrites a secret before its memory goes back to the heap.
void Wipe(std::u16string& text) {
  volatile char16_t* unit = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) unit[i] = 0;
}

// Compares in time that depends on the lengths only, not on where the
// texts differ.
bool SameSecret(std::u16string_view a, std::u16string_view b) {
  const std::size_t length = std::max(a.size(), b.size());
  unsigned difference = a.size() != b.size() ? 1u : 0u;
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t x = i < a.size() ? a[i] : 0;
    const char16_t y = i < b.size() ? b[i] : 0;
    difference |= static_cast<unsigned>(x ^ y);
  }
  return difference == 0;
}

struct RequiredCredentials {
  std::u16string user;
  std::u16string password;

  RequiredCredentials() = default;
  RequiredCredentials(std::u16string u, std::u16string p)
      : user(std::move(u)), password(std::move(p)) {}
  RequiredCredentials(const RequiredCredentials&) = default;
  RequiredCredentials& operator=(const RequiredCredentials& other) {
    if (this != &other) {
      Wipe(password);  // a shorter password would leave the old one's tail behind
      user = other.user;
      password = other.password;
    }
    return *this;
  }
  ~RequiredCredentials() { Wipe(password); }
};

struct Machine {
  Common::Guid guid;
  std::u16string name;  // the GUID's text form, as paths carry it
  Fd root;              // O_PATH descriptor of the machine's folder
};

struct Config {
  std::map<Common::Guid, std::shared_ptr<const Machine>> machines;  // GUID order
  std::map<Common::Guid, RequiredCredentials> credentials;
};

}  // namespace

// Configuration is replaced whole on every change, so a reader keeps a
// consistent snapshot without holding the lock.
struct LocalVfs::State {
  std::shared_ptr<const Config> Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex);
    return config;
  }

  template <class Change>
  void Update(Change&& change) {
    std::lock_guard<std::mutex> lock(mutex);
    auto next = std::make_shared<Config>(*config);
    change(*next);
    config = std::move(next);
  }

  mutable std::mutex mutex;
  std::shared_ptr<const Config> config = std::make_shared<Config>();
};

namespace {

// What one instance opens paths with.
struct Session {
  std::shared_ptr<LocalVfs::State> state;
  std::shared_ptr<CredentialsProvider> credentials;  // null: none
};

// An object as captured when it was made: the stat results are not read
// again.
// The paths of a listed folder, with a final "/": composed (for GetPath)
// and native (for GetNativePath).
struct ListedFolder {
  std::u16string path;
  std::u16string nativePath;
};

struct Node {
  std::shared_ptr<const Session> session;
  std::shared_ptr<const Machine> machine;  // null for the top
  std::string relative;                    // "datastore/dir/file", the names' bytes
  // What a listing knows of the folder it found this object in, shared by
  // its siblings, and the object's shown name: GetPath, GetNativePath and
  // GetName then only append or copy instead of converting the whole path.
  std::shared_ptr<const ListedFolder> folder;
  std::u16string shownName;
  std::uint32_t kind = kKindTop;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // ns since the Unix epoch
};

std::vector<std::string_view> SplitNames(std::string_view relative) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = relative.find('/', start);
    names.push_back(relative.substr(start, slash - start));
    if (slash == std::string_view::npos) return names;
    start = slash + 1;
  }
}

// "/datastore/dir/file" with the names as shown.
std::u16string ShownPath(std::string_view relative) {
  std::u16string shown;
  for (std::string_view name : SplitNames(relative)) {
    shown += u'/';
    shown += LocalVfsNames::Display(name);
  }
  return shown;
}

std::u16string ComposePath(const std::u16string& machine, const std::u16string& path) {
  const std::u16string inner = Common::UnparseUri(u"file", u"", machine, -1, path, u"", u"");
  return Common::UnparseUri(u"zvfs", u"", u"", -1, u"/vmfile", inner, u"");
}

// How UnparseUri encodes the inner URI's path and the outer URI's query.
constexpr unsigned kInnerPathFlags =
    Common::UriUtils::kKeepSlashes | Common::UriUtils::kKeepColon;
constexpr unsigned kOuterQueryFlags = Common::UriUtils::kKeepSlashes |
                                      Common::UriUtils::kKeepQuestionMark |
                                      Common::UriUtils::kKeepColon;

// The path of a child of the folder whose composed path (with a final "/")
// is `folderPath`. Percent-encoding works character by character, so
// appending the child's twice-encoded name gives exactly ComposePath's text.
std::u16string ChildPath(const std::u16string& folderPath, const std::u16string& shownName) {
  std::u16string path = folderPath;
  const std::u16string inner = Common::UriUtils::EscapeComponent(shownName, kInnerPathFlags);
  Common::UriUtils::AppendEscaped(path, inner, kOuterQueryFlags);
  return path;
}

std::uint32_t KindOf(mode_t mode, bool datastoreLevel) {
  if (S_ISDIR(mode)) return datastoreLevel ? kKindDatastore : kKindFolder;
  if (S_ISREG(mode)) return kKindFile;
  if (S_ISLNK(mode)) return kKindSymlink;
  return kKindOther;
}

std::int64_t Nanoseconds(const struct timespec& time) {
  std::int64_t result = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(time.tv_sec), 1000000000, &result) ||
      __builtin_add_overflow(result, static_cast<std::int64_t>(time.tv_nsec), &result)) {
    return time.tv_sec < 0 ? INT64_MIN : INT64_MAX;  // beyond what the property can hold
  }
  return result;
}

Node MakeNode(std::shared_ptr<const Session> session, std::shared_ptr<const Machine> machine,
              std::string relative, const struct stat& status) {
  Node node;
  const bool datastoreLevel = relative.find('/') == std::string::npos;
  node.kind = KindOf(status.st_mode, datastoreLevel);
  node.size = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
  node.modified = Nanoseconds(status.st_mtim);
  node.session = std::move(session);
  node.machine = std::move(machine);
  node.relative = std::move(relative);
  return node;
}

Common::Error SystemError(int error, const std::u16string& shown, const Machine& machine) {
  return Raise(kVfsIoErrorCode, Msg::kHostVfsIoError,
               {Clip(shown), machine.name, Wide(LocalVfsPosix::ErrnoText(error))}, VMFS_HERE);
}

Common::Error NotFound(const std::u16string& shown, const Machine& machine) {
  return Raise(kVfsNotFoundCode, Msg::kHostVfsNotFound, {Clip(shown), machine.name}, VMFS_HERE);
}

// Opens (O_PATH) the folder named by the first `count` names, one name at a
// time relative to the folder before it, never through a symbolic link.
// `targetIsFolder`: the last of them is the folder asked for (a non-folder
// there is "not a folder"; on the way it is "not found").
Common::Error WalkFolders(const Machine& machine, const std::vector<std::string_view>& names,
                          std::size_t count, bool targetIsFolder, const std::u16string& shown,
                          Fd& folder) {
  Fd current(::fcntl(machine.root.Get(), F_DUPFD_CLOEXEC, 0));
  if (!current) return SystemError(errno, shown, machine);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name(names[i]);
    const int fd = ::openat(current.Get(), name.c_str(),
                            O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == ENOENT) return NotFound(shown, machine);
      if (error != ENOTDIR && error != ELOOP) return SystemError(error, shown, machine);
      struct stat status;
      if (::fstatat(current.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(status.st_mode)) {
        return Raise(kVfsInvalidPathCode, Msg::kHostVfsSymlinkInPath,
                     {Clip(shown), machine.name, Clip(LocalVfsNames::Display(name))}, VMFS_HERE);
      }
      if (targetIsFolder && i + 1 == count) {
        return Raise(kVfsNotAFolderCode, Msg::kHostVfsNotAFolder, {Clip(shown), machine.name},
                     VMFS_HERE);
      }
      return NotFound(shown, machine);
    }
    current = Fd(fd);
  }
  folder = std::move(current);
  return Common::Error();
}

// The object at `relative` below the machine's folder (lstat semantics).
Common::Error LookUp(const std::shared_ptr<const Session>& session,
                     const std::shared_ptr<const Machine>& machine, std::string relative,
                     Node& node) {
  const std::vector<std::string_view> names = SplitNames(relative);
  const std::u16string shown = ShownPath(relative);
  Fd parent;
  if (Common::Error error =
          WalkFolders(*machine, names, names.size() - 1, false, shown, parent)) {
    return error;
  }
  struct stat status;
  if (::fstatat(parent.Get(), std::string(names.back()).c_str(), &status,
                AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    return error == ENOENT ? NotFound(shown, *machine) : SystemError(error, shown, *machine);
  }
  // The datastores are the machine's sub-folders; nothing else lives there.
  if (names.size() == 1 && !S_ISDIR(status.st_mode)) return NotFound(shown, *machine);
  node = MakeNode(session, machine, std::move(relative), status);
  return Common::Error();
}

// Refuses the instance's credentials when `machine` requires others.
// `enumerating`: the refusal also reads as "medium not ready", so that a
// listing of the top that looks into each datastore shows a locked one as
// not ready instead of failing as a whole.
Common::Error CheckAccess(const Session& session, const Config& config, const Machine& machine,
                          bool enumerating, const std::u16string& shown) {
  const auto required = config.credentials.find(machine.guid);
  if (required == config.credentials.end()) return Common::Error();
  FileManagement::Addon::Credentials given;
  if (session.credentials) given = session.credentials->GetCredentials();
  // Both parts are always compared, so the time does not tell which failed.
  const bool sameUser = given.first == required->second.user;
  const bool samePassword = SameSecret(given.second, required->second.password);
  const bool granted = sameUser && samePassword;
  const bool none = given.first.empty() && given.second.empty();
  Wipe(given.second);
  if (granted) return Common::Error();
  const Common::Error cause =
      enumerating ? Raise(kVfsNotReadyCode, Msg::kHostVfsNotReady, {Clip(shown), machine.name},
                          VMFS_HERE)
                  : Common::Error();
  if (none) {
    return Raise(kVfsAccessDeniedCode, Msg::kHostVfsCredentialsMissing, {machine.name}, VMFS_HERE,
                 cause);
  }
  return Raise(kVfsAccessDeniedCode, Msg::kHostVfsAccessDenied, {machine.name, Clip(given.first)},
               VMFS_HERE, cause);
}

// ---------------------------------------------------------------------------
// Paths.

struct SplitPath {
  bool top = false;        // "zvfs:/vmfile"
  std::u16string host;     // the inner URI's host as written
  Common::Guid machine;    // parsed from `host`
  std::u16string path;     // the inner URI's path, decoded
  std::u16string encoded;  // the inner URI's text (the outer query, decoded once)
};

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Exactly the 36-character text form (either case).
bool ReadGuid(const std::u16string& text, Common::Guid& guid) {
  if (text.size() != 36) return false;
  std::string narrow;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != u'-' : !IsHexDigit(text[i])) return false;
    narrow += static_cast<char>(text[i]);
  }
  return Common::StringToGuid(narrow.c_str(), guid);
}

Common::Error InvalidPath(const std::u16string& path,
                          const Common::Error& cause = Common::Error()) {
  return Raise(kVfsInvalidPathCode, Msg::kHostVfsInvalidPath, {Clip(path)}, VMFS_HERE, cause);
}

// The outer "zvfs:" URI and the inner "file:" URI in its query.
Common::Error Split(const std::u16string& path, SplitPath& split) {
  if (path.size() > kMaxPathText) {
    return Raise(kVfsPathTooLongCode, Msg::kHostVfsPathTooLong, {Clip(path)}, VMFS_HERE);
  }
  Common::UriComponents outer;
  try {
    outer = Common::ParseUri(path);
  } catch (const Common::Error& error) {
    return InvalidPath(path, error);
  }
  if (outer.scheme != u"zvfs" || !outer.userInfo.empty() || !outer.host.empty() ||
      outer.port != -1 || outer.path != u"/vmfile" || !outer.fragment.empty()) {
    return InvalidPath(path);
  }
  if (outer.query.empty()) {
    split.top = true;
    return Common::Error();
  }
  Common::UriComponents inner;
  try {
    inner = Common::ParseUri(outer.query);
  } catch (const Common::Error& error) {
    return InvalidPath(path, error);
  }
  if (inner.scheme != u"file" || !inner.userInfo.empty() || inner.port != -1 ||
      !inner.query.empty() || !inner.fragment.empty() || !ReadGuid(inner.host, split.machine)) {
    return InvalidPath(path);
  }
  split.host = std::move(inner.host);
  split.path = std::move(inner.path);
  split.encoded = std::move(outer.query);
  return Common::Error();
}

// The raw segment of `encoded` around `position`.
std::u16string_view SegmentAround(std::u16string_view encoded, std::size_t position) {
  const std::size_t before = encoded.rfind(u'/', position);
  const std::size_t start = before == std::u16string_view::npos ? 0 : before + 1;
  const std::size_t end = std::min(encoded.find(u'/', position), encoded.size());
  return encoded.substr(start, end - start);
}

// The bytes of the names below the machine's folder, joined by "/"; refuses
// whatever could name something else than one entry per segment.
Common::Error Relative(const SplitPath& split, std::string& relative) {
  const auto invalid = [&](std::u16string_view name) {
    return Raise(kVfsInvalidPathCode, Msg::kHostVfsInvalidName,
                 {Clip(split.path), split.host, Clip(name)}, VMFS_HERE);
  };
  // A "%2F" would decode to a separator inside a name, "%5C" and "%00" to
  // characters no name holds.
  const std::u16string& encoded = split.encoded;
  for (std::size_t i = 0; i + 2 < encoded.size(); ++i) {
    if (encoded[i] != u'%') continue;
    const char16_t high = encoded[i + 1];
    const auto low = static_cast<char16_t>(encoded[i + 2] | 0x20);  // lower case for letters
    if ((high == u'2' && low == u'f') || (high == u'5' && low == u'c') ||
        (high == u'0' && encoded[i + 2] == u'0')) {
      return invalid(SegmentAround(encoded, i));
    }
    i += 2;
  }
  if (split.path.empty() || split.path[0] != u'/') return InvalidPath(split.path);
  std::string result;
  std::size_t start = 1;
  while (true) {
    const std::size_t slash = split.path.find(u'/', start);
    const std::u16string_view name =
        std::u16string_view(split.path).substr(start, slash == std::u16string::npos
                                                          ? std::u16string::npos
                                                          : slash - start);
    if (name.empty() || name.find(u'\\') != std::u16string_view::npos ||
        name.find(u'\0') != std::u16string_view::npos) {
      return invalid(name);
    }
    std::string bytes;
    if (!LocalVfsNames::ToBytes(name, bytes) || bytes == "." || bytes == ".." ||
        bytes.find('/') != std::string::npos || bytes.find('\0') != std::string::npos) {
      return invalid(name);
    }
    if (bytes.size() > kMaxNameBytes) {
      return Raise(kVfsPathTooLongCode, Msg::kHostVfsNameTooLong,
                   {Clip(split.path), split.host, Clip(name)}, VMFS_HERE);
    }
    // One spelling per name: the one a listing shows.
    if (LocalVfsNames::Display(bytes) != name) return invalid(name);
    if (result.size() + 1 + bytes.size() > kMaxPathBytes) {
      return Raise(kVfsPathTooLongCode, Msg::kHostVfsPathTooLong, {Clip(split.path)}, VMFS_HERE);
    }
    if (!result.empty()) result += '/';
    result += bytes;
    if (slash == std::u16string::npos) break;
    start = slash + 1;
  }
  relative = std::move(result);
  return Common::Error();
}

// ---------------------------------------------------------------------------
// Objects and listings.

std::shared_ptr<VfsObject> MakeObject(Node node);

std::shared_ptr<VfsObject> MakeTop(std::shared_ptr<const Session> session) {
  Node node;
  node.session = std::move(session);
  return MakeObject(std::move(node));
}

// The children of one folder, or the datastores of every machine. Names are
// read at once (sorted by bytes); each child is stat'ed when it is reached.
class Listing final : public VfsEnumerator {
 public:
  struct Folder {
    std::shared_ptr<const Machine> machine;
    std::string prefix;  // the folder's relative path and "/"; empty for a machine's folder
    Fd fd;               // open for reading; children are stat'ed relative to it
  };
  struct Entry {
    std::uint32_t folder;
    std::string name;
  };

  Listing(std::shared_ptr<const Session> session, std::vector<Folder> folders,
          std::vector<Entry> entries)
      : session_(std::move(session)), folders_(std::move(folders)), entries_(std::move(entries)) {}

  // Makes the first child now, so that a folder whose entries cannot be
  // stat'ed fails its Enumerate instead of listing nothing. 0 or an errno.
  int Prime() {
    if (entries_.empty()) return 0;
    int error = 0;
    current_ = Make(entries_[0], error);
    made_ = true;
    return error == ENOENT ? 0 : error;
  }

  bool MoveNext() override {
    if (!started_) {
      started_ = true;  // Current() may already have looked at the first entry
    } else if (index_ < entries_.size()) {
      ++index_;
      made_ = false;
      current_.reset();
    }
    return index_ < entries_.size();
  }

  std::shared_ptr<VfsObject> Current() override {
    if (index_ >= entries_.size()) return nullptr;
    if (!made_) {
      int error = 0;
      current_ = Make(entries_[index_], error);  // null when it vanished or cannot be read
      made_ = true;
    }
    return current_;
  }

 private:
  std::shared_ptr<VfsObject> Make(const Entry& entry, int& error) noexcept {
    try {
      const Folder& folder = folders_[entry.folder];
      struct stat status;
      if (::fstatat(folder.fd.Get(), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return nullptr;
      }
      if (folder.prefix.empty() && !S_ISDIR(status.st_mode)) return nullptr;  // no datastore
      Node node = MakeNode(session_, folder.machine, folder.prefix + entry.name, status);
      node.folder = Listed(entry.folder);
      node.shownName = LocalVfsNames::Display(entry.name);
      return MakeObject(std::move(node));
    } catch (...) {
      error = ENOMEM;
      return nullptr;
    }
  }

  // The paths of folder `index`, made once per listing.
  const std::shared_ptr<const ListedFolder>& Listed(std::uint32_t index) {
    if (listed_.size() != folders_.size()) listed_.resize(folders_.size());
    std::shared_ptr<const ListedFolder>& listed = listed_[index];
    if (!listed) {
      const Folder& folder = folders_[index];
      // The prefix "datastore/dir/" shows as "/datastore/dir/"; a machine's
      // own folder (empty prefix) as "/".
      const std::string_view names = std::string_view(folder.prefix)
                                         .substr(0, folder.prefix.empty() ? 0 : folder.prefix.size() - 1);
      const std::u16string shown = (names.empty() ? std::u16string() : ShownPath(names)) + u"/";
      listed = std::make_shared<const ListedFolder>(
          ListedFolder{ComposePath(folder.machine->name, shown), kNativeTop + shown});
    }
    return listed;
  }

  std::shared_ptr<const Session> session_;
  std::vector<Folder> folders_;
  std::vector<std::shared_ptr<const ListedFolder>> listed_;
  std::vector<Entry> entries_;
  std::size_t index_ = 0;
  bool started_ = false;
  bool made_ = false;
  std::shared_ptr<VfsObject> current_;
};

void SortByName(std::vector<DirectoryEntry>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
}

Common::Error ListTop(const std::shared_ptr<const Session>& session,
                      std::unique_ptr<VfsEnumerator>& enumerator) {
  const std::shared_ptr<const Config> config = session->state->Snapshot();
  std::vector<Listing::Folder> folders;
  std::vector<Listing::Entry> entries;
  for (const auto& [guid, machine] : config->machines) {
    Fd fd(::openat(machine->root.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<DirectoryEntry> read;
    const int error = fd ? LocalVfsPosix::ReadDirectory(fd.Get(), read) : errno;
    if (error != 0) return SystemError(error, u"/", *machine);
    SortByName(read);
    const auto index = static_cast<std::uint32_t>(folders.size());
    for (DirectoryEntry& entry : read) {
      bool folder = entry.type == DT_DIR;
      if (entry.type == DT_UNKNOWN) {  // the file system does not say; ask
        struct stat status;
        folder = ::fstatat(fd.Get(), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISDIR(status.st_mode);
      }
      if (folder) entries.push_back(Listing::Entry{index, std::move(entry.name)});
    }
    folders.push_back(Listing::Folder{machine, std::string(), std::move(fd)});
  }
  // The first child is stat'ed now (Prime); a failure there names its machine.
  const std::shared_ptr<const Machine> first =
      entries.empty() ? nullptr : folders[entries.front().folder].machine;
  auto listing = std::make_unique<Listing>(session, std::move(folders), std::move(entries));
  if (const int error = listing->Prime()) return SystemError(error, u"/", *first);
  enumerator = std::move(listing);
  return Common::Error();
}

Common::Error ListFolder(const Node& node, std::unique_ptr<VfsEnumerator>& enumerator) {
  const Machine& machine = *node.machine;
  const std::u16string shown = ShownPath(node.relative);
  const std::vector<std::string_view> names = SplitNames(node.relative);
  Fd path;
  if (Common::Error error = WalkFolders(machine, names, names.size(), true, shown, path)) {
    return error;
  }
  Fd fd(::openat(path.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<DirectoryEntry> read;
  const int error = fd ? LocalVfsPosix::ReadDirectory(fd.Get(), read) : errno;
  if (error != 0) return SystemError(error, shown, machine);
  SortByName(read);
  std::vector<Listing::Entry> entries;
  entries.reserve(read.size());
  for (DirectoryEntry& entry : read) entries.push_back(Listing::Entry{0, std::move(entry.name)});
  std::vector<Listing::Folder> folders;
  folders.push_back(Listing::Folder{node.machine, node.relative + "/", std::move(fd)});
  auto listing = std::make_unique<Listing>(node.session, std::move(folders), std::move(entries));
  if (const int failure = listing->Prime()) return SystemError(failure, shown, machine);
  enumerator = std::move(listing);
  return Common::Error();
}

class LocalObject final : public VfsObject {
 public:
  explicit LocalObject(Node node) : node_(std::move(node)) {}

  Common::Error GetPath(std::u16string& path) override {
    return Guard([&] {
      if (!node_.machine) {
        path = kVfsTopPath;
      } else if (node_.folder) {
        path = ChildPath(node_.folder->path, node_.shownName);
      } else {
        path = ComposePath(node_.machine->name, ShownPath(node_.relative));
      }
      return Common::Error();
    });
  }

  Common::Error GetName(std::u16string& name) override {
    return Guard([&] {
      if (!node_.machine) {
        name = kTopName;
      } else if (node_.folder) {
        name = node_.shownName;
      } else {
        const std::size_t slash = node_.relative.rfind('/');
        name = LocalVfsNames::Display(std::string_view(node_.relative)
                                          .substr(slash == std::string::npos ? 0 : slash + 1));
      }
      return Common::Error();
    });
  }

  Common::Error GetNativePath(std::u16string& path) override {
    return Guard([&] {
      if (node_.folder) {
        path.reserve(node_.folder->nativePath.size() + node_.shownName.size());
        path = node_.folder->nativePath;
        path += node_.shownName;
      } else {
        path = node_.machine ? kNativeTop + ShownPath(node_.relative) : std::u16string(kNativeTop);
      }
      return Common::Error();
    });
  }

  Common::Error GetKind(std::uint32_t& kind) override {
    kind = node_.kind;
    return Common::Error();
  }

  Common::Error GetProperties(VfsPropertyMap& map) override {
    return Guard([&] {
      VfsPropertyMap properties;
      if (node_.machine) {
        properties.emplace(FileManagement::Addon::kVfsPropertySize, node_.size);
        properties.emplace(FileManagement::Addon::kVfsPropertyModificationTime,
                           VfsTime{node_.modified});
        if (node_.kind == kKindDatastore) {
          properties.emplace(FileManagement::Addon::kVfsPropertyVolumeLabel,
                             LocalVfsNames::Display(node_.relative));
        }
      }
      map.swap(properties);
      return Common::Error();
    });
  }

  Common::Error Enumerate(std::unique_ptr<VfsEnumerator>& enumerator) override {
    return Guard([&] {
      if (!node_.machine) return ListTop(node_.session, enumerator);
      const std::u16string shown = ShownPath(node_.relative);
      if (node_.kind != kKindDatastore && node_.kind != kKindFolder) {
        return Raise(kVfsNotAFolderCode, Msg::kHostVfsNotAFolder,
                     {Clip(shown), node_.machine->name}, VMFS_HERE);
      }
      const std::shared_ptr<const Config> config = node_.session->state->Snapshot();
      if (Common::Error error = CheckAccess(*node_.session, *config, *node_.machine, true, shown)) {
        return error;
      }
      return ListFolder(node_, enumerator);
    });
  }

  Common::Error GetParent(std::shared_ptr<VfsObject>& parent) override {
    return Guard([&] {
      if (!node_.machine) {
        parent.reset();
        return Common::Error();
      }
      const std::size_t slash = node_.relative.rfind('/');
      if (slash == std::string::npos) {
        parent = MakeTop(node_.session);
        return Common::Error();
      }
      const std::shared_ptr<const Config> config = node_.session->state->Snapshot();
      std::string relative = node_.relative.substr(0, slash);
      if (Common::Error error = CheckAccess(*node_.session, *config, *node_.machine, false,
                                            ShownPath(relative))) {
        return error;
      }
      Node node;
      if (Common::Error error =
              LookUp(node_.session, node_.machine, std::move(relative), node)) {
        return error;
      }
      parent = MakeObject(std::move(node));
      return Common::Error();
    });
  }

 private:
  const Node node_;
};

std::shared_ptr<VfsObject> MakeObject(Node node) {
  return std::make_shared<LocalObject>(std::move(node));
}

class LocalFileSystem final : public VfsFileSystem {
 public:
  explicit LocalFileSystem(std::shared_ptr<const Session> session) : session_(std::move(session)) {}

  Common::Error Open(const std::u16string& path, std::shared_ptr<VfsObject>& object) override {
    return Guard([&] {
      SplitPath split;
      if (Common::Error error = Split(path, split)) return error;
      if (split.top) {
        object = MakeTop(session_);
        return Common::Error();
      }
      const std::shared_ptr<const Config> config = session_->state->Snapshot();
      const auto found = config->machines.find(split.machine);
      if (found == config->machines.end()) {
        return Raise(kVfsUnknownMachineCode, Msg::kHostVfsUnknownMachine, {split.host}, VMFS_HERE);
      }
      const std::shared_ptr<const Machine>& machine = found->second;
      if (Common::Error error = CheckAccess(*session_, *config, *machine, false, split.path)) {
        return error;
      }
      if (split.path.empty() || split.path == u"/") {  // the machine's own path
        object = MakeTop(session_);
        return Common::Error();
      }
      std::string relative;
      if (Common::Error error = Relative(split, relative)) return error;
      Node node;
      if (Common::Error error = LookUp(session_, machine, std::move(relative), node)) return error;
      object = MakeObject(std::move(node));
      return Common::Error();
    });
  }

  Common::Error DecorateError(const Common::ErrorLocation& origin, const Common::Error& error,
                              const std::u16string& displayText) override {
    if (!error) return error;
    try {
      return Raise(error.Code(), Msg::kHostVfsCannotAccess, {Clip(displayText)}, origin, error);
    } catch (...) {
      return error;
    }
  }

 private:
  std::shared_ptr<const Session> session_;
};

class LocalInstance final : public VfsInstance {
 public:
  explicit LocalInstance(std::shared_ptr<const Session> session) : session_(std::move(session)) {}

  // Always succeeds: one instance serves every machine, so credentials are
  // checked per path.
  Common::Error OpenFileSystem(std::shared_ptr<VfsFileSystem>& fileSystem) override {
    return Guard([&] {
      fileSystem = std::make_shared<LocalFileSystem>(session_);
      return Common::Error();
    });
  }

  bool AcceptsPath(const std::u16string& path) override {
    try {
      SplitPath split;
      if (Split(path, split)) return false;
      return split.top || session_->state->Snapshot()->machines.count(split.machine) != 0;
    } catch (...) {
      return false;
    }
  }

 private:
  std::shared_ptr<const Session> session_;
};

}  // namespace

LocalVfs::LocalVfs() : state_(std::make_shared<State>()) {}

LocalVfs::~LocalVfs() = default;

Common::Error LocalVfs::AddMachine(const Common::Guid& machine, const std::string& folder) {
  return Guard([&] {
    auto entry = std::make_shared<Machine>();
    entry->guid = machine;
    entry->name = Wide(Common::GuidToString(machine));
    int error = 0;
    if (folder.find('\0') != std::string::npos) {
      error = EINVAL;
    } else {
      entry->root = Fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      // It must be readable too: the top lists its sub-folders.
      const Fd readable(entry->root ? ::openat(entry->root.Get(), ".",
                                               O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                    : -1);
      if (!readable) error = errno;
    }
    if (error != 0) {
      return Raise(kVfsIoErrorCode, Msg::kHostVfsCannotAddMachine,
                   {entry->name, Wide(LocalVfsPosix::ErrnoText(error))}, VMFS_HERE);
    }
    std::shared_ptr<const Machine> added = std::move(entry);
    state_->Update([&](Config& config) { config.machines[machine] = added; });
    return Common::Error();
  });
}

void LocalVfs::RequireCredentials(const Common::Guid& machine, const std::u16string& userName,
                                  const std::u16string& password) {
  state_->Update([&](Config& config) {
    config.credentials[machine] = RequiredCredentials(userName, password);
  });
}

std::uint32_t LocalVfs::GetVfsKind() { return 0; }

Common::Error LocalVfs::CreateInstance(std::shared_ptr<CredentialsProvider> credentials,
                                       std::shared_ptr<VfsInstance>& instance) {
  return Guard([&] {
    auto session = std::make_shared<const Session>(Session{state_, std::move(credentials)});
    instance = std::make_shared<LocalInstance>(std::move(session));
    return Common::Error();
  });
}

std::u16string LocalVfsPath(const Common::Guid& machine, const std::u16string& relative) {
  return ComposePath(Wide(Common::GuidToString(machine)), u"/" + relative);
}

}  // namespace Host
