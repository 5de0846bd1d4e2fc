/*
 * Loads an access file of profiles and token digests, keeps it behind a shared mutex, and answers
 * token and resource lookups from it. LoadFile reads the file through checks made on one
 * descriptor (ReadAccessFile), bounds its nesting, parses it as JSON and turns it into Contents
 * with FileReader, then swaps the result in under the exclusive lock. Profiles are shared, never
 * changed in place: AddProfile and AddResource put a new StoredProfile in the map, so holders of
 * an old one keep what they got. Operations that return an Error run through Guarded, which turns
 * exceptions into traced errors.
 */
#include "host/access_management.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <shared_mutex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "logging/tracer.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"
#include "runtime/strings.h"

VMFS_ERROR_SOURCE("host/access_management", 0xAC3E55D4A7E1B0F5ull);

namespace Host {
namespace {

using ::AccessManagement::Credentials;
using Json = nlohmann::json;
using Digest = std::array<unsigned char, 32>;

// Trace levels: lookups of tokens and resources are traced at 0, loads and every returned error at
// 2.
constexpr std::int32_t kLevelDetail = 0;
constexpr std::int32_t kLevelDiagnostic = 2;
// Codes for the errors Guarded makes out of std::bad_alloc and out of any other std::exception.
constexpr std::uint32_t kNotEnoughMemoryCode = 0x40006;
constexpr std::uint32_t kStandardExceptionCode = 0x14B0001;
// Far deeper than the format needs, far shallower than any stack limit.
constexpr int kMaxJsonDepth = 16;

// Every text that goes into a message passes through here, including paths and JSON member names.
std::u16string Wide(const std::string& utf8) {
  std::u16string wide;
  Common::Utf8ToUtf16(wide, utf8.data(), utf8.size());  // bad bytes become U+FFFD
  return wide;
}

// For example, 4096 gives u"4096"; used for counts, kinds, lines, columns and offsets in messages.
std::u16string Decimal(std::uint64_t value) {
  return Wide(std::to_string(value));
}

std::u16string GuidText(const Common::Guid& id) { return Wide(Common::GuidToString(id)); }

// The text is taken from the returned pointer, not from buffer, since this form of strerror_r may
// return a static string and leave buffer untouched.
std::u16string SystemReason(int error) {
  char buffer[256];
  return Wide(strerror_r(error, buffer, sizeof buffer));
}

// GUID texts compare exactly, so keys of kind 9 are kept the way the module
// asks for them.
std::u16string StoredKey(unsigned kind, std::u16string key) {
  // Only ASCII letters are raised, so "ab-C9" becomes "AB-C9" and other characters stay. The file
  // reader, AddResource and Find all pass keys through here, so lookups of this kind ignore ASCII
  // case.
  if (kind == ::AccessManagement::kGuestOsCredentialsKind) {
    for (char16_t& c : key) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
  }
  return key;
}

// A token is hashed in its UTF-8 form; the conversion stops at a zero unit,
// so a token holding one could never be told from its prefix: refused.
bool IsUsableToken(const std::u16string& token) {
  return !token.empty() && token.find(u'\0') == std::u16string::npos;
}

// Fails unless the library reports success and exactly 32 bytes, so a digest is never left partly
// filled without the caller knowing.
bool Sha256(const std::u16string& token, Digest& digest) {
  const std::string utf8 = Common::ConvertToUtf8(token);
  unsigned int size = 0;
  return EVP_Digest(utf8.data(), utf8.size(), digest.data(), &size, EVP_sha256(), nullptr) == 1 &&
         size == digest.size();
}

// Lower case, two digits per byte, 64 characters in all: the form ParseDigest reads back.
std::string Hex(const Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes exactly 64 hex digits in either case; for example "A0" at the start gives a first byte of
// 0xA0. On failure digest may already be partly written.
bool ParseDigest(const std::string& text, Digest& digest) {
  if (text.size() != 2 * digest.size()) return false;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    digest[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

// Exactly "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"; the runtime's parser alone
// would also take leading blanks and trailing text.
bool ParseGuid(const std::string& text, Common::Guid& id) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : HexValue(text[i]) < 0) return false;
  }
  // Reached only with a text already shaped as above, so the runtime parser's leniency never
  // applies.
  return Common::StringToGuid(text.c_str(), id);
}

// Without a tracer the text is dropped; messages are still formatted by the callers.
void TraceText(std::int32_t level, const std::u16string& text) {
  if (Logging::Tracer* tracer = Logging_GetTracer()) tracer->Trace(nullptr, level, 0, 0, text.c_str());
}

// Empty errors pass untraced; the error is returned as it came.
Common::Error Traced(Common::Error error) {
  if (error) {
    if (Logging::Tracer* tracer = Logging_GetTracer()) tracer->TraceError(nullptr, kLevelDiagnostic, error);
  }
  return error;
}

// Host-facing operations return their failures; nothing escapes as an
// exception.
template <class Operation>
Common::Error Guarded(Operation&& operation) noexcept {
  // std::bad_alloc is caught before std::exception because it derives from it; swapping the two
  // handlers would report memory failures with the generic code.
  try {
    return Traced(operation());
  } catch (const Common::Error& error) {
    return Traced(error);
  } catch (const std::bad_alloc&) {
    return Traced(Common::Error(kNotEnoughMemoryCode, Common::Message(Msg::kNotEnoughMemory),
                                VMFS_HERE));
  } catch (const std::exception& error) {
    return Traced(Common::Error(kStandardExceptionCode, error.what(), VMFS_HERE));
  }
}

// Never changed after construction; owner_ lets FindResource tell its own profiles from others,
// whose resources it looks up by id instead.
class StoredProfile final : public ::AccessManagement::Profile {
 public:
  using Resources = std::map<std::pair<unsigned, std::u16string>, Credentials>;

