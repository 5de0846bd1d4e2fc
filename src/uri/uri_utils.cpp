// Percent-encoding of URI components and the UTF-8 to UTF-16 conversion used
// while parsing.

#include "uri/uri_utils.h"

#include <array>
#include <cstdint>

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

std::u16string ToString(const std::string& utf8) {
  std::u16string out;
  if (!Utf8ToUtf16(out, utf8.data(), utf8.size())) {
    throw Error(kCannotConvertString, Message(Msg::kUriCannotConvertString), kStringErrorFamily,
                {utf8}, VMFS_HERE);
  }
  return out;
}

}  // namespace UriUtils
}  // namespace Common
