#pragma once
// The components of a URI as the lexer reads them: views into the text it
// read, escapes not yet decoded (UnescapeInPlace decodes them).

#include <cstdint>
#include <string_view>

namespace Common {
namespace UriGrammar {

struct UriParts {
  std::string_view scheme;
  std::string_view userInfo;
  std::string_view host;
  std::int32_t port = -1;  ///< -1: no port
  std::string_view path;
  std::string_view query;
  std::string_view fragment;
};

}  // namespace UriGrammar
}  // namespace Common
