// The first step of parsing: turning any accepted input into the text that
// the URI grammar reads. Plain paths become "file:" URIs with whatever they
// hold encoded, so that "?", "#" and "%" in file names stay in the path.

#include "uri/uri_prepare.h"

#include "uri/uri_utils.h"

namespace Common {
namespace UriGrammar {
namespace {

using UriUtils::kKeepAt;
using UriUtils::kKeepColon;
using UriUtils::kKeepPercent;
using UriUtils::kKeepQuestionMark;
using UriUtils::kKeepSlashes;

constexpr unsigned kPathFlags = kKeepSlashes | kKeepColon;
// Network paths handed over as URIs may already hold escapes, a query and
// user information; "#" is taken as part of a file name.
constexpr unsigned kNetworkPathFlags =
    kKeepSlashes | kKeepQuestionMark | kKeepColon | kKeepAt | kKeepPercent;

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool IsSchemeChar(char16_t c) {
  return IsAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }

// "ftp:", "smb:" or "nfs:" in any case.
bool HasNetworkScheme(std::u16string_view text) {
  if (text.size() < 4 || text[3] != u':') {
    return false;
  }
  const char16_t scheme[] = {AsciiLower(text[0]), AsciiLower(text[1]), AsciiLower(text[2])};
  const std::u16string_view name(scheme, 3);
  return name == u"ftp" || name == u"smb" || name == u"nfs";
}

// More than two characters: a letter, then letters, digits, "+", "-" or
// "." up to a ":".
bool HasScheme(std::u16string_view text) {
  if (text.size() <= 2 || !IsAsciiLetter(text[0])) {
    return false;
  }
  std::size_t i = 1;
  while (i < text.size() && IsSchemeChar(text[i])) {
    ++i;
  }
  return i < text.size() && text[i] == u':';
}

}  // namespace

std::string PrepareUriText(std::u16string_view text) {
  std::string out;
  PrepareUriText(text, out);
  return out;
}

void PrepareUriText(std::u16string_view text, std::string& out) {
  using UriUtils::AppendEscapedUtf8;
  using UriUtils::AppendUtf8;
  out.clear();
  if (text[0] == u'/' && (text.size() == 1 || text[1] != u'/')) {
    out += "file:";
    AppendEscapedUtf8(out, text, kKeepSlashes);  // an absolute POSIX path
  } else if (HasNetworkScheme(text)) {
    AppendEscapedUtf8(out, text, kNetworkPathFlags);
  } else if (text.size() >= 2 && text[1] == u':' && IsAsciiLetter(text[0])) {
    out += "file:";
    AppendEscapedUtf8(out, text, kPathFlags);  // a drive path
  } else if (HasScheme(text)) {
    AppendUtf8(out, text);
  } else {
    out += "file:";
    AppendEscapedUtf8(out, text, kPathFlags);  // relative, or "//server/share"
  }
}

}  // namespace UriGrammar
}  // namespace Common
