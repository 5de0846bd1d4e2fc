// Conversions between UTF-16 and UTF-8.
//
// Both directions are on hot paths (every path, name and message crosses
// them), so runs of ASCII are handled sixteen units at a time with SSE2, and
// the UTF-8 length of UTF-16 text is counted eight units at a time; the rest
// goes through the plain per-unit code.
//
// UTF-16 input is read up to its first zero unit or `length`, whichever
// comes first, and nothing beyond: `length` may be a buffer's capacity.
// UTF-8 input with a length is read for exactly that many bytes.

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

#if defined(__SSE2__)
// Eight units, all in 1..0x7F: no terminator and nothing to encode.
inline bool IsAsciiUnits(__m128i units) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ok = _mm_and_si128(_mm_cmpgt_epi16(units, zero),
                                   _mm_cmplt_epi16(units, _mm_set1_epi16(0x80)));
  return _mm_movemask_epi8(ok) == 0xFFFF;
}

// Set bits of `x`; the build targets plain x86-64, without POPCNT.
inline std::size_t CountBits(std::uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return (x * 0x01010101u) >> 24;
}
#endif

// Where the UTF-16 input ends (first zero unit or `length`) and how many
// UTF-8 bytes it encodes to.
struct Utf16Extent {
  std::size_t units = 0;
  std::size_t bytes = 0;
};

// One unit of the scalar path; false at the terminating zero. A high
// surrogate is not zero, so the unit after it may be read.
inline bool MeasureUnit(const char16_t* text, std::size_t length, std::size_t& i,
                        std::size_t& bytes) {
  const char16_t unit = text[i];
  if (unit == 0) {
    return false;
  }
  if (unit < 0x80) {
    bytes += 1;
  } else if (unit < 0x800) {
    bytes += 2;
  } else if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
    bytes += 4;
    ++i;
  } else {
    bytes += 3;
  }
  ++i;
  return true;
}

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

Utf16Extent MeasureUtf16(const char16_t* text, std::size_t length) {
  std::size_t i = 0;
  std::size_t bytes = 0;
#if defined(__SSE2__)
  // Nothing past the first zero unit is read, even when `length` goes
  // further (callers pass buffer capacities): the blocks are aligned, so a
  // block is only loaded once its first unit is known to be inside the text.
  if (reinterpret_cast<std::uintptr_t>(text) % alignof(char16_t) == 0) {
    while (i < length && reinterpret_cast<std::uintptr_t>(text + i) % 16 != 0) {
      if (!MeasureUnit(text, length, i, bytes)) return {i, bytes};
    }
    while (length - i >= 8) {
      const __m128i units = LoadAlignedBlock(text + i);
      const __m128i zero = _mm_setzero_si128();
      const __m128i isZero = _mm_cmpeq_epi16(units, zero);
      const __m128i isSurrogate = _mm_cmpeq_epi16(
          _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800))),
          _mm_set1_epi16(static_cast<short>(0xD800)));
      if (_mm_movemask_epi8(_mm_or_si128(isZero, isSurrogate)) == 0) {
        // Eight units without zeros and surrogates: 3 bytes each, less one
        // for every unit below 0x800 and one more for every unit below 0x80.
        const int below80 = _mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), zero));
        const int below800 = _mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800))), zero));
        bytes += 24 - CountBits(static_cast<std::uint32_t>(below80 & 0x5555) |
                                static_cast<std::uint32_t>(below800 & 0x5555) << 16);
        i += 8;
        continue;
      }
      // Zeros and surrogates one unit at a time, up to the next block (a
      // pair may run one unit into it, which breaks the alignment).
      const std::size_t blockEnd = i + 8;
      while (i < blockEnd) {
        if (!MeasureUnit(text, length, i, bytes)) return {i, bytes};
      }
      while (i < length && reinterpret_cast<std::uintptr_t>(text + i) % 16 != 0) {
        if (!MeasureUnit(text, length, i, bytes)) return {i, bytes};
      }
    }
  }
#endif
  while (i < length) {
    if (!MeasureUnit(text, length, i, bytes)) break;
  }
  return {i, bytes};
}

// Encodes exactly `units` units; the caller measured them.
void EncodeUtf8(const char16_t* text, std::size_t units, char* out) {
  std::size_t i = 0;
  while (i < units) {
    std::size_t scalarEnd = units;
#if defined(__SSE2__)
    if (units - i >= 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 8));
      if (IsAsciiUnits(a) && IsAsciiUnits(b)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
        i += 16;
        out += 16;
        continue;
      }
      scalarEnd = i + 16;
    }
#endif
    while (i < scalarEnd) {
      const std::uint32_t unit = text[i];
      if (unit < 0x80) {
        *out++ = static_cast<char>(unit);
      } else if (unit < 0x800) {
        *out++ = static_cast<char>(0xC0 | (unit >> 6));
        *out++ = static_cast<char>(0x80 | (unit & 0x3F));
      } else if (IsHighSurrogate(static_cast<char16_t>(unit)) && i + 1 < units &&
                 IsLowSurrogate(text[i + 1])) {
        const std::uint32_t cp = ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u) + 0x10000;
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
        ++i;
      } else {
        // Unpaired surrogates too: every unit has a three-byte form.
        *out++ = static_cast<char>(0xE0 | (unit >> 12));
        *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (unit & 0x3F));
      }
      ++i;
    }
  }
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
  std::string result;
  if (text == nullptr) {
    return result;
  }
  // Measuring stops at the zero unit, so "up to the terminator" needs no
  // pass of its own.
  const Utf16Extent extent = MeasureUtf16(text, length);
  result.resize(extent.bytes);
  EncodeUtf8(text, extent.units, result.data());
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
