// Build-time compiler of the message catalogue.
//
// Reads the readable message sources of every language,
//
//   <id> <ConstantName> "text"                  UTF-16 entry
//   <id> <ConstantName> narrow "windows-850"    8-bit entry (end of the table)
//   # comment
//
// (escapes inside the quotes: \" \\ \n \t \uXXXX), and writes
//   <header-dir>/resources/messages.h           the ids as Msg::k<ConstantName>
//   <header-dir>/resources/builtin_catalogue.h  declaration of the English block
//   <source>                                    the English block as a byte array
//   <resource-dir>/<lang>/vmfs_item_provider.msg  one image per language, English too
//   <resource-dir>/<lang>/resource.xml          what the language folder holds
//   <resource-dir>/locales                      the languages, one a line
// The resource folder is what the module file carries in its archive.
//
// Every catalogue has the same layout: size u32, count u32, count u32
// distances (from each entry to its text), the UTF-16 texts, then the narrow
// texts; all little-endian. A translation that lacks an entry gets the
// English text, so ids mean the same thing in every image.
//
// Usage:
//   vmfs_catalogue_compiler --header-dir D --source F --resource-dir R
//                           --lang en a.txt b.txt --lang de c.txt ...
//
// Outputs are rewritten only when their contents change, so editing one
// translation does not rebuild everything that includes messages.h.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kEntryCount = 2430;
constexpr const char* kBaseLanguage = "en";
constexpr const char* kImageName = "vmfs_item_provider.msg";

struct Entry {
  std::string name;          // constant name without the leading "k"
  bool narrow = false;
  std::u16string wide;       // UTF-16 entries
  std::string bytes;         // narrow entries
  std::string origin;        // "file:line" for diagnostics
};

using Language = std::map<std::uint32_t, Entry>;

bool g_failed = false;

void Fail(const std::string& origin, const std::string& what) {
  std::fprintf(stderr, "%s: error: %s\n", origin.c_str(), what.c_str());
  g_failed = true;
}

void AppendUtf16(std::u16string& out, std::uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at text[i]; strict (no overlongs, no surrogates).
std::optional<std::uint32_t> DecodeUtf8(const std::string& text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t extra;
  std::uint32_t cp;
  if (lead < 0x80) { ++i; return lead; }
  if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; }
  else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; }
  else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; }
  else return std::nullopt;
  if (i + extra >= text.size()) return std::nullopt;
  for (std::size_t k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += extra + 1;
  return cp;
}

bool IsIdentifierStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The constant's C++ name: "NotFound" and "kNotFound" both give kNotFound.
std::string ConstantName(const std::string& name) {
  if (name.size() > 1 && name[0] == 'k' && name[1] >= 'A' && name[1] <= 'Z') return name;
  return "k" + name;
}

// Parses the quoted text starting at line[pos] (just after the opening quote).
bool ParseText(const std::string& line, std::size_t& pos, bool narrow, Entry& entry,
               const std::string& origin) {
  while (pos < line.size() && line[pos] != '"') {
    std::uint32_t cp;
    if (line[pos] == '\\') {
      if (pos + 1 >= line.size()) break;
      const char e = line[pos + 1];
      pos += 2;
      if (e == '"' || e == '\\') {
        cp = static_cast<unsigned char>(e);
      } else if (e == 'n') {
        cp = '\n';
      } else if (e == 't') {
        cp = '\t';
      } else if (e == 'u') {
        if (pos + 4 > line.size()) {
          Fail(origin, "\\u needs four hexadecimal digits");
          return false;
        }
        const std::string hex = line.substr(pos, 4);
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
          Fail(origin, "\\u needs four hexadecimal digits");
          return false;
        }
        cp = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
        pos += 4;
        if (cp == 0) {
          Fail(origin, "\\u0000 would cut the text");
          return false;
        }
        // A \u escape is one UTF-16 unit; pairs are written as two escapes.
        if (narrow) {
          if (cp >= 0xD800 && cp <= 0xDFFF) {
            Fail(origin, "surrogate escape in a narrow entry");
            return false;
          }
          AppendUtf8(entry.bytes, cp);
        } else {
          entry.wide.push_back(static_cast<char16_t>(cp));
        }
        continue;
      } else {
        Fail(origin, std::string("unknown escape \\") + e);
        return false;
      }
    } else {
      std::size_t next = pos;
      const auto decoded = DecodeUtf8(line, next);
      if (!decoded) {
        Fail(origin, "text is not valid UTF-8");
        return false;
      }
      cp = *decoded;
      pos = next;
    }
    if (narrow) {
      AppendUtf8(entry.bytes, cp);
    } else {
      AppendUtf16(entry.wide, cp);
    }
  }
  if (pos >= line.size()) {
    Fail(origin, "missing closing quote");
    return false;
  }
  ++pos;  // closing quote
  return true;
}