  StoredProfile(const void* owner, const Common::Guid& id, std::u16string userName,
                Resources resources)
      : owner_(owner), id_(id), userName_(std::move(userName)), resources_(std::move(resources)) {}

  Common::Guid GetId() const override { return id_; }
  std::u16string GetUserName() const override { return userName_; }

  const void* Owner() const { return owner_; }
  const Resources& GetResources() const { return resources_; }
  // The key is normalised the same way as when it was stored, so a lower-case GUID key finds an
  // upper-case stored one.
  const Credentials* Find(unsigned kind, const std::u16string& key) const {
    auto it = resources_.find({kind, StoredKey(kind, key)});
    return it == resources_.end() ? nullptr : &it->second;
  }

 private:
  const void* owner_;  // the AccessManagement that made it
  Common::Guid id_;
  std::u16string userName_;
  Resources resources_;
};

struct TokenEntry {
  Digest digest;
  Credentials credentials;
};

// The file reader refuses repeated profile ids and repeated digests, and AddToken replaces
// credentials on a matching digest, so each digest appears at most once in tokens.
struct Contents {
  std::map<Common::Guid, std::shared_ptr<const StoredProfile>> profiles;
  std::vector<TokenEntry> tokens;
};

Common::Error UnknownProfile(const Common::Guid& id) {
  return Common::Error(kAccessUnknownProfileCode,
                       Common::FormatMessage(Msg::kAccessUnknownProfile, {GuidText(id)}), VMFS_HERE);
}

// --- The access file --------------------------------------------------------

class FileDescriptor {
 public:
  // Owns the descriptor so that every early return in ReadAccessFile closes it; copying is deleted
  // so it is never closed twice.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads the file behind `path` into `bytes`, refusing what may have been
// seen or changed by other users. Every check is made on the descriptor
// that is read, so the file cannot be swapped in between.
Common::Error ReadAccessFile(const std::string& path, std::string& bytes) {
  const std::u16string file = Wide(path);
  // The system call would stop at the zero and open a shorter path, so such a path is refused up
  // front with the EINVAL reason.
  if (path.find('\0') != std::string::npos) {
    return Common::Error(kAccessFileUnreadableCode,
                         Common::FormatMessage(Msg::kAccessFileCannotOpen, {file, SystemReason(EINVAL)}),
                         VMFS_HERE);
  }
  // O_NONBLOCK: a FIFO must be refused, not waited on.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // errno is saved before lstat can change it. O_NOFOLLOW makes a final symlink fail with ELOOP;
  // lstat only picks the more precise message, otherwise the generic reason is given.
  if (fd.get() < 0) {
    const int error = errno;
    struct stat link;
    if (error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return Common::Error(kAccessFileRefusedCode,
                           Common::FormatMessage(Msg::kAccessFileIsSymlink, {file}), VMFS_HERE);
    }
    return Common::Error(kAccessFileUnreadableCode,
                         Common::FormatMessage(Msg::kAccessFileCannotOpen, {file, SystemReason(error)}),
                         VMFS_HERE);
  }
  struct stat status;
  // fstat on the open descriptor checks the very file that will be read, not whatever the path
  // names now.
  if (::fstat(fd.get(), &status) != 0) {
    return Common::Error(kAccessFileUnreadableCode,
                         Common::FormatMessage(Msg::kAccessFileCannotRead, {file, SystemReason(errno)}),
                         VMFS_HERE);
  }
  // Directories, FIFOs and devices are refused here; a FIFO reaches this point without blocking
  // thanks to O_NONBLOCK.
  if (!S_ISREG(status.st_mode)) {
    return Common::Error(kAccessFileRefusedCode,
                         Common::FormatMessage(Msg::kAccessFileNotRegular, {file}), VMFS_HERE);
  }
  // Any group or other read or write bit refuses the file; execute bits do not count. A file with
  // mode 0640 is reported as "0640".
  if ((status.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return Common::Error(kAccessFileRefusedCode,
                         Common::FormatMessage(Msg::kAccessFileTooOpen, {file, Wide(mode)}), VMFS_HERE);
  }
  // Built once, then used both for the size from fstat and for a read that ended past the limit.
  const Common::Error tooLarge(
      kAccessFileRefusedCode,
      Common::FormatMessage(Msg::kAccessFileTooLarge, {file, Decimal(kAccessFileMaxSize)}), VMFS_HERE);
  if (static_cast<std::uint64_t>(status.st_size) > kAccessFileMaxSize) return tooLarge;

  // The size may change while reading: read one byte beyond the limit to
  // notice a file that grew past it.
  bytes.assign(kAccessFileMaxSize + 1, '\0');
  // Reads until end of file or until the buffer of kAccessFileMaxSize + 1 bytes is full;
  // interrupted reads are retried.
  std::size_t total = 0;
  while (total < bytes.size()) {
    const ssize_t n = ::read(fd.get(), &bytes[total], bytes.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return Common::Error(kAccessFileUnreadableCode,
                           Common::FormatMessage(Msg::kAccessFileCannotRead, {file, SystemReason(errno)}),
                           VMFS_HERE);
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  // Only a file that grew during the read can get here, since total never exceeds the buffer.
  if (total > kAccessFileMaxSize) return tooLarge;
  bytes.resize(total);
  return Common::Error();
}

// Line and column (1-based, in bytes) of the byte at `offset`.
std::pair<std::size_t, std::size_t> LineAndColumn(const std::string& text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return {line, offset - lineStart + 1};
}

// The offset of the first bracket that opens more than kMaxJsonDepth levels,
// or npos. Checked before parsing so that no hostile file decides how deep
// the parser and the value tree go.
std::size_t TooDeepAt(const std::string& text) {
  // Brackets inside strings are skipped, escapes included, and a stray closing bracket never
  // drives depth below zero. With 17 '[' in a row, depth reaches 17 at offset 16, which is
  // returned.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::string::npos;
}

// Turns the parsed file into Contents. Failures are thrown and name the
// place ("profiles[0].resources[2]") and the member, never a value.
class FileReader {
 public:
  // One reader per parse: digests_ must start empty for each file.
  FileReader(const void* owner, const std::string& path) : owner_(owner), file_(Wide(path)) {}

  Contents Read(const Json& root) {
    Contents contents;
    // Both members are optional; an empty object gives empty Contents.
    CheckObject(root, "(top)", {"profiles", "tokens"});
    if (const Json* profiles = Member(root, "profiles", "profiles")) {
      for (std::size_t i = 0; i < profiles->size(); ++i) {
        ReadProfile((*profiles)[i], "profiles[" + std::to_string(i) + "]", contents);
      }
    }
    if (const Json* tokens = Member(root, "tokens", "tokens")) {
      for (std::size_t i = 0; i < tokens->size(); ++i) {
        ReadToken((*tokens)[i], "tokens[" + std::to_string(i) + "]", contents);
      }
    }
    return contents;
  }

 private:
  [[noreturn]] void Fail(const std::string& where, const std::u16string& reason) const {
    throw Common::Error(kAccessFileMalformedCode,
                        Common::FormatMessage(Msg::kAccessFileBadEntry, {file_, Wide(where), reason}),
                        VMFS_HERE);
  }

  void CheckObject(const Json& value, const std::string& where,
                   std::initializer_list<const char*> known) const {
    // Only refuses members outside the known list; required members are checked by the callers.
    if (!value.is_object()) Fail(where, Common::Message(Msg::kAccessEntryNotObject));
    for (auto it = value.begin(); it != value.end(); ++it) {
      bool isKnown = false;
      for (const char* name : known) isKnown = isKnown || it.key() == name;
      if (!isKnown) Fail(where, Common::Message(Msg::kAccessEntryUnknownMember));
    }
  }

  // The array member `name`, or null when it is left out.
  const Json* Member(const Json& object, const char* name, const std::string& where) const {
    // A missing member is allowed, one present with another type is not.
    auto it = object.find(name);
    if (it == object.end()) return nullptr;
    if (!it->is_array()) Fail(where, Common::Message(Msg::kAccessEntryNotArray));
    return &*it;
  }

  // The reference points into the parsed tree and stays valid only while that tree lives.
  const std::string& Text(const Json& object, const char* name, const std::string& where) const {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) {
      Fail(where, Common::FormatMessage(Msg::kAccessEntryNeedsText, {Wide(name)}));
    }
    return it->get_ref<const std::string&>();
  }

  // Texts were checked to be UTF-8 by the parser.
  std::u16string WideText(const Json& object, const char* name, const std::string& where) const {
    return Wide(Text(object, name, where));
  }

  // "user" is required, "resources" optional; the duplicate id is checked only after the
  // resources, so an error inside them is reported first.
  void ReadProfile(const Json& entry, const std::string& where, Contents& contents) const {
    CheckObject(entry, where, {"id", "user", "resources"});
    Common::Guid id;
    auto idMember = entry.find("id");
    if (idMember == entry.end() || !idMember->is_string() ||
        !ParseGuid(idMember->get_ref<const std::string&>(), id)) {
      Fail(where, Common::FormatMessage(Msg::kAccessEntryNeedsGuid, {u"id"}));
    }
    std::u16string userName = WideText(entry, "user", where);
    StoredProfile::Resources resources;
    if (const Json* list = Member(entry, "resources", where + ".resources")) {
      for (std::size_t i = 0; i < list->size(); ++i) {
        ReadResource((*list)[i], where + ".resources[" + std::to_string(i) + "]", resources);
      }
    }
    if (contents.profiles.count(id) != 0) {
      Fail(where, Common::FormatMessage(Msg::kAccessEntryDuplicateProfile, {GuidText(id)}));
    }
    contents.profiles.emplace(
        id, std::make_shared<StoredProfile>(owner_, id, std::move(userName), std::move(resources)));
  }

  void ReadResource(const Json& entry, const std::string& where,
                    StoredProfile::Resources& resources) const {
    CheckObject(entry, where, {"kind", "key", "user", "password"});
    auto kindMember = entry.find("kind");
    // Only non-negative integers up to 0xFFFFFFFF pass; negative numbers, fractions and strings
    // are refused.
    if (kindMember == entry.end() || !kindMember->is_number_unsigned() ||
        kindMember->get<std::uint64_t>() > 0xFFFFFFFFu) {
      Fail(where, Common::FormatMessage(Msg::kAccessEntryNeedsKind, {u"kind"}));
    }
    const unsigned kind = static_cast<unsigned>(kindMember->get<std::uint64_t>());
    // The key is normalised before the duplicate check, so "ab" and "AB" under the guest OS kind
    // collide.
    std::u16string key = StoredKey(kind, WideText(entry, "key", where));
    Credentials credentials{WideText(entry, "user", where), WideText(entry, "password", where)};
    if (resources.count({kind, key}) != 0) {
      Fail(where, Common::FormatMessage(Msg::kAccessEntryDuplicateResource, {Decimal(kind), key}));
    }
    resources.emplace(std::make_pair(kind, std::move(key)), std::move(credentials));
  }

  void ReadToken(const Json& entry, const std::string& where, Contents& contents) const {
    CheckObject(entry, where, {"sha256", "user", "password"});
    TokenEntry token;
    auto digest = entry.find("sha256");
    if (digest == entry.end() || !digest->is_string() ||
        !ParseDigest(digest->get_ref<const std::string&>(), token.digest)) {
      Fail(where, Common::FormatMessage(Msg::kAccessEntryNeedsDigest, {u"sha256"}));
    }
    token.credentials = {WideText(entry, "user", where), WideText(entry, "password", where)};
    // Duplicates are caught across all tokens of the file, whatever their credentials.
    if (!digests_.insert(token.digest).second) {
      Fail(where, Common::Message(Msg::kAccessEntryDuplicateToken));
    }
    contents.tokens.push_back(std::move(token));
  }

  const void* owner_;
  std::u16string file_;
  mutable std::set<Digest> digests_;  // those read so far
};

// Depth is checked on the raw bytes first, so the parser never builds a tree deeper than
// kMaxJsonDepth. Failures of FileReader are thrown, not returned, and reach Guarded in LoadFile.
Common::Error ParseAccessFile(const void* owner, const std::string& path, const std::string& bytes,
                              Contents& contents) {
  const std::u16string file = Wide(path);
  const std::size_t deep = TooDeepAt(bytes);
  if (deep != std::string::npos) {
    const auto [line, column] = LineAndColumn(bytes, deep);
    return Common::Error(kAccessFileMalformedCode,
                         Common::FormatMessage(Msg::kAccessFileTooDeep,
                                               {file, Decimal(line), Decimal(column), Decimal(deep + 1)}),
                         VMFS_HERE);
  }
  Json root;
  try {
    root = Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::parse_error& error) {
    // The parser's own text quotes what it read last, which may be a
    // password: only the position is reported.
    const std::size_t offset = error.byte > 0 ? error.byte - 1 : 0;
    const auto [line, column] = LineAndColumn(bytes, offset);
    return Common::Error(kAccessFileMalformedCode,
                         Common::FormatMessage(Msg::kAccessFileNotJson,
                                               {file, Decimal(line), Decimal(column), Decimal(offset + 1)}),
                         VMFS_HERE);
  } catch (const Json::exception&) {
    // A number too large to hold; the parser's text quotes it.
    return Common::Error(kAccessFileMalformedCode,
                         Common::FormatMessage(Msg::kAccessFileBadNumber, {file}), VMFS_HERE);
  }
  contents = FileReader(owner, path).Read(root);
  return Common::Error();
}

}  // namespace

// The mutex guards contents; readers share it, LoadFile and the Add methods hold it alone.
struct AccessManagement::State {
  mutable std::shared_mutex mutex;
  Contents contents;
};

AccessManagement::AccessManagement() : state_(std::make_unique<State>()) {}

AccessManagement::~AccessManagement() = default;

// Reading and parsing happen without the lock; on any failure the contents loaded before stay in
// use.
Common::Error AccessManagement::LoadFile(const std::string& path) {
  return Guarded([&] {
    std::string bytes;
    if (Common::Error error = ReadAccessFile(path, bytes)) return error;
    Contents contents;
    if (Common::Error error = ParseAccessFile(this, path, bytes, contents)) return error;
    // Counted before the swap, after which contents holds the old data, which is then released
    // outside the lock.
    const std::size_t profiles = contents.profiles.size();
    const std::size_t tokens = contents.tokens.size();
    {
      std::unique_lock<std::shared_mutex> lock(state_->mutex);
      std::swap(state_->contents, contents);
    }
    TraceText(kLevelDiagnostic, Common::FormatMessage(Msg::kAccessTraceLoaded,
                                                      {Decimal(profiles), Decimal(tokens), Wide(path)}));
    return Common::Error();
  });
}

// An existing profile keeps its resources and gets the new user name. This method returns nothing,
// so an exception from allocation reaches the caller.
void AccessManagement::AddProfile(const Common::Guid& id, const std::u16string& userName) {
  std::unique_lock<std::shared_mutex> lock(state_->mutex);
  auto it = state_->contents.profiles.find(id);
  StoredProfile::Resources resources;
  if (it != state_->contents.profiles.end()) resources = it->second->GetResources();
  // Made before the map is touched, so a failure leaves no empty slot.
  auto profile = std::make_shared<StoredProfile>(this, id, userName, std::move(resources));
  if (it != state_->contents.profiles.end()) {
    it->second = std::move(profile);
  } else {
    state_->contents.profiles.emplace(id, std::move(profile));
  }
}

// A resource with the same kind and normalised key replaces the credentials stored before; an
// unknown profile id is an error.
Common::Error AccessManagement::AddResource(const Common::Guid& id, unsigned kind,
                                            const std::u16string& key,
                                            const std::u16string& userName,
                                            const std::u16string& password) {
  return Guarded([&] {
    std::unique_lock<std::shared_mutex> lock(state_->mutex);
    auto it = state_->contents.profiles.find(id);
    if (it == state_->contents.profiles.end()) return UnknownProfile(id);
    // Profiles handed out stay as they were: the change goes into a copy.
    StoredProfile::Resources resources = it->second->GetResources();
    resources[{kind, StoredKey(kind, key)}] = Credentials{userName, password};
    it->second = std::make_shared<StoredProfile>(this, id, it->second->GetUserName(),
                                                 std::move(resources));
    return Common::Error();
  });
}

// Hashing happens before the lock is taken. An empty token or one holding a zero unit is refused;
// a token already known gets new credentials instead of a second entry.
Common::Error AccessManagement::AddToken(const std::u16string& token, const std::u16string& userName,
                                         const std::u16string& password) {
  return Guarded([&] {
    TokenEntry entry;
    if (!IsUsableToken(token) || !Sha256(token, entry.digest)) {
      return Common::Error(kAccessInvalidTokenCode, Common::Message(Msg::kAccessInvalidToken),
                           VMFS_HERE);
    }
    entry.credentials = Credentials{userName, password};
    std::unique_lock<std::shared_mutex> lock(state_->mutex);
    for (TokenEntry& other : state_->contents.tokens) {
      if (other.digest == entry.digest) {
        other.credentials = std::move(entry.credentials);
        return Common::Error();
      }
    }
    state_->contents.tokens.push_back(std::move(entry));
    return Common::Error();
  });
}

// Gives the 64-digit text a file entry needs under "sha256", or an empty string for a token that
// could never be resolved.
std::string AccessManagement::TokenDigest(const std::u16string& token) {
  Digest digest;
  if (!IsUsableToken(token) || !Sha256(token, digest)) return std::string();
  return Hex(digest);
}

std::string AccessManagement::TokenDigest(const std::string& utf8Token) {
  // A zero byte is refused here just as a zero unit is by the other overload.
  if (utf8Token.find('\0') != std::string::npos) return std::string();
  std::u16string token;
  Common::Utf8ToUtf16(token, utf8Token.data(), utf8Token.size());
  return TokenDigest(token);
}

// Returns this pointer converted to the named interface, so the address may differ per interface;
// null or an unknown name gives nullptr.
void* AccessManagement::Cast(const char* typeName) {
  if (typeName == nullptr) return nullptr;
  if (std::strcmp(typeName, Common::InterfaceKey<::AccessManagement::CredentialsResolverManager>()) == 0) {
    return static_cast<::AccessManagement::CredentialsResolverManager*>(this);
  }
  if (std::strcmp(typeName, Common::InterfaceKey<::AccessManagement::ProfileVault>()) == 0) {
    return static_cast<::AccessManagement::ProfileVault*>(this);
  }
  if (std::strcmp(typeName, Common::InterfaceKey<::AccessManagement::ProfileView>()) == 0) {
    return static_cast<::AccessManagement::ProfileView*>(this);
  }
  return nullptr;
}

// credentials is written only on success; the trace names the user, never the password, and is
// made after the lock is released.
Common::Error AccessManagement::Resolve(const ::AccessManagement::AccessToken& token,
                                        Credentials& credentials) {
  return Guarded([&] {
    auto unknown = [] {
      return Common::Error(kAccessUnknownTokenCode, Common::Message(Msg::kAccessUnknownToken),
                           VMFS_HERE);
    };
    Digest digest;
    if (!IsUsableToken(token.value) || !Sha256(token.value, digest)) return unknown();
    Credentials found;
    {
      std::shared_lock<std::shared_mutex> lock(state_->mutex);
      // Every digest is compared, each in constant time: how long this
      // takes tells nothing about which stored digest came closest.
      const TokenEntry* match = nullptr;
      for (const TokenEntry& entry : state_->contents.tokens) {
        if (CRYPTO_memcmp(entry.digest.data(), digest.data(), digest.size()) == 0) match = &entry;
      }
      if (match == nullptr) return unknown();
      found = match->credentials;
    }
    TraceText(kLevelDetail, Common::FormatMessage(Msg::kAccessTraceTokenResolved, {found.userName}));
    credentials = std::move(found);
    return Common::Error();
  });
}

// The caller shares the stored profile; later changes put a new one in the map and leave this one
// as it was.
Common::Error AccessManagement::OpenProfile(const Common::Guid& id,
                                            std::shared_ptr<const ::AccessManagement::Profile>& profile) {
  return Guarded([&] {
    std::shared_lock<std::shared_mutex> lock(state_->mutex);
    auto it = state_->contents.profiles.find(id);
    if (it == state_->contents.profiles.end()) return UnknownProfile(id);
    profile = it->second;
    return Common::Error();
  });
}

// A profile made by this object is searched without the lock, since it never changes. Any other is
// looked up by id under the shared lock and kept alive by held after the lock is gone. found is
// always set on success; credentials only when a match exists.
Common::Error AccessManagement::FindResource(const ::AccessManagement::Profile& profile, unsigned kind,
                                             const std::u16string& key, Credentials& credentials,
                                             bool& found) {
  return Guarded([&] {
    std::shared_ptr<const StoredProfile> held;
    const auto* stored = dynamic_cast<const StoredProfile*>(&profile);
    if (stored == nullptr || stored->Owner() != this) {
      const Common::Guid id = profile.GetId();
      std::shared_lock<std::shared_mutex> lock(state_->mutex);
      auto it = state_->contents.profiles.find(id);
      if (it == state_->contents.profiles.end()) return UnknownProfile(id);
      held = it->second;
      stored = held.get();
    }
    const Credentials* match = stored->Find(kind, key);
    TraceText(kLevelDetail,
              Common::FormatMessage(Msg::kAccessTraceResource,
                                    {GuidText(stored->GetId()), stored->GetUserName(), Decimal(kind), key,
                                     Common::Message(match != nullptr ? Msg::kAccessTraceFound
                                                                      : Msg::kAccessTraceNotFound)}));
    found = match != nullptr;
    if (match != nullptr) credentials = *match;
    return Common::Error();
  });
}

}  // namespace Host
