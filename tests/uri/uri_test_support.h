#pragma once
// Shared by the URI tests: readable failure output for components and a
// builder for them.

#include <ostream>
#include <string>
#include <utility>

#include "runtime/strings.h"
#include "uri/uri.h"

namespace Common {
// Found by GoogleTest through argument-dependent lookup.
inline void PrintTo(const UriComponents& c, std::ostream* os) {
  *os << "{scheme '" << ConvertToUtf8(c.scheme) << "', userInfo '" << ConvertToUtf8(c.userInfo)
      << "', host '" << ConvertToUtf8(c.host) << "', port " << c.port << ", path '"
      << ConvertToUtf8(c.path) << "', query '" << ConvertToUtf8(c.query) << "', fragment '"
      << ConvertToUtf8(c.fragment) << "'}";
}
}  // namespace Common

namespace UriTesting {

inline Common::UriComponents Make(std::u16string scheme, std::u16string userInfo, std::u16string host,
                                  int port, std::u16string path, std::u16string query = u"",
                                  std::u16string fragment = u"") {
  Common::UriComponents c;
  c.scheme = std::move(scheme);
  c.userInfo = std::move(userInfo);
  c.host = std::move(host);
  c.port = port;
  c.path = std::move(path);
  c.query = std::move(query);
  c.fragment = std::move(fragment);
  return c;
}

}  // namespace UriTesting
