// Conversions between UTF-16 and UTF-8.
//
// Both directions are on hot paths (every path, name and message crosses
// them), so they work on blocks of eight or sixteen units with SSE2 and fall
// back to single units only around surrogates and at the ends.
//
// UTF-16 input is read up to its first zero unit or `length`, whichever
// comes first, and nothing beyond: `length` may be a buffer's capacity.
// UTF-8 input with a length is read for exactly that many bytes.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/strings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Common {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// ---- UTF-16 to UTF-8 ---------------------------------------------------------
//
// First the end of the text is found (a cheap scan for the zero unit); that
// gives an upper bound for the output, three bytes per unit, so the text is
// then encoded in one pass into a stack buffer, and copied once into the
// result. Longer texts go through the buffer in chunks, with the result
// reserved from the first chunk's bytes per unit.

// Units per chunk; the buffer holds three bytes for each, plus the byte that
// the four-byte stores below may write past the last character.
constexpr std::size_t kChunkUnits = 1024;
constexpr std::size_t kChunkBytes = 3 * kChunkUnits + 1;

#if defined(__SSE2__)
// Eight units from a 16-byte aligned address. Such a load never crosses a
// page, so it cannot fault even when the text ends inside the block; the
// units past the zero are loaded but never used. The sanitizers would
// report them as read, hence the exemption for this one load.
__attribute__((no_sanitize("address", "thread"))) inline __m128i LoadAlignedBlock(
    const char16_t* at) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(at));
}
#endif

// Where the text ends: the first zero unit or `length`. Nothing past the
// zero is read, even when `length` goes further: blocks are aligned, so one
// is only loaded once its first unit is known to be inside the text.
std::size_t FindEnd(const char16_t* text, std::size_t length) {
  std::size_t i = 0;
#if defined(__SSE2__)
  if (reinterpret_cast<std::uintptr_t>(text) % alignof(char16_t) == 0) {
    while (i < length && reinterpret_cast<std::uintptr_t>(text + i) % 16 != 0) {
      if (text[i] == 0) return i;
      ++i;
    }
    const __m128i zero = _mm_setzero_si128();
    while (length - i >= 8) {
      const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi16(LoadAlignedBlock(text + i), zero));
      if (zeros != 0) return i + static_cast<std::size_t>(__builtin_ctz(zeros)) / 2;
      i += 8;
    }
  }
#endif
  while (i < length && text[i] != 0) ++i;
  return i;
}

inline void Store16(char* out, std::uint32_t bytes) {
  const auto value = static_cast<std::uint16_t>(bytes);
  std::memcpy(out, &value, sizeof value);
}
inline void Store32(char* out, std::uint32_t bytes) { std::memcpy(out, &bytes, sizeof bytes); }

// Encodes the unit at `i` (with the low surrogate after it, for a pair
// within `units`), advances `i` past it and returns the new output end.
// Three-byte forms are stored as four bytes: the buffer has the room.
inline char* EncodeUnit(const char16_t* text, std::size_t units, std::size_t& i, char* out) {
  const std::uint32_t unit = text[i++];
  if (unit < 0x80) {
    *out = static_cast<char>(unit);
    return out + 1;
  }
  if (unit < 0x800) {
    Store16(out, (0xC0 | unit >> 6) | (0x80 | (unit & 0x3F)) << 8);
    return out + 2;
  }
  if (IsHighSurrogate(static_cast<char16_t>(unit)) && i < units && IsLowSurrogate(text[i])) {
    const std::uint32_t cp = ((unit - 0xD800) << 10) + (text[i++] - 0xDC00u) + 0x10000;
    Store32(out, (0xF0 | cp >> 18) | (0x80 | ((cp >> 12) & 0x3F)) << 8 |
                     (0x80 | ((cp >> 6) & 0x3F)) << 16 | (0x80 | (cp & 0x3F)) << 24);
    return out + 4;
  }
  // Unpaired surrogates too: every unit has a three-byte form.
  Store32(out, (0xE0 | unit >> 12) | (0x80 | ((unit >> 6) & 0x3F)) << 8 |
                   (0x80 | (unit & 0x3F)) << 16);
  return out + 3;
}

