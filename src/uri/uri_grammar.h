#pragma once
// Runs the generated URI lexer over a prepared text.

#include <string_view>

#include "uri/uri_parts.h"

namespace Common {
namespace UriGrammar {

enum class ReadResult {
  kOk,
  kIncorrectSymbol,  ///< a character the grammar does not allow where it stands
  kInvalid,          ///< well-formed, but a value is out of range
};

/// Reads `utf8` as one whole URI. `parts` is filled only on success. ANTLR's
/// exceptions never leave this function.
ReadResult ReadUriText(std::string_view utf8, UriParts& parts);

}  // namespace UriGrammar
}  // namespace Common
