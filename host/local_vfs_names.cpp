/*
 * Converts the bytes of directory entries to the UTF-16 names shown in listings, and back. Display
 * decodes well-formed UTF-8 through ReadSequence and writes code points above U+FFFF as surrogate
 * pairs. Invalid bytes, the backslash and characters from U+F700 to U+F7FF become U+F700 plus each
 * of their bytes. ToBytes undoes this: mapped units become single bytes again, and all other text
 * is re-encoded with AppendUtf8.
 */
#include "host/local_vfs_names.h"

#include <cstdint>
#include <utility>

namespace Host {
namespace LocalVfsNames {
namespace {

constexpr char16_t kByteBase = 0xF700;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at `text[i]` and its code point;
// 0 when the bytes there are not one (overlong forms, surrogates and values
// above U+10FFFF included).
std::size_t ReadSequence(std::string_view text, std::size_t i, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length;
  char32_t min;
  // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, so they fall to the else branch;
  // min catches longer overlong forms, for example E0 80 80 decodes to 0, below 0x800.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Refuses a sequence cut short by the end of the text.
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto byte = static_cast<unsigned char>(text[i + k]);
    if (!IsContinuation(byte)) return 0;
    code = (code << 6) | (byte & 0x3F);
  }
  // F4 90 80 80 decodes to 0x110000 and is refused here.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

char16_t MappedByte(unsigned char byte) { return static_cast<char16_t>(kByteBase + byte); }

}  // namespace

std::u16string Display(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      // A literal backslash would read as a separator in a path, so it is mapped, and ToBytes
      // refuses an unmapped one.
      out += lead == '\\' ? MappedByte(lead) : static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    char32_t code = 0;
    const std::size_t length = ReadSequence(bytes, i, code);
    if (length == 0) {
      out += MappedByte(lead);  // the next byte is looked at on its own
      ++i;
    } else if (code >= kByteBase && code <= kByteBase + 0xFF) {
      // A real character of the mapped range would read back as bytes.
      for (std::size_t k = 0; k < length; ++k) {
        out += MappedByte(static_cast<unsigned char>(bytes[i + k]));
      }
      i += length;
    } else if (code >= 0x10000) {
      // For example U+1F600 minus 0x10000 gives 0xF600, which becomes the units D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
      i += length;
    } else {
      out += static_cast<char16_t>(code);
      i += length;
    }
  }
  return out;
}

bool ToBytes(std::u16string_view name, std::string& bytes) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i];
    if (unit == 0 || unit == u'\\') return false;
    // Each unit in the mapped range stands for one raw byte, even when that byte alone is not
    // valid UTF-8.
    if (unit >= kByteBase && unit <= kByteBase + 0xFF) {
      out += static_cast<char>(unit - kByteBase);
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate must be followed directly by a low one; otherwise the name has no bytes.
      if (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
      AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (name[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    } else {
      AppendUtf8(out, unit);
    }
  }
  // On failure `bytes` is left as it was.
  bytes = std::move(out);
  return true;
}

}  // namespace LocalVfsNames
}  // namespace Host
