// Runs the generated URI lexer over a prepared text.

#include "uri/uri_grammar.h"

#include <antlr/ANTLRException.hpp>
#include <antlr/SemanticException.hpp>
#include <utility>

#include "UriLexer.hpp"
#include "uri/uri_text_input.h"

namespace Common {
namespace UriGrammar {
ReadResult ReadUriText(std::string_view utf8, UriParts& parts) {
  TextInputBuffer input(utf8);
  UriLexer lexer(input);
  try {
    lexer.ReadUri(input);
  } catch (const antlr::SemanticException&) {
    return ReadResult::kInvalid;
  } catch (const antlr::ANTLRException&) {
    // Mismatched or unexpected characters, and anything else the runtime
    // raises while recognising.
    return ReadResult::kIncorrectSymbol;
  }
  parts = std::move(lexer.parts);
  return ReadResult::kOk;
}

}  // namespace UriGrammar
}  // namespace Common