bool ParseLine(const std::string& line, const std::string& origin, std::uint32_t& id,
               Entry& entry) {
  std::size_t pos = 0;
  const auto skipSpace = [&] { while (pos < line.size() && IsSpace(line[pos])) ++pos; };
  skipSpace();
  const std::size_t idStart = pos;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
  if (pos == idStart || pos - idStart > 6) {
    Fail(origin, "expected: <id> <ConstantName> [narrow] \"text\"");
    return false;
  }
  id = static_cast<std::uint32_t>(std::stoul(line.substr(idStart, pos - idStart)));
  if (id >= kEntryCount) {
    Fail(origin, "id " + std::to_string(id) + " is beyond the table of " +
                     std::to_string(kEntryCount) + " entries");
    return false;
  }
  skipSpace();
  const std::size_t nameStart = pos;
  if (pos >= line.size() || !IsIdentifierStart(line[pos])) {
    Fail(origin, "expected a constant name after the id");
    return false;
  }
  while (pos < line.size() && IsIdentifierChar(line[pos])) ++pos;
  entry.name = line.substr(nameStart, pos - nameStart);
  skipSpace();
  if (line.compare(pos, 6, "narrow") == 0 &&
      (pos + 6 == line.size() || !IsIdentifierChar(line[pos + 6]))) {
    entry.narrow = true;
    pos += 6;
    skipSpace();
  }
  if (pos >= line.size() || line[pos] != '"') {
    Fail(origin, "expected the quoted text");
    return false;
  }
  ++pos;
  if (!ParseText(line, pos, entry.narrow, entry, origin)) return false;
  skipSpace();
  if (pos < line.size() && line[pos] != '#') {
    Fail(origin, "unexpected text after the closing quote");
    return false;
  }
  entry.origin = origin;
  return true;
}

void ReadSource(const std::string& path, Language& language) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Fail(path, "cannot open");
    return;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::string origin = path + ":" + std::to_string(number);
    std::uint32_t id = 0;
    Entry entry;
    if (!ParseLine(line, origin, id, entry)) continue;
    const auto [it, inserted] = language.emplace(id, entry);
    if (!inserted) Fail(origin, "id " + std::to_string(id) + " is already used at " + it->second.origin);
  }
}

// Checks the English table: unique names, narrow entries after all others.
void CheckBase(Language& base) {
  if (base.find(0) == base.end()) {
    Entry build;
    build.name = "Build";
    build.wide = u"build";
    build.origin = "<built-in>";
    base.emplace(0, build);
  }
  std::map<std::string, std::uint32_t> names;
  std::uint32_t lastWide = 0;
  for (const auto& [id, entry] : base) {
    const auto [it, inserted] = names.emplace(ConstantName(entry.name), id);
    if (!inserted) {
      Fail(entry.origin, "constant " + ConstantName(entry.name) + " already names id " +
                             std::to_string(it->second));
    }
    if (!entry.narrow) lastWide = std::max(lastWide, id);
  }
  for (const auto& [id, entry] : base) {
    if (entry.narrow && id < lastWide) {
      Fail(entry.origin, "narrow entries belong at the end of the table, after id " +
                             std::to_string(lastWide));
    }
  }
}

// A translation must use the English ids, names and entry kinds.
void CheckTranslation(const std::string& lang, const Language& base, const Language& language) {
  for (const auto& [id, entry] : language) {
    const auto it = base.find(id);
    if (it == base.end()) {
      Fail(entry.origin, "id " + std::to_string(id) + " has no English entry (" + lang + ")");
    } else if (ConstantName(it->second.name) != ConstantName(entry.name)) {
      Fail(entry.origin, "id " + std::to_string(id) + " is " + ConstantName(it->second.name) +
                             " in English, not " + ConstantName(entry.name));
    } else if (it->second.narrow != entry.narrow) {
      Fail(entry.origin, "id " + std::to_string(id) + " must be " +
                             (it->second.narrow ? "narrow" : "UTF-16") + " as in English");
    }
  }
}

