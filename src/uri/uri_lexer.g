// The URI lexer: reads one whole URI, as UTF-8 bytes, and fills the
// components of `parts` with where each lies in the text, its escapes
// checked; ParseUri decodes them.
//
// ParseUri always hands over a text that begins with a scheme (it puts
// "file:" in front of plain paths), so the grammar reads
//
//   uri        = scheme ":" hier-part [ "?" query ] [ "#" fragment ]
//   hier-part  = "//" authority path-after-authority / path
//   authority  = [ user-info "@" ] host [ ":" port ]
//   host       = "[" IPv6 address "]" / IPv4 address / registered name
//
// much as RFC 3986 has it, with these liberties for the paths of Windows
// and of the host's virtual file systems:
//   - "\" counts as "/" wherever a slash delimits, so "\\server\share" and
//     "C:\dir\file" read as they are meant;
//   - four slashes after the scheme read as two, so "file:////server/share"
//     names the same share as "\\server\share" (an empty authority before
//     a path of two leading slashes could not be composed again);
//   - digits and dots that make no IPv4 address ("1.2.3.256") are a
//     registered name;
//   - characters that delimit nothing but are not strictly allowed (space,
//     "\"<>^`{|}", the bytes of non-ASCII characters, and "[" "]" outside
//     the host) are taken as they stand;
//   - a fragment may hold further "#".
// Control characters, and a "%" that does not begin an escape, are refused.
//
// Everything is one lexer rule, URI, with protected rules for its parts;
// ReadUri() calls it directly and never asks for tokens. Each component
// rule records where its text lies in the input (Since); escapes are only
// checked here and decoded afterwards (DecodeAscii, or UnescapeInPlace and
// the UTF-8 check), so the lexer copies no text at all.
//
// Speed, which matters because every item key passes through here:
//   - one character of lookahead (k = 1) everywhere. The three places that
//     need to see further (two slashes, user information, a dotted quad)
//     ask small scanning predicates instead of syntactic predicates, which
//     would throw and catch an exception on every failed guess;
//   - the loops of the component rules match the first character of a run
//     through the grammar, and SkipRun() then takes the rest of the run at
//     once, sixteen bytes at a time where it can (uri_char_classes.h lists
//     the same sets as the loops). Matching character by character through
//     the generated switch and its rule calls cost most of the lexer's time;
//   - the scanner primitives (LA, consume, match) are final overrides that
//     read the text in place (TextInputBuffer), and keep no line, column or
//     token text.
// Together these took the lexer from about 11,000 instructions for a
// typical VFS path of 120 bytes to about 1,200 (bench/uri).

header "pre_include_hpp" {
#include <antlr/MismatchedCharException.hpp>
#include <antlr/NoViableAltForCharException.hpp>

#include <cstddef>
#include <string_view>

#include "uri/uri_char_classes.h"
#include "uri/uri_grammar_checks.h"
#include "uri/uri_parts.h"
#include "uri/uri_text_input.h"
}

options {
  language = "Cpp";
  namespace = "Common::UriGrammar";
  namespaceStd = "std";
  namespaceAntlr = "antlr";
  genHashLines = false;
}

class UriLexer extends Lexer;

options {
  k = 1;
  charVocabulary = '\u0000'..'\u00FF';  // bytes of UTF-8
  testLiterals = false;                 // there are no keywords
  caseSensitive = true;                 // the scheme is kept as written
}

