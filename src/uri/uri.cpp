// URI values: composing text from components and parsing text into them.

#include "uri/uri.h"

#include <string>
#include <utility>

#include "common/error.h"
#include "resources/messages.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"
#include "runtime/strings.h"
#include "uri/uri_grammar.h"
#include "uri/uri_prepare.h"
#include "uri/uri_utils.h"

VMFS_ERROR_SOURCE("core/common/uri/uri", 0x2E8B41D7A6F3C059ull);

namespace Common {
namespace {

using UriUtils::AppendEscaped;
using UriUtils::kKeepAmpersand;
using UriUtils::kKeepColon;
using UriUtils::kKeepEquals;
using UriUtils::kKeepPlus;
using UriUtils::kKeepQuestionMark;
using UriUtils::kKeepSlashes;

constexpr std::uint32_t kUriEmpty = 0x00260001;
constexpr std::uint32_t kUriInvalid = 0x00260002;
constexpr std::uint32_t kIncorrectComponent = 0x00260004;

// User information and host keep "&", "=" and "+".
constexpr unsigned kAuthorityFlags = kKeepAmpersand | kKeepEquals | kKeepPlus;
// Paths keep their separators and drive colons. "?" is encoded so that a
// file name holding one does not turn the rest of it into a query.
constexpr unsigned kPathFlags = kKeepSlashes | kKeepColon;
// Queries and fragments keep "/", "\", "?" and ":".
constexpr unsigned kQueryFlags = kKeepSlashes | kKeepQuestionMark | kKeepColon;

bool IsSlash(char16_t c) { return c == u'/' || c == u'\\'; }

void AppendPort(std::u16string& text, std::int32_t port) {
  for (char c : std::to_string(port)) {
    text += static_cast<char16_t>(c);
  }
}

}  // namespace

std::u16string UnparseUri(const std::u16string& scheme, const std::u16string& userInfo,
                          const std::u16string& host, std::int32_t port, const std::u16string& path,
                          const std::u16string& query, const std::u16string& fragment) {
  std::u16string text;
  if (scheme.empty()) {
    return text;
  }
  text.reserve(scheme.size() + userInfo.size() + host.size() + path.size() + query.size() +
               fragment.size() + 16);
  text += scheme;
  text += u':';
  if (!host.empty()) {
    text += u"//";
    if (!userInfo.empty()) {
      AppendEscaped(text, userInfo, kAuthorityFlags);
      text += u'@';
    }
    AppendEscaped(text, host, kAuthorityFlags);
    if (port < -1) {
      // ":-2" would read back as no URI at all.
      std::u16string portText;
      AppendPort(portText, port);
      throw Error(kIncorrectComponent, Message(Msg::kUriIncorrectComponent), kStringErrorFamily,
                  {ConvertToUtf8(portText)}, VMFS_HERE);
    }
    if (port != -1) {
      text += u':';
      AppendPort(text, port);
    }
    if (!path.empty() && !IsSlash(path[0])) {
      text += u'/';
    }
    AppendEscaped(text, path, kPathFlags);
  } else if (path.size() == 1) {
    AppendEscaped(text, path, IsSlash(path[0]) ? kKeepSlashes : kPathFlags);
  } else if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) {
    // It would read back as an authority.
    throw Error(kIncorrectComponent, Message(Msg::kUriIncorrectComponent), kStringErrorFamily,
                {ConvertToUtf8(path)}, VMFS_AT(274));
  } else {
    AppendEscaped(text, path, kPathFlags);
  }
  if (!query.empty()) {
    text += u'?';
    AppendEscaped(text, query, kQueryFlags);
  }
  if (!fragment.empty()) {
    text += u'#';
    AppendEscaped(text, fragment, kQueryFlags);
  }
  return text;
}