void PutU32(std::string& block, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) block[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Builds one catalogue image; entries missing from `language` come from `base`.
std::string BuildBlock(const Language& base, const Language& language) {
  const std::size_t tableEnd = 8 + 4 * std::size_t{kEntryCount};
  std::string block(tableEnd, '\0');
  const auto lookup = [&](std::uint32_t id) -> const Entry* {
    if (auto it = language.find(id); it != language.end()) return &it->second;
    if (auto it = base.find(id); it != base.end()) return &it->second;
    return nullptr;
  };
  const auto setDistance = [&](std::uint32_t id, std::size_t textAt) {
    const std::size_t entryAt = 8 + 4 * std::size_t{id};
    PutU32(block, entryAt, static_cast<std::uint32_t>(textAt - entryAt));
  };
  // One shared empty text serves every unlisted id.
  const std::size_t emptyAt = block.size();
  block.append(2, '\0');
  for (std::uint32_t id = 0; id < kEntryCount; ++id) {
    const Entry* entry = lookup(id);
    if (!entry) {
      setDistance(id, emptyAt);
    } else if (!entry->narrow) {
      setDistance(id, block.size());
      for (char16_t unit : entry->wide) {
        block.push_back(static_cast<char>(unit & 0xFF));
        block.push_back(static_cast<char>(unit >> 8));
      }
      block.append(2, '\0');
    }
  }
  for (std::uint32_t id = 0; id < kEntryCount; ++id) {
    const Entry* entry = lookup(id);
    if (entry && entry->narrow) {
      setDistance(id, block.size());
      block += entry->bytes;
      block.push_back('\0');
    }
  }
  // Keep the size a multiple of 4 so that images can be concatenated or
  // mapped without re-aligning.
  block.append((4 - block.size() % 4) % 4, '\0');
  PutU32(block, 0, static_cast<std::uint32_t>(block.size()));
  PutU32(block, 4, kEntryCount);
  return block;
}

void WriteIfChanged(const std::filesystem::path& path, const std::string& contents) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (old == contents) return;
    }
  }
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out.flush()) Fail(path.string(), "cannot write");
}

// A one-line, comment-safe preview of an English text for messages.h.
std::string Preview(const Entry& entry) {
  std::string utf8;
  if (entry.narrow) {
    utf8 = entry.bytes;
  } else {
    for (std::size_t i = 0; i < entry.wide.size(); ++i) {
      std::uint32_t cp = entry.wide[i];
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < entry.wide.size() &&
          entry.wide[i + 1] >= 0xDC00 && entry.wide[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (entry.wide[i + 1] - 0xDC00);
        ++i;
      } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        cp = 0xFFFD;
      }
      AppendUtf8(utf8, cp);
    }
  }
  std::string out;
  for (char c : utf8) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (c == '\\') { out += "\\\\"; continue; }  // no line splice in a // comment
    out.push_back(c);
  }
  return "\"" + out + "\"";
}

std::string MessagesHeader(const Language& base) {
  std::uint32_t firstNarrow = kEntryCount;
  for (const auto& [id, entry] : base) {
    if (entry.narrow) firstNarrow = std::min(firstNarrow, id);
  }
  std::ostringstream out;
  out << "#pragma once\n"
         "// Generated by vmfs_catalogue_compiler from src/resources/en/*.txt; do not edit.\n"
         "// Message ids: the position of each entry in every catalogue image.\n\n"
         "#include <cstdint>\n\n"
         "namespace Msg {\n\n"
         "namespace Layout {\n"
         "/// Entries of every catalogue image.\n"
         "inline constexpr std::uint32_t kEntryCount = "
      << kEntryCount
      << ";\n"
         "/// Entries from this id on hold narrow (8-bit) texts.\n"
         "inline constexpr std::uint32_t kFirstNarrowId = "
      << firstNarrow << ";\n}  // namespace Layout\n\n";
  for (const auto& [id, entry] : base) {
    out << "inline constexpr std::uint32_t " << ConstantName(entry.name) << " = " << id << ";  // "
        << (entry.narrow ? "narrow " : "") << Preview(entry) << "\n";
  }
  out << "\n}  // namespace Msg\n";
  return out.str();
}

std::string BuiltinHeader() {
  return "#pragma once\n"
         "// Generated by vmfs_catalogue_compiler; do not edit.\n\n"
         "namespace Msg {\n"
         "namespace Detail {\n"
         "/// The English catalogue image built into the module (8-byte aligned).\n"
         "extern const unsigned char kBuiltinCatalogue[];\n"
         "}  // namespace Detail\n"
         "}  // namespace Msg\n";
}

