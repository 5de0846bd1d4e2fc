#pragma once
// The components of a URI as the lexer reads them: UTF-8, escapes decoded.

#include <cstdint>
#include <string>

namespace Common {
namespace UriGrammar {

struct UriParts {
  std::string scheme;
  std::string userInfo;
  std::string host;
  std::int32_t port = -1;  ///< -1: no port
  std::string path;
  std::string query;
  std::string fragment;
};

}  // namespace UriGrammar
}  // namespace Common