{
 public:
  /// The components read by ReadUri(): views into the input, escapes not
  /// yet decoded.
  UriParts parts;

  /// Reads all of `input`, which the lexer was constructed with, as one
  /// URI. Recognition failures throw antlr::RecognitionException; a value
  /// out of range (an octet, a port, an IPv6 group) throws its subclass
  /// antlr::SemanticException. The lexer may read one input after another.
  void ReadUri(TextInputBuffer& input) {
    input_ = &input;
    parts = UriParts();
    mURI(false);
  }

  // The scanner's primitives, reading the text in place. Final, so that the
  // generated rules call them directly instead of through the base class's
  // virtual chain (scanner, then input buffer) for every character.
  // Lines, columns and token text are not kept: the rules take their text
  // from the input (Since), and lines mean nothing within one URI.
  using antlr::CharScanner::match;

  int LA(unsigned int i) final { return input_->LA(i); }

  void consume() final { input_->consume(); }

  void match(int c) final {
    const int la = LA(1);
    if (la != c) {
      throw antlr::MismatchedCharException(la, c, false, this);
    }
    consume();
  }

  void matchNot(int c) final {
    const int la = LA(1);
    if (la == c) {
      throw antlr::MismatchedCharException(la, c, true, this);
    }
    consume();
  }

  void matchRange(int low, int high) final {
    const int la = LA(1);
    if (la < low || la > high) {
      throw antlr::MismatchedCharException(la, low, high, false, this);
    }
    consume();
  }

 private:
  TextInputBuffer* input_ = nullptr;

  static bool IsSlash(int c) { return c == '/' || c == '\\'; }
  static bool IsDigit(int c) { return c >= '0' && c <= '9'; }

  std::size_t Position() const { return input_->Position(); }
  std::string_view Since(std::size_t begin) const { return input_->Since(begin); }

  // Takes the rest of a run of characters of `kSet` (CharClass), escapes
  // included, as the loop of the rule would, one character at a time. A
  // "%" that begins no escape is refused here as ESCAPED would refuse it.
  template <std::uint16_t kSet>
  void SkipRun() {
    const std::string_view text = input_->Text();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t end = text.size();
    std::size_t i = Position();
    while ((i = CharClass::PlainRunEnd<kSet>(p, i, end)) < end) {
      if (CharClass::kTable[p[i]] != CharClass::kEscape) {
        break;  // the run ends here
      }
      if (end - i < 3 || CharClass::HexValue(p[i + 1]) < 0 || CharClass::HexValue(p[i + 2]) < 0) {
        input_->SkipTo(i + 1);
        throw antlr::NoViableAltForCharException(LA(1), getFilename(), getLine(), getColumn());
      }
      i += 3;
    }
    input_->SkipTo(i);
  }

  // Characters that end a host.
  static bool EndsHost(int c) {
    return c == EOF_CHAR || c == ':' || IsSlash(c) || c == '?' || c == '#';
  }

  // Two slashes after the scheme start an authority.
  bool AuthorityFollows() { return IsSlash(LA(1)) && IsSlash(LA(2)); }

  // User information is whatever comes before an "@" that precedes the path.
  bool UserInfoFollows() {
    for (unsigned int i = 1;; ++i) {
      const int c = LA(i);
      if (c == '@') {
        return true;
      }
      if (c == EOF_CHAR || IsSlash(c) || c == '?' || c == '#') {
        return false;
      }
    }
  }

  // Four dot-separated octets (one to three digits, at most 255) that make
  // up the whole host. Anything else, "1.2.3.256" included, is a registered
  // name: the composer writes such hosts, so they must read back.
  bool Ipv4Follows() {
    unsigned int i = 1;
    for (int group = 0; group < 4; ++group) {
      if (group > 0) {
        if (LA(i) != '.') {
          return false;
        }
        ++i;
      }
      int value = 0;
      unsigned int digits = 0;
      for (; IsDigit(LA(i)); ++i) {
        if (++digits > 3) {
          return false;
        }
        value = value * 10 + (LA(i) - '0');
      }
      if (digits == 0 || value > 255) {
        return false;
      }
    }
    return EndsHost(LA(i));
  }

  // Four slashes (of either kind) read as two: "file:////server/share" is
  // "\\server\share" written as a URI, so an empty authority followed by a
  // path starting with two slashes gives way to the authority after them.
  // Without this the path could not be composed again.
  void SkipEmptyAuthorities() {
    while (AuthorityFollows()) {
      consume();
      consume();
    }
  }

  // Without a host a path may not begin with two slashes: that would read
  // back as an authority, and the composer refuses it. Only escapes
  // ("file:%2f%2fx", "file:///%2fx") can spell one here.
  bool IsComposablePath() const {
    return !parts.host.empty() || !StartsWithTwoSlashes(parts.path);
  }

  // Whether the first two bytes that `escaped` stands for are slashes.
  static bool StartsWithTwoSlashes(std::string_view escaped) {
    std::size_t i = 0;
    for (int n = 0; n < 2; ++n) {
      if (i >= escaped.size()) {
        return false;
      }
      int byte = static_cast<unsigned char>(escaped[i]);
      if (byte == '%') {  // checked by the lexer: two hexadecimal digits follow
        byte = CharClass::HexValue(static_cast<unsigned char>(escaped[i + 1])) * 16 +
               CharClass::HexValue(static_cast<unsigned char>(escaped[i + 2]));
        i += 3;
      } else {
        ++i;
      }
      if (!IsSlash(byte)) {
        return false;
      }
    }
    return true;
  }

  // The URI must take the whole input.
  void ExpectEndOfInput() {
    if (LA(1) != EOF_CHAR) {
      throw antlr::NoViableAltForCharException(LA(1), getFilename(), getLine(), getColumn());
    }
  }
}