std::string BuiltinSource(const std::string& block) {
  std::ostringstream out;
  out << "// Generated by vmfs_catalogue_compiler from src/resources/en/*.txt; do not edit.\n"
         "#include \"resources/builtin_catalogue.h\"\n\n"
         "namespace Msg {\n"
         "namespace Detail {\n"
         "alignas(8) extern const unsigned char kBuiltinCatalogue[] = {";
  static const char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (i % 16 == 0) out << "\n   ";
    const auto b = static_cast<unsigned char>(block[i]);
    out << " 0x" << kHex[b >> 4] << kHex[b & 0xF] << ",";
  }
  out << "\n};\n}  // namespace Detail\n}  // namespace Msg\n";
  return out.str();
}

// What a language folder of the resource archive holds:
//   <resources module="vmfs_item_provider" language="de" locale="de-DE">
//     <file name="vmfs_item_provider.msg" kind="catalogue" entries="2430" size="98765"/>
//   </resources>
// "locale" is the language's locale tag from its catalogue, when it has one.
std::string ResourceXml(const std::string& lang, const Language& base, const Language& language,
                        std::size_t imageSize) {
  std::string locale;
  for (const Language* source : {&language, &base}) {
    for (const auto& [id, entry] : *source) {
      if (entry.name == "LocaleTag" && entry.narrow && locale.empty()) locale = entry.bytes;
    }
  }
  std::string escaped;
  for (char c : locale) {
    if (c == '"' || c == '<' || c == '>' || c == '&') continue;  // a tag never holds these
    escaped += c;
  }
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<resources module=\"vmfs_item_provider\" language=\"" << lang << "\"";
  if (!escaped.empty()) out << " locale=\"" << escaped << "\"";
  out << ">\n  <file name=\"" << kImageName << "\" kind=\"catalogue\" entries=\"" << kEntryCount
      << "\" size=\"" << imageSize << "\"/>\n</resources>\n";
  return out.str();
}

int Usage() {
  std::fprintf(stderr,
               "usage: vmfs_catalogue_compiler --header-dir DIR --source FILE "
               "--resource-dir DIR --lang en FILE... [--lang LANG FILE...]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string headerDir, sourcePath, resourceDir;
  std::map<std::string, std::vector<std::string>> sources;
  std::string currentLanguage;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--header-dir" && hasValue) {
      headerDir = argv[++i];
    } else if (arg == "--source" && hasValue) {
      sourcePath = argv[++i];
    } else if (arg == "--resource-dir" && hasValue) {
      resourceDir = argv[++i];
    } else if (arg == "--lang" && hasValue) {
      currentLanguage = argv[++i];
      sources[currentLanguage];
    } else if (arg.rfind("--", 0) == 0 || currentLanguage.empty()) {
      return Usage();
    } else {
      sources[currentLanguage].push_back(arg);
    }
  }
  if (headerDir.empty() || sourcePath.empty() || resourceDir.empty()) return Usage();

  std::map<std::string, Language> languages;
  for (const auto& [lang, files] : sources) {
    // The name becomes a folder, an archive path and a language the host
    // switches to.
    const bool plain = !lang.empty() && std::all_of(lang.begin(), lang.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '-' || c == '_';
    });
    if (!plain) {
      std::fprintf(stderr, "vmfs_catalogue_compiler: '%s' is not a language name\n", lang.c_str());
      return 1;
    }
    for (const auto& file : files) ReadSource(file, languages[lang]);
  }
  Language& base = languages[kBaseLanguage];
  CheckBase(base);
  for (const auto& [lang, language] : languages) {
    if (lang != kBaseLanguage) CheckTranslation(lang, base, language);
  }
  if (g_failed) return 1;

  const std::filesystem::path headers = std::filesystem::path(headerDir) / "resources";
  WriteIfChanged(headers / "messages.h", MessagesHeader(base));
  WriteIfChanged(headers / "builtin_catalogue.h", BuiltinHeader());
  WriteIfChanged(sourcePath, BuiltinSource(BuildBlock(base, Language())));
  std::string locales;
  for (const auto& [lang, language] : languages) {
    const std::string image = lang == kBaseLanguage ? BuildBlock(base, Language())
                                                    : BuildBlock(base, language);
    const std::filesystem::path folder = std::filesystem::path(resourceDir) / lang;
    WriteIfChanged(folder / kImageName, image);
    WriteIfChanged(folder / "resource.xml", ResourceXml(lang, base, language, image.size()));
    locales += lang + "\n";
  }
  WriteIfChanged(std::filesystem::path(resourceDir) / "locales", locales);
  return g_failed ? 1 : 0;
}
