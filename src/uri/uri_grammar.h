#pragma once
// Runs the generated URI lexer over a prepared text.

#include <string>
#include <string_view>

#include "uri/uri_parts.h"

namespace Common {
namespace UriGrammar {

enum class ReadResult {
  kOk,
  kIncorrectSymbol,  ///< a character the grammar does not allow where it stands
  kInvalid,          ///< well-formed, but a value is out of range
};

struct ReaderWorkspace;

/// Reads URI texts with a lexer and a text buffer taken from a small pool
/// shared by all threads, so that once the pool is warm a parse allocates
/// nothing of its own: building a lexer costs two allocations, and the
/// prepared text one or two more. One reader per parse, on one thread.
class UriReader {
 public:
  UriReader();
  ~UriReader();
  UriReader(const UriReader&) = delete;
  UriReader& operator=(const UriReader&) = delete;

  /// Room for the text to read, empty; its capacity stays for later parses.
  std::string& Buffer();

  /// Reads `utf8` (usually Buffer()) as one whole URI. `parts` views
  /// `utf8`, and is filled only on success. ANTLR's exceptions never leave
  /// this function.
  ReadResult Read(std::string_view utf8, UriParts& parts);

 private:
  ReaderWorkspace* workspace_;
  int slot_;  ///< -1: made for this reader alone
};

/// Reads `utf8` as one whole URI with a reader of its own.
ReadResult ReadUriText(std::string_view utf8, UriParts& parts);

}  // namespace UriGrammar
}  // namespace Common
