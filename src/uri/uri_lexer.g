// The URI lexer: reads one whole URI, as UTF-8 bytes, and fills the
// components of `parts` with every percent-escape decoded.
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
// rule takes its text with $getText, and ESCAPED replaces an escape by the
// byte it stands for, so the text already is the decoded component.
//
// Speed, which matters because every item key passes through here:
//   - one character of lookahead (k = 1) everywhere. The three places that
//     need to see further (two slashes, user information, a dotted quad)
//     ask small scanning predicates instead of syntactic predicates, which
//     would throw and catch an exception on every failed guess;
//   - character classes are written as positive sets of at most 127
//     characters (PLAIN_CHAR, UTF8_BYTE, the delimiters), which ANTLR turns
//     into switch statements; a complement such as ~('?'|'#'|...) becomes a
//     bit-set lookup through a std::vector<bool> for every character;
//   - the scanner primitives (LA, consume, match) are final overrides that
//     read the text in place (TextInputBuffer), and keep no line or column.
// Together these took the lexer from about 2.7 to 0.7 microseconds for a
// typical VFS path of 100 bytes (bench/uri).

header "pre_include_hpp" {
#include <antlr/MismatchedCharException.hpp>
#include <antlr/NoViableAltForCharException.hpp>

#include <string>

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
  /// The components read by ReadUri().
  UriParts parts;

  /// Reads all of `input`, which the lexer was constructed with, as one
  /// URI. Recognition failures throw antlr::RecognitionException; a value
  /// out of range (an octet, a port, an IPv6 group) throws its subclass
  /// antlr::SemanticException.
  void ReadUri(TextInputBuffer& input) {
    input_ = &input;
    text.reserve(input.entries());
    mURI(false);
  }

  // The scanner's primitives, reading the text in place. Final, so that the
  // generated rules call them directly instead of through the base class's
  // virtual chain (scanner, then input buffer) for every character.
  // Lines and columns are not kept: they mean nothing within one URI.
  using antlr::CharScanner::match;

  int LA(unsigned int i) final { return input_->LA(i); }

  void consume() final {
    if (inputState->guessing == 0) {
      text += static_cast<char>(input_->LA(1));
    }
    input_->consume();
  }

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
  static std::string ByteText(int high, int low) {
    return std::string(1, static_cast<char>(high * 16 + low));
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
    return !parts.host.empty() || parts.path.size() < 2 || !IsSlash(parts.path[0]) ||
           !IsSlash(parts.path[1]);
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
  : ALPHA ( ALPHA | DIGIT | '+' | '-' | '.' )*
    { parts.scheme = $getText; }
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
  : ( PLAIN_CHAR | UTF8_BYTE | ':' | ESCAPED )*
    { parts.userInfo = $getText; }
  ;

/** host = IP literal / IPv4 address / registered name (possibly empty). */
protected HOST
  : IP_LITERAL
  | { Ipv4Follows() }? IPV4_ADDRESS
  | REG_NAME
  ;

/** An IPv6 address in brackets, kept with them: "[fe80::1]". */
protected IP_LITERAL
  : '[' ( HEX_DIGIT | ':' | '.' )+ ']'
    { parts.host = $getText; }
    { IsIpv6Literal(parts.host) }?
  ;

/** Four decimal octets: "192.168.10.1". */
protected IPV4_ADDRESS
  : DEC_OCTET '.' DEC_OCTET '.' DEC_OCTET '.' DEC_OCTET
    { parts.host = $getText; }
  ;

/** One to three digits, at most 255. */
protected DEC_OCTET
  : ( DIGIT )+
    { IsDecOctet($getText) }?
  ;

/** A registered name: "esx01.example.com", a GUID, an escaped inner URI,
 *  or digits and dots that make no IPv4 address ("1.2.3.256"). */
protected REG_NAME
  : ( PLAIN_CHAR | UTF8_BYTE | ESCAPED )*
    { parts.host = $getText; }
  ;

/** port = *digit; no digits means no port. */
protected PORT
  : ( DIGIT )*
    { ParsePort($getText, parts.port) }?
  ;

/** After an authority the path is empty or begins with a slash. */
protected PATH_AFTER_AUTHORITY
  : ( SLASH PATH_CHARS )?
    { parts.path = $getText; }
  ;

/** A path without an authority: "/vmfile", "C:\dir\a b", "relative" or
 *  nothing at all. */
protected PATH
  : PATH_CHARS
    { parts.path = $getText; }
  ;

/** The characters of a path: everything up to the query or the fragment. */
protected PATH_CHARS
  : ( PLAIN_CHAR | UTF8_BYTE | ':' | '@' | SLASH | '[' | ']' | ESCAPED )*
  ;

/** The query: everything up to the fragment, "?" included. */
protected QUERY
  : ( PLAIN_CHAR | UTF8_BYTE | ':' | '@' | SLASH | '[' | ']' | '?' | ESCAPED )*
    { parts.query = $getText; }
  ;

/** The fragment: everything up to the end. */
protected FRAGMENT
  : ( PLAIN_CHAR | UTF8_BYTE | ':' | '@' | SLASH | '[' | ']' | '?' | '#' | ESCAPED )*
    { parts.fragment = $getText; }
  ;

// ---------------------------------------------------------------------------
// Escapes and characters

/** "%" and two hexadecimal digits stand for the byte they spell. */
protected ESCAPED
  { int high = 0; int low = 0; }
  : '%' high=HEX_DIGIT low=HEX_DIGIT
    { $setText(ByteText(high, low)); }
  ;

protected HEX_DIGIT returns [int value = 0]
  : d:'0'..'9' { value = d - '0'; }
  | u:'A'..'F' { value = u - 'A' + 10; }
  | l:'a'..'f' { value = l - 'a' + 10; }
  ;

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