#if defined(__SSE2__)
// The UTF-8 form of eight units without surrogates, one to three bytes
// each, computed side by side: `word[k]` holds unit k's bytes from the
// lowest, `length[k]` how many of them count.
struct EncodedBlock {
  alignas(16) std::uint32_t word[8];
  alignas(16) std::uint16_t length[8];
};

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

inline void EncodeBlock(__m128i units, EncodedBlock& block) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i oneByte =
      _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
  const __m128i upToTwo =
      _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800))), zero);
  const __m128i six = _mm_set1_epi16(0x3F);
  const __m128i continuation = _mm_set1_epi16(0x80);
  const __m128i shifted6 = _mm_srli_epi16(units, 6);
  // Last byte of every multi-byte form; middle byte of a three-byte form.
  const __m128i last = _mm_or_si128(_mm_and_si128(units, six), continuation);
  const __m128i middle = _mm_or_si128(_mm_and_si128(shifted6, six), continuation);
  const __m128i lead2 = _mm_or_si128(shifted6, _mm_set1_epi16(0xC0));
  const __m128i lead3 = _mm_or_si128(_mm_srli_epi16(units, 12), _mm_set1_epi16(0xE0));
  const __m128i first = Select(oneByte, units, Select(upToTwo, lead2, lead3));
  const __m128i second = Select(upToTwo, last, middle);
  const __m128i firstTwo = _mm_or_si128(first, _mm_slli_epi16(second, 8));
  _mm_store_si128(reinterpret_cast<__m128i*>(block.word), _mm_unpacklo_epi16(firstTwo, last));
  _mm_store_si128(reinterpret_cast<__m128i*>(block.word + 4), _mm_unpackhi_epi16(firstTwo, last));
  // 3, less one for each mask that holds (a set lane is -1).
  _mm_store_si128(reinterpret_cast<__m128i*>(block.length),
                  _mm_add_epi16(_mm_set1_epi16(3), _mm_add_epi16(oneByte, upToTwo)));
}

inline char* EmitBlock(const EncodedBlock& block, std::size_t count, char* out) {
  for (std::size_t k = 0; k < count; ++k) {
    Store32(out, block.word[k]);
    out += block.length[k];
  }
  return out;
}
#endif

// Encodes exactly `units` units (none of them zero) into `out`, which has
// room for 3 * units + 1 bytes; returns the end of the output.
char* EncodeUtf8(const char16_t* text, std::size_t units, char* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i asciiBits = _mm_set1_epi16(static_cast<short>(0xFF80));
  while (units - i >= 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(block, asciiBits), zero)) == 0xFFFF) {
      // A run of ASCII, sixteen units at a time while it lasts.
      if (units - i >= 16) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(next, asciiBits), zero)) == 0xFFFF) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(block, next));
          i += 16;
          out += 16;
          continue;
        }
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(block, block));
      i += 8;
      out += 8;
      continue;
    }
    const int surrogates = _mm_movemask_epi8(
        _mm_cmpeq_epi16(_mm_and_si128(block, _mm_set1_epi16(static_cast<short>(0xF800))),
                        _mm_set1_epi16(static_cast<short>(0xD800))));
    EncodedBlock encoded;
    EncodeBlock(block, encoded);
    if (surrogates == 0) {
      out = EmitBlock(encoded, 8, out);
      i += 8;
      continue;
    }
    // The units before the first surrogate, then the surrogate (and its
    // partner) on its own; the next block starts right after them.
    const auto before = static_cast<std::size_t>(__builtin_ctz(surrogates)) / 2;
    out = EmitBlock(encoded, before, out);
    i += before;
    out = EncodeUnit(text, units, i, out);
  }
#endif
  while (i < units) out = EncodeUnit(text, units, i, out);
  return out;
}

