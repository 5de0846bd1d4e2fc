// Percent-encoding of URI components and the UTF-8 to UTF-16 conversion used
// while parsing.

#include "uri/uri_utils.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/error.h"
#include "resources/messages.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"
#include "runtime/safe_assert.h"
#include "runtime/strings.h"

VMFS_ERROR_SOURCE("core/common/uri/utils", 0x5A1C3E97D20B64F1ull);

namespace Common {
namespace UriUtils {
namespace {

constexpr const char* kUtilsSource = "core/common/uri/utils";
constexpr std::uint32_t kCannotConvertString = 0x00260003;

// Per byte: the flag that lets it stay unencoded, kAlways, or 0 (never).
constexpr std::uint16_t kAlways = 0x8000;

constexpr std::array<std::uint16_t, 256> MakeAllowedTable() {
  std::array<std::uint16_t, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = kAlways;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = kAlways;
  for (int c = '0'; c <= '9'; ++c) table[c] = kAlways;
  for (char c : {'!', '$', '\'', '(', ')', '*', ',', '-', '.', '_', '|', '~'}) {
    table[static_cast<unsigned char>(c)] = kAlways;
  }
  table['/'] = kKeepSlashes;
  table['\\'] = kKeepSlashes;
  table['?'] = kKeepQuestionMark;
  table[':'] = kKeepColon;
  table['&'] = kKeepAmpersand;
  table['='] = kKeepEquals;
  table['+'] = kKeepPlus;
  table['@'] = kKeepAt;
  table['%'] = kKeepPercent;
  table[';'] = kKeepSemicolon;
  return table;
}

constexpr std::array<std::uint16_t, 256> kAllowed = MakeAllowedTable();

bool StaysUnencoded(unsigned char byte, unsigned flags) {
  return (kAllowed[byte] & (flags | kAlways)) != 0;
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char HexDigit(unsigned nibble) {
  if (nibble < 10) {
    return static_cast<char>('0' + nibble);
  }
  if (nibble < 16) {
    return static_cast<char>('a' + nibble - 10);
  }
  // Callers pass four-bit values only.
  (void)VMFS_SAFE_ASSERT_AT(false, kUtilsSource, 132);
  return '0';
}

template <typename Output>
void AppendByte(Output& out, unsigned char byte, unsigned flags) {
  using Unit = typename Output::value_type;
  if (StaysUnencoded(byte, flags)) {
    out.push_back(static_cast<Unit>(byte));
    return;
  }
  out.push_back(static_cast<Unit>('%'));
  out.push_back(static_cast<Unit>(HexDigit(byte >> 4)));
  out.push_back(static_cast<Unit>(HexDigit(byte & 0x0F)));
}

}  // namespace

std::string EscapeComponent(std::string_view utf8, unsigned flags) {
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 4);
  for (char c : utf8) {
    AppendByte(out, static_cast<unsigned char>(c), flags);
  }
  return out;
}

std::u16string EscapeComponent(std::u16string_view text, unsigned flags) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 4);
  AppendEscaped(out, text, flags);
  return out;
}