UriComponents ParseUri(std::u16string_view text) {
  if (text.empty()) {
    throw Error(kUriEmpty, Message(Msg::kUriEmpty), kStringErrorFamily, {""}, VMFS_AT(154));
  }
  // The reader lends the buffer the text is prepared in; the parts view it,
  // and their escapes are decoded in it, so nothing is copied on the way
  // but into the components themselves.
  UriGrammar::UriReader reader;
  std::string& prepared = reader.Buffer();
  UriGrammar::PrepareUriText(text, prepared);
  UriGrammar::UriParts parts;
  switch (reader.Read(prepared, parts)) {
    case UriGrammar::ReadResult::kOk:
      break;
    case UriGrammar::ReadResult::kIncorrectSymbol:
      throw Error(kUriInvalid, Message(Msg::kUriIncorrectSymbol), kStringErrorFamily, {prepared},
                  VMFS_HERE);
    case UriGrammar::ReadResult::kInvalid:
      throw Error(kUriInvalid, Message(Msg::kUriInvalid), kStringErrorFamily, {prepared},
                  VMFS_HERE);
  }
  // ASCII components, the usual case, are decoded straight into their
  // strings. Others are decoded where they lie in `prepared` and converted
  // from UTF-8, which checks them.
  const auto convert = [&prepared](std::string_view part, std::u16string& out) {
    if (UriUtils::DecodeAscii(part, out)) {
      return;
    }
    char* at = prepared.data() + (part.data() - prepared.data());
    UriUtils::ToString(std::string_view(at, UriUtils::UnescapeInPlace(at, part.size())), out);
  };
  UriComponents components;
  convert(parts.scheme, components.scheme);
  convert(parts.userInfo, components.userInfo);
  convert(parts.host, components.host);
  components.port = parts.port;
  convert(parts.path, components.path);
  convert(parts.query, components.query);
  convert(parts.fragment, components.fragment);
  return components;
}

Uri::Uri(std::u16string_view text) : Uri(ParseUri(text)) {}

Uri::Uri(UriComponents components) { SetComponents(std::move(components)); }

Uri::Uri(const Uri& other) { SetComponents(other.Components()); }

Uri& Uri::operator=(const Uri& other) {
  // Copy first, then lock ourselves: never two locks at once.
  if (this != &other) {
    SetComponents(other.Components());
  }
  return *this;
}

std::u16string Uri::Scheme() const {
  MutexLock lock(mutex_);
  return scheme_;
}

std::u16string Uri::UserInfo() const {
  MutexLock lock(mutex_);
  return userInfo_;
}

std::u16string Uri::Host() const {
  MutexLock lock(mutex_);
  return host_;
}

std::int32_t Uri::Port() const {
  MutexLock lock(mutex_);
  return port_;
}

std::u16string Uri::Path() const {
  MutexLock lock(mutex_);
  return path_;
}

std::u16string Uri::Query() const {
  MutexLock lock(mutex_);
  return query_;
}

std::u16string Uri::Fragment() const {
  MutexLock lock(mutex_);
  return fragment_;
}

void Uri::SetScheme(std::u16string value) {
  MutexLock lock(mutex_);
  scheme_ = std::move(value);
}

void Uri::SetUserInfo(std::u16string value) {
  MutexLock lock(mutex_);
  userInfo_ = std::move(value);
}

void Uri::SetHost(std::u16string value) {
  MutexLock lock(mutex_);
  host_ = std::move(value);
}

void Uri::SetPort(std::int32_t value) {
  MutexLock lock(mutex_);
  port_ = value;
}

void Uri::SetPath(std::u16string value) {
  MutexLock lock(mutex_);
  path_ = std::move(value);
}

void Uri::SetQuery(std::u16string value) {
  MutexLock lock(mutex_);
  query_ = std::move(value);
}

void Uri::SetFragment(std::u16string value) {
  MutexLock lock(mutex_);
  fragment_ = std::move(value);
}

UriComponents Uri::Components() const {
  MutexLock lock(mutex_);
  UriComponents c;
  c.scheme = scheme_;
  c.userInfo = userInfo_;
  c.host = host_;
  c.port = port_;
  c.path = path_;
  c.query = query_;
  c.fragment = fragment_;
  return c;
}

void Uri::SetComponents(UriComponents components) {
  MutexLock lock(mutex_);
  scheme_ = std::move(components.scheme);
  userInfo_ = std::move(components.userInfo);
  host_ = std::move(components.host);
  port_ = components.port;
  path_ = std::move(components.path);
  query_ = std::move(components.query);
  fragment_ = std::move(components.fragment);
}

std::u16string Uri::ToString() const {
  MutexLock lock(mutex_);
  return UnparseUri(scheme_, userInfo_, host_, port_, path_, query_, fragment_);
}

}  // namespace Common