// Decodes one sequence that does not start with an ASCII byte. Returns the
// bytes consumed and sets `valid` to false for replacements and overlong
// forms. Writes one or two units to `out` and returns how many via `written`.
std::size_t DecodeSequence(const unsigned char* p, std::size_t left, char16_t* out,
                           std::size_t& written, bool& valid) {
  const unsigned char lead = p[0];
  std::size_t size = 0;
  std::uint32_t cp = 0;
  std::uint32_t minimum = 0;
  if (lead >= 0xC0 && lead <= 0xDF) {
    size = 2;
    cp = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    cp = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    size = 4;
    cp = lead & 0x07;
    minimum = 0x10000;
  }
  bool complete = size != 0 && size <= left;
  for (std::size_t k = 1; complete && k < size; ++k) {
    if (!IsContinuation(p[k])) {
      complete = false;
    } else {
      cp = (cp << 6) | (p[k] & 0x3F);
    }
  }
  if (!complete || cp >= 0x110000) {
    // The byte starts no valid sequence: replace it and go on after it.
    out[0] = kReplacement;
    written = 1;
    valid = false;
    return 1;
  }
  if (cp < minimum) {
    valid = false;  // overlong, but still decoded
  }
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    written = 2;
  } else {
    out[0] = static_cast<char16_t>(cp);
    written = 1;
  }
  return size;
}

}  // namespace

std::string ConvertToUtf8(const char16_t* text, std::size_t length) {
  if (text == nullptr) {
    return std::string();
  }
  const std::size_t units = FindEnd(text, length);
  char buffer[kChunkBytes];
  if (units <= kChunkUnits) {
    return std::string(buffer, static_cast<std::size_t>(EncodeUtf8(text, units, buffer) - buffer));
  }
  std::string result;
  std::size_t i = 0;
  while (i < units) {
    std::size_t end = units - i > kChunkUnits ? i + kChunkUnits : units;
    // A pair is never split between chunks.
    if (end < units && IsHighSurrogate(text[end - 1])) --end;
    const auto bytes = static_cast<std::size_t>(EncodeUtf8(text + i, end - i, buffer) - buffer);
    if (i == 0) {
      // The rest is likely to be like the first chunk; an eighth more
      // spares most texts a second allocation and costs little.
      const double perUnit = static_cast<double>(bytes) / static_cast<double>(end);
      const double estimate = perUnit * 1.125 * static_cast<double>(units) + 16;
      result.reserve(std::min(static_cast<std::size_t>(estimate), 3 * units));
    }
    result.append(buffer, bytes);
    i = end;
  }
  return result;
}

bool Utf8ToUtf16(std::u16string& output, const char* text, std::size_t length) {
  output.clear();
  if (text == nullptr || length == 0) {
    return true;
  }
  if (length == kToTerminator) {
    length = std::strlen(text);
  }
  // Never more units than bytes: a four-byte sequence gives two units.
  output.resize(length);
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  char16_t* out = output.data();
  bool valid = true;
  std::size_t i = 0;
  while (i < length) {
    std::size_t scalarEnd = length;
#if defined(__SSE2__)
    if (length - i >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      if (_mm_movemask_epi8(bytes) == 0) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
        i += 16;
        out += 16;
        continue;
      }
      scalarEnd = i + 16;
    }
#endif
    while (i < scalarEnd) {
      const unsigned char lead = in[i];
      if (lead < 0x80) {
        *out++ = lead;
        ++i;
        continue;
      }
      // Well-formed two- and three-byte sequences inline; everything else
      // (four bytes, overlong forms, errors) in DecodeSequence.
      if (lead >= 0xC2 && lead <= 0xDF && length - i >= 2 && IsContinuation(in[i + 1])) {
        *out++ = static_cast<char16_t>((lead & 0x1F) << 6 | (in[i + 1] & 0x3F));
        i += 2;
        continue;
      }
      if ((lead & 0xF0) == 0xE0 && length - i >= 3 && IsContinuation(in[i + 1]) &&
          IsContinuation(in[i + 2])) {
        const char16_t unit =
            static_cast<char16_t>((lead & 0x0F) << 12 | (in[i + 1] & 0x3F) << 6 | (in[i + 2] & 0x3F));
        if (unit >= 0x800) {
          *out++ = unit;
          i += 3;
          continue;
        }
      }
      std::size_t written = 0;
      i += DecodeSequence(in + i, length - i, out, written, valid);
      out += written;
    }
  }
  output.resize(static_cast<std::size_t>(out - output.data()));
  return valid;
}

std::u16string Widen(const char* bytes) {
  std::u16string result;
  if (bytes == nullptr) {
    return result;
  }
  const std::size_t length = std::strlen(bytes);
  result.resize(length);
  for (std::size_t i = 0; i < length; ++i) {
    result[i] = static_cast<unsigned char>(bytes[i]);
  }
  return result;
}

}  // namespace Common