void AppendEscaped(std::u16string& out, std::u16string_view text, unsigned flags) {
  // The encoded text is ASCII, so it widens unit by unit. ASCII input is
  // looked up directly; each run of other units goes through UTF-8 whole, so
  // that surrogate pairs stay together.
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] < 0x80) {
      AppendByte(out, static_cast<unsigned char>(text[i]), flags);
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] >= 0x80) {
      ++end;
    }
    for (char byte : ConvertToUtf8(text.data() + i, end - i)) {
      AppendByte(out, static_cast<unsigned char>(byte), flags);
    }
    i = end;
  }
}

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The UTF-8 bytes of the unit at `text[i]`, or of the pair starting there;
// advances `i` past what it took. Returns the number of bytes (1 to 4).
int EncodeUnit(std::u16string_view text, std::size_t& i, unsigned char (&bytes)[4]) {
  const std::uint32_t unit = text[i++];
  if (unit < 0x80) {
    bytes[0] = static_cast<unsigned char>(unit);
    return 1;
  }
  if (unit < 0x800) {
    bytes[0] = static_cast<unsigned char>(0xC0 | (unit >> 6));
    bytes[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
    return 2;
  }
  if (IsHighSurrogate(static_cast<char16_t>(unit)) && i < text.size() &&
      IsLowSurrogate(text[i])) {
    const std::uint32_t cp = ((unit - 0xD800) << 10) + (text[i++] - 0xDC00u) + 0x10000;
    bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
  }
  bytes[0] = static_cast<unsigned char>(0xE0 | (unit >> 12));
  bytes[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
  bytes[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
  return 3;
}

}  // namespace

void AppendEscapedUtf8(std::string& out, std::u16string_view text, unsigned flags) {
  // At most "%xx" for each of three bytes per unit; written through a
  // pointer and trimmed after, which beats a capacity check per byte.
  const std::size_t start = out.size();
  out.resize(start + 9 * text.size());
  char* o = out.data() + start;
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t unit = text[i];
    if (unit < 0x80 && StaysUnencoded(static_cast<unsigned char>(unit), flags)) {
      *o++ = static_cast<char>(unit);
      ++i;
      continue;
    }
    unsigned char bytes[4];
    const int count = EncodeUnit(text, i, bytes);
    for (int k = 0; k < count; ++k) {
      *o++ = '%';
      *o++ = kLowerHex[bytes[k] >> 4];
      *o++ = kLowerHex[bytes[k] & 0x0F];
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

void AppendUtf8(std::string& out, std::u16string_view text) {
  const std::size_t start = out.size();
  out.resize(start + 3 * text.size());
  char* o = out.data() + start;
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
#if defined(__SSE2__)
    // Sixteen ASCII units at a time, the usual case. Zero units are taken
    // along: they stay zero bytes.
    while (size - i >= 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 8));
      const __m128i high =
          _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) {
        break;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
      i += 16;
      o += 16;
    }
#endif
    while (i < size && text[i] < 0x80) {
      *o++ = static_cast<char>(text[i++]);
    }
    if (i == size) {
      break;
    }
    unsigned char bytes[4];
    const int count = EncodeUnit(text, i, bytes);
    for (int k = 0; k < count; ++k) {
      *o++ = static_cast<char>(bytes[k]);
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

bool DecodeAscii(std::string_view escaped, std::u16string& out) {
  // Short components go through a buffer on the stack and are copied out
  // whole: sizing the string first would fill it with zeros unit by unit.
  // The text never decodes to more units than it has bytes, which leaves
  // room for the sixteen units each block writes.
  constexpr std::size_t kStackUnits = 512;
  char16_t stack[kStackUnits];
  const bool onStack = escaped.size() <= kStackUnits;
  if (!onStack) {
    out.resize(escaped.size());
  }
  char16_t* const begin = onStack ? stack : out.data();
  char16_t* o = begin;
  const auto* p = reinterpret_cast<const unsigned char*>(escaped.data());
  const std::size_t size = escaped.size();
  std::size_t i = 0;
  while (i < size) {
#if defined(__SSE2__)
    if (size - i >= 16) {
      // Sixteen bytes widened at once; what precedes the first escape or
      // byte of a non-ASCII character is kept.
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
      const int special =
          _mm_movemask_epi8(bytes) | _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('%')));
      if (special == 0) {
        i += 16;
        o += 16;
        continue;
      }
      const int plain = __builtin_ctz(static_cast<unsigned>(special));
      i += static_cast<std::size_t>(plain);
      o += plain;
    }
#endif
    unsigned byte = p[i];
    if (byte == '%' && size - i >= 3) {
      const int high = HexValue(p[i + 1]);
      const int low = HexValue(p[i + 2]);
      if (high >= 0 && low >= 0) {
        byte = static_cast<unsigned>(high * 16 + low);
        i += 2;
      }
    }
    if (byte >= 0x80) {
      return false;
    }
    *o++ = static_cast<char16_t>(byte);
    ++i;
  }
  if (onStack) {
    out.assign(begin, static_cast<std::size_t>(o - begin));
  } else {
    out.resize(static_cast<std::size_t>(o - begin));
  }
  return true;
}

std::size_t UnescapeInPlace(char* text, std::size_t size) {
  char* const end = text + size;
  char* in = static_cast<char*>(std::memchr(text, '%', size));
  if (in == nullptr) {
    return size;
  }
  char* out = in;
  while (in < end) {
    if (*in == '%' && end - in >= 3) {
      const int high = HexValue(static_cast<unsigned char>(in[1]));
      const int low = HexValue(static_cast<unsigned char>(in[2]));
      if (high >= 0 && low >= 0) {
        *out++ = static_cast<char>(high * 16 + low);
        in += 3;
        continue;
      }
    }
    *out++ = *in++;
  }
  return static_cast<std::size_t>(out - text);
}

std::u16string ToString(const std::string& utf8) {
  std::u16string out;
  ToString(std::string_view(utf8), out);
  return out;
}

void ToString(std::string_view utf8, std::u16string& out) {
  if (!Utf8ToUtf16(out, utf8.data(), utf8.size())) {
    throw Error(kCannotConvertString, Message(Msg::kUriCannotConvertString), kStringErrorFamily,
                {std::string(utf8)}, VMFS_HERE);
  }
}

}  // namespace UriUtils
}  // namespace Common
