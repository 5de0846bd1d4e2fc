#pragma once
// URIs that name virtual-file-system paths and item identifiers.
//
// A URI is held as seven components without percent escapes; escapes are
// written when the URI is composed into text (UnparseUri) and decoded when
// text is parsed (ParseUri). Nested URIs travel as the full text of the
// inner URI placed in the host or the query of the outer one, for example
//   zvfs:/vmfile?file://<machine>/<datastore>/<dir>/<file>

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/mutex.h"

namespace Common {

/// The seven components, without escapes. A default value has every string
/// empty and no port.
struct UriComponents {
  std::u16string scheme;
  std::u16string userInfo;
  std::u16string host;
  std::int32_t port = -1;  ///< -1: no port
  std::u16string path;
  std::u16string query;
  std::u16string fragment;

  bool operator==(const UriComponents& other) const {
    return scheme == other.scheme && userInfo == other.userInfo && host == other.host &&
           port == other.port && path == other.path && query == other.query &&
           fragment == other.fragment;
  }
  bool operator!=(const UriComponents& other) const { return !(*this == other); }
};

/// Composes URI text. An empty scheme gives empty text. With a host:
/// "scheme://[userInfo@]host[:port]" and the path (a "/" put in front when
/// it starts with no slash); without one, the path alone, which then must
/// not start with two slashes ("/" or "\"): that throws Common::Error
/// 0x00260004, as does a host with a port below -1. "?query" and
/// "#fragment" follow when not empty. Every component but the scheme is
/// percent-encoded.
std::u16string UnparseUri(const std::u16string& scheme, const std::u16string& userInfo,
                          const std::u16string& host, std::int32_t port, const std::u16string& path,
                          const std::u16string& query, const std::u16string& fragment);
inline std::u16string UnparseUri(const UriComponents& c) {
  return UnparseUri(c.scheme, c.userInfo, c.host, c.port, c.path, c.query, c.fragment);
}

/// Parses URI text into components. Plain paths are accepted too: "/a b",
/// "C:\dir", "relative", "\\server\share" become "file:" URIs; four
/// slashes read as two ("file:////server/share" and "////server/share" have
/// the host "server"). Every value returned composes again. Throws
/// Common::Error 0x00260001 (empty text), 0x00260002 (not a URI) or
/// 0x00260003 (escapes that do not decode to UTF-8), each with the text in
/// the parameter "string".
UriComponents ParseUri(std::u16string_view text);

/// A URI value. Every operation locks the value's own recursive mutex, so a
/// value may be shared between threads.
class Uri {
 public:
  Uri() = default;
  /// ParseUri(text); throws as ParseUri does.
  explicit Uri(std::u16string_view text);
  explicit Uri(UriComponents components);

  Uri(const Uri& other);
  Uri& operator=(const Uri& other);

  std::u16string Scheme() const;
  std::u16string UserInfo() const;
  std::u16string Host() const;
  std::int32_t Port() const;
  std::u16string Path() const;
  std::u16string Query() const;
  std::u16string Fragment() const;

  void SetScheme(std::u16string value);
  void SetUserInfo(std::u16string value);
  void SetHost(std::u16string value);
  void SetPort(std::int32_t value);
  void SetPath(std::u16string value);
  void SetQuery(std::u16string value);
  void SetFragment(std::u16string value);

  /// All components at once, consistent with each other.
  UriComponents Components() const;
  void SetComponents(UriComponents components);

  /// The text form: UnparseUri of the components.
  std::u16string ToString() const;

 private:
  mutable Mutex mutex_;
  std::u16string scheme_;
  std::u16string userInfo_;
  std::u16string host_;
  std::int32_t port_ = -1;
  std::u16string path_;
  std::u16string query_;
  std::u16string fragment_;
};

}  // namespace Common
