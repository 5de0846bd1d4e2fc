#pragma once
// The character classes of the URI grammar as a table, for the lexer's
// actions that take a whole run of characters at once. Each class names a
// rule or a literal of uri_lexer.g; the component sets below must list the
// same alternatives as the loops of the rules they serve.

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Common {
namespace UriGrammar {
namespace CharClass {

enum : std::uint16_t {
  kPlainChar = 0x001,     ///< PLAIN_CHAR
  kUtf8Byte = 0x002,      ///< UTF8_BYTE
  kColon = 0x004,         ///< ':'
  kAt = 0x008,            ///< '@'
  kSlash = 0x010,         ///< SLASH
  kBracket = 0x020,       ///< '[' and ']'
  kQuestionMark = 0x040,  ///< '?'
  kHash = 0x080,          ///< '#'
  kEscape = 0x100,        ///< '%', the start of ESCAPED
  kSchemeChar = 0x200,    ///< ALPHA, DIGIT, '+', '-', '.' (also PLAIN_CHAR)
};

// What the loop of each component rule admits.
constexpr std::uint16_t kScheme = kSchemeChar;
constexpr std::uint16_t kUserInfo = kPlainChar | kUtf8Byte | kColon | kEscape;
constexpr std::uint16_t kRegName = kPlainChar | kUtf8Byte | kEscape;
constexpr std::uint16_t kPathChars =
    kPlainChar | kUtf8Byte | kColon | kAt | kSlash | kBracket | kEscape;
constexpr std::uint16_t kQuery = kPathChars | kQuestionMark;
constexpr std::uint16_t kFragment = kQuery | kHash;

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = kPlainChar;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = kPlainChar;
  for (int c = '0'; c <= '9'; ++c) table[c] = kPlainChar;
  for (char c : {'-', '.', '_', '~', '!', '$', '&', '\'', '(', ')', '*', '+', ',', ';', '=', ' ',
                 '"', '<', '>', '^', '`', '{', '|', '}'}) {
    table[static_cast<unsigned char>(c)] = kPlainChar;
  }
  for (int c = 0x80; c <= 0xFF; ++c) table[c] = kUtf8Byte;
  table[':'] = kColon;
  table['@'] = kAt;
  table['/'] = kSlash;
  table['\\'] = kSlash;
  table['['] = kBracket;
  table[']'] = kBracket;
  table['?'] = kQuestionMark;
  table['#'] = kHash;
  table['%'] = kEscape;
  for (int c = 'a'; c <= 'z'; ++c) table[c] |= kSchemeChar;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] |= kSchemeChar;
  for (int c = '0'; c <= '9'; ++c) table[c] |= kSchemeChar;
  for (char c : {'+', '-', '.'}) table[static_cast<unsigned char>(c)] |= kSchemeChar;
  return table;
}

inline constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

/// The value of a hexadecimal digit, or -1.
constexpr int HexValue(unsigned char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

/// Where the plain part of a run of `kSet` characters that starts at `i`
/// ends: the first byte at or after `i` that is an escape or not in `kSet`,
/// or `end`. Every printable ASCII byte is PLAIN_CHAR or one of the nine
/// delimiters, so for a set with PLAIN_CHAR and UTF8_BYTE sixteen bytes
/// are tested at once against controls, DEL, "%" and the delimiters the
/// set leaves out.
template <std::uint16_t kSet>
std::size_t PlainRunEnd(const unsigned char* p, std::size_t i, std::size_t end) {
#if defined(__SSE2__)
  if constexpr ((kSet & (kPlainChar | kUtf8Byte)) == (kPlainChar | kUtf8Byte)) {
    constexpr char kDelimiters[] = {':', '@', '/', '\\', '[', ']', '?', '#'};
    while (end - i >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // Bytes from 0x20 up (non-ASCII ones included) but DEL and "%".
      const __m128i printable = _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x20)), bytes);
      __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('%')));
      for (char d : kDelimiters) {
        if ((kTable[static_cast<unsigned char>(d)] & kSet) == 0) {
          stop = _mm_or_si128(stop, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(d)));
        }
      }
      const unsigned mask = (~static_cast<unsigned>(_mm_movemask_epi8(printable)) |
                             static_cast<unsigned>(_mm_movemask_epi8(stop))) &
                            0xFFFFu;
      if (mask != 0) {
        return i + static_cast<std::size_t>(__builtin_ctz(mask));
      }
      i += 16;
    }
  }
#endif
  while (i < end && kTable[p[i]] != kEscape && (kTable[p[i]] & kSet) != 0) {
    ++i;
  }
  return i;
}

}  // namespace CharClass
}  // namespace UriGrammar
}  // namespace Common