// ---------------------------------------------------------------------------
// The URI and its parts

/** uri = scheme ":" hier-part [ "?" query ] [ "#" fragment ] */
public URI
  : SCHEME ':' HIER_PART
    ( '?' QUERY )?
    ( '#' FRAGMENT )?
    { ExpectEndOfInput(); }
  ;

/** scheme = letter *( letter / digit / "+" / "-" / "." ), kept as written:
 *  "zvfs", "file", "smb". */
protected SCHEME
  { const std::size_t begin = Position(); }
  : ALPHA ( ( ALPHA | DIGIT | '+' | '-' | '.' ) { SkipRun<CharClass::kScheme>(); } )*
    { parts.scheme = Since(begin); }
  ;

/** An authority with the path after it, or a path alone. Two slashes (of
 *  either kind) always begin an authority, and further pairs right after
 *  them are skipped, so a path without a host never starts with two
 *  slashes; UnparseUri refuses to write such a path. */
protected HIER_PART
  : ( { AuthorityFollows() }? SLASH SLASH { SkipEmptyAuthorities(); } AUTHORITY PATH_AFTER_AUTHORITY
    | PATH
    )
    { IsComposablePath() }?
  ;

/** authority = [ user-info "@" ] host [ ":" port ]
 *  User information or a port without a host could not be written back
 *  (UnparseUri writes an authority only for a host), so they are refused. */
protected AUTHORITY
  : ( { UserInfoFollows() }? USER_INFO '@' )?
    HOST
    ( ':' PORT )?
    { !parts.host.empty() || (parts.userInfo.empty() && parts.port == -1) }?
  ;

/** user-info: everything up to the "@", colons included ("user:secret"). */
protected USER_INFO
  { const std::size_t begin = Position(); }
  : ( ( PLAIN_CHAR | UTF8_BYTE | ':' | ESCAPED ) { SkipRun<CharClass::kUserInfo>(); } )*
    { parts.userInfo = Since(begin); }
  ;

/** host = IP literal / IPv4 address / registered name (possibly empty). */
protected HOST
  : IP_LITERAL
  | { Ipv4Follows() }? IPV4_ADDRESS
  | REG_NAME
  ;

/** An IPv6 address in brackets, kept with them: "[fe80::1]". */
protected IP_LITERAL
  { const std::size_t begin = Position(); }
  : '[' ( HEX_DIGIT | ':' | '.' )+ ']'
    { parts.host = Since(begin); }
    { IsIpv6Literal(parts.host) }?
  ;

/** Four decimal octets: "192.168.10.1". */
protected IPV4_ADDRESS
  { const std::size_t begin = Position(); }
  : DEC_OCTET '.' DEC_OCTET '.' DEC_OCTET '.' DEC_OCTET
    { parts.host = Since(begin); }
  ;

/** One to three digits, at most 255. */
protected DEC_OCTET
  { const std::size_t begin = Position(); }
  : ( DIGIT )+
    { IsDecOctet(Since(begin)) }?
  ;

/** A registered name: "esx01.example.com", a GUID, an escaped inner URI,
 *  or digits and dots that make no IPv4 address ("1.2.3.256"). */
protected REG_NAME
  { const std::size_t begin = Position(); }
  : ( ( PLAIN_CHAR | UTF8_BYTE | ESCAPED ) { SkipRun<CharClass::kRegName>(); } )*
    { parts.host = Since(begin); }
  ;

/** port = *digit; no digits means no port. */
protected PORT
  { const std::size_t begin = Position(); }
  : ( DIGIT )*
    { ParsePort(Since(begin), parts.port) }?
  ;

/** After an authority the path is empty or begins with a slash. */
protected PATH_AFTER_AUTHORITY
  { const std::size_t begin = Position(); }
  : ( SLASH PATH_CHARS )?
    { parts.path = Since(begin); }
  ;

/** A path without an authority: "/vmfile", "C:\dir\a b", "relative" or
 *  nothing at all. */
protected PATH
  { const std::size_t begin = Position(); }
  : PATH_CHARS
    { parts.path = Since(begin); }
  ;

/** The characters of a path: everything up to the query or the fragment. */
protected PATH_CHARS
  : ( ( PLAIN_CHAR | UTF8_BYTE | ':' | '@' | SLASH | '[' | ']' | ESCAPED )
      { SkipRun<CharClass::kPathChars>(); }
    )*
  ;

/** The query: everything up to the fragment, "?" included. */
protected QUERY
  { const std::size_t begin = Position(); }
  : ( ( PLAIN_CHAR | UTF8_BYTE | ':' | '@' | SLASH | '[' | ']' | '?' | ESCAPED )
      { SkipRun<CharClass::kQuery>(); }
    )*
    { parts.query = Since(begin); }
  ;

/** The fragment: everything up to the end. */
protected FRAGMENT
  { const std::size_t begin = Position(); }
  : ( ( PLAIN_CHAR | UTF8_BYTE | ':' | '@' | SLASH | '[' | ']' | '?' | '#' | ESCAPED )
      { SkipRun<CharClass::kFragment>(); }
    )*
    { parts.fragment = Since(begin); }
  ;

// ---------------------------------------------------------------------------
// Escapes and characters

/** "%" and two hexadecimal digits; the byte they stand for is put in place
 *  once the whole URI has been read. */
protected ESCAPED
  : '%' HEX_DIGIT HEX_DIGIT
  ;

protected HEX_DIGIT : '0'..'9' | 'A'..'F' | 'a'..'f' ;

protected ALPHA : 'a'..'z' | 'A'..'Z' ;

protected DIGIT : '0'..'9' ;

protected SLASH : '/' | '\\' ;

/** Characters that delimit nothing in any component: RFC 3986's
 *  unreserved characters and sub-delimiters, and the printable ASCII that it
 *  would have escaped. With the nine delimiters ("#", "%", "/", "\", ":",
 *  "?", "@", "[", "]"), which each component admits as it sees fit, they
 *  make up all of printable ASCII. */
protected PLAIN_CHAR
  : 'a'..'z' | 'A'..'Z' | '0'..'9' | '-' | '.' | '_' | '~'
  | '!' | '$' | '&' | '\'' | '(' | ')' | '*' | '+' | ',' | ';' | '='
  | ' ' | '"' | '<' | '>' | '^' | '`' | '{' | '|' | '}'
  ;

/** A byte of a non-ASCII character, taken as it stands. */
protected UTF8_BYTE : '\u0080'..'\u00FF' ;
