// The resource archive a module file carries, read by the reference host:
// the ELF layer that finds the ".zip" section, the ZIP layer that serves
// its files, and the resource library that puts both behind OpenModule and
// LoadFile. Hostile module files and archives are refused whole, and the
// module keeps its built-in English.

#include "host/module_archive.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/dynamic_caster.h"
#include "gtob/gxt/item_provider_addon.h"
#include "host/component_registry.h"
#include "host/module_host.h"
#include "host/resource_library.h"
#include "resources/resource_api.h"
#include "runtime/strings.h"
#include "zip_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Host::ModuleArchive;
// The per-language message file looked up as "<language>/" plus this name, both inside module
// archives and in override folders.
constexpr const char* kImageName = "vmfs_item_provider.msg";

// Reads the whole file in binary mode. A file that cannot be opened yields empty bytes, so
// comparisons against a missing resource fail visibly instead of throwing.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file. Write errors are not checked here; the tests that use the file
// detect them when they compare what is later served.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Copies the characters without a terminating NUL, so Text("abc") has exactly three bytes.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A unique scratch directory that lives as long as the object and is removed recursively, with
// everything in it, when the object is destroyed.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/vmfs-archive-XXXXXX";
    // mkdtemp replaces the six X's in the pattern to form a unique name, then creates that
    // directory.
    path_ = mkdtemp(pattern);
  }
  // The "(void)!" discards the result of std::system without an unused-result warning. The path is
  // single-quoted for the shell.
  ~TempDir() { (void)!std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// ---------------------------------------------------------------- ZIP layer

const TestZip::Bytes& SoundArchive() {
  // The archive is built once and shared by every test that calls this. It includes a "de/" folder
  // entry, which ServesTheFilesOfASoundArchive expects to be absent from Names() and unreadable.
  static const TestZip::Bytes zip = TestZip::Make({
      {"locales", "de\nen\n"},
      {"de/", ""},
      {"de/vmfs_item_provider.msg", std::string(3000, 'd'), true},
      {"de/resource.xml", "<resources/>"},
  });
  return zip;
}

TEST(ModuleArchiveTest, ServesTheFilesOfASoundArchive) {
  std::unique_ptr<ModuleArchive> archive = ModuleArchive::Open(SoundArchive());
  ASSERT_NE(archive, nullptr);
  // Names() lists files in archive order and leaves out the folder entry.
  EXPECT_EQ(archive->Names(), (std::vector<std::string>{"locales", "de/vmfs_item_provider.msg",
                                                        "de/resource.xml"}));
  Bytes contents;
  ASSERT_TRUE(archive->Read("de/vmfs_item_provider.msg", contents));
  EXPECT_EQ(contents, Bytes(3000, 'd'));
  ASSERT_TRUE(archive->Read("locales", contents));
  EXPECT_EQ(contents, Text("de\nen\n"));
  // The buffer is preset to a non-empty value, so each failed Read must actively clear it rather
  // than leave it untouched.
  contents = {1};
  // The lookup is exact and case-sensitive: the folder entry, the folder without its slash,
  // another language, the empty name and "LOCALES" all miss.
  for (const char* missing : {"de/", "de", "fr/vmfs_item_provider.msg", "", "LOCALES"}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(archive->Read(missing, contents));
    EXPECT_TRUE(contents.empty());
  }
}

// The cap is inclusive. Paired with DeclaredSizeOverTheCap at kMaxFileSize + 1, this pins the
// limit to one exact value.
TEST(ModuleArchiveTest, AFileOfExactlyTheCapIsServed) {
  const std::string zeros(ModuleArchive::kMaxFileSize, '\0');
  std::unique_ptr<ModuleArchive> archive =
      ModuleArchive::Open(TestZip::Make({{"big", zeros, true}}));
  ASSERT_NE(archive, nullptr);
  Bytes contents;
  ASSERT_TRUE(archive->Read("big", contents));
  EXPECT_EQ(contents.size(), ModuleArchive::kMaxFileSize);
}

// Builds count one-byte files named f0, f1, and so on. All names differ, so only the number of
// entries can trip the limit.
TestZip::Bytes WithManyEntries(std::size_t count) {
  std::vector<TestZip::Entry> entries;
  for (std::size_t i = 0; i < count; ++i) entries.push_back({"f" + std::to_string(i), "x"});
  return TestZip::Make(entries);
}

// One named way to build a bad archive. The name becomes the test-name suffix, and make builds
// fresh bytes for each test.
struct HostileArchive {
  const char* name;
  std::function<TestZip::Bytes()> make;
};

const HostileArchive kRefusedArchives[] = {
    {"NotAnArchive", [] { return Text("PK\x03\x04" "but nothing more"); }},
    {"Truncated",
     [] {
       // Assuming the archive has no ZIP comment, cutting 30 bytes removes the whole 22-byte end
       // record plus the tail of the central directory.
       TestZip::Bytes zip = SoundArchive();
       zip.resize(zip.size() - 30);
       return zip;
     }},
    {"CentralDirectoryOutside",
     [] {
       TestZip::Bytes zip = SoundArchive();
       // Offset 16 in the ZIP end record holds where the central directory starts. Pointing it
       // about 2 GiB in lands far outside the archive.
       TestZip::Patch32(zip, TestZip::EndRecord(zip) + 16, 0x7FFFFFF0);
       return zip;
     }},
    {"CentralDirectoryTooLong",
     [] {
       TestZip::Bytes zip = SoundArchive();
       // Offset 12 in the end record holds the central directory's length. The new length runs
       // past the end of the file.
       TestZip::Patch32(zip, TestZip::EndRecord(zip) + 12, 0x7FFFFFF0);
       return zip;
     }},
    {"LocalHeaderOutside",
     [] {
       TestZip::Bytes zip = TestZip::Make({{"de/x", "abc"}});
       // The central entry's local-header offset (42 bytes into the entry).
       const std::size_t central = zip.size() - 22 - (46 + 4);
       TestZip::Patch32(zip, central + 42, 0x00FFFFFF);
       return zip;
     }},
    {"ParentFolder", [] { return TestZip::Make({{"de/../../etc/passwd", "x"}}); }},
    {"DotDotInAName", [] { return TestZip::Make({{"..", "x"}}); }},
    {"AbsolutePath", [] { return TestZip::Make({{"/etc/passwd", "x"}}); }},
    {"Backslash", [] { return TestZip::Make({{"de\\vmfs_item_provider.msg", "x"}}); }},
    {"ControlCharacter", [] { return TestZip::Make({{"de/\n.msg", "x"}}); }},
    {"EmptyName", [] { return TestZip::Make({{"", "x"}}); }},
    {"NameTwice", [] { return TestZip::Make({{"de/x", "1"}, {"de/x", "2"}}); }},
    {"DeclaredSizeOverTheCap",
     [] {
       // The declared size alone exceeds the cap. Open must refuse from the header, before
       // inflating anything.
       return TestZip::Make({{"big", "x", false,
                              static_cast<std::uint32_t>(ModuleArchive::kMaxFileSize + 1)}});
     }},
    {"DeclaredOneGiB", [] { return TestZip::Make({{"big", "x", true, 1u << 30}}); }},
    {"TooManyEntries", [] { return WithManyEntries(ModuleArchive::kMaxEntries + 1); }},
};

class RefusedArchiveTest : public testing::TestWithParam<HostileArchive> {};

// A null result means nothing in the archive is ever served, even its harmless files.
TEST_P(RefusedArchiveTest, IsRefusedWhole) {
  EXPECT_EQ(ModuleArchive::Open(GetParam().make()), nullptr);
}

// The param name becomes the test name, so every name in these tables must be a valid identifier.
INSTANTIATE_TEST_SUITE_P(Archives, RefusedArchiveTest, testing::ValuesIn(kRefusedArchives),
                         [](const auto& info) { return std::string(info.param.name); });

// Archives that open but whose file must not be served: its bytes are not
// what the headers declare. Reading stops at the cap, whatever was declared.
const HostileArchive kUnreadableFiles[] = {
    {"BombDeclaredSmall",
     [] {
       // The data inflates to 1 MiB more than the cap but declares only 1000 bytes. The reader
       // must stop at the cap and not trust the header.
       return TestZip::Make(
           {{"f", std::string(ModuleArchive::kMaxFileSize + (1 << 20), '\0'), true, 1000}});
     }},
    {"BombDeclaredAtTheCap",
     [] {
       // The declared size sits exactly at the cap, so Open accepts it. The data is one byte
       // longer, so Read must fail once it passes the cap.
       return TestZip::Make({{"f", std::string(ModuleArchive::kMaxFileSize + 1, '\0'), true,
                              static_cast<std::uint32_t>(ModuleArchive::kMaxFileSize)}});
     }},
    {"DeflatedShorterThanDeclared", [] { return TestZip::Make({{"f", "abc", true, 10}}); }},
    {"ChecksumMismatch", [] { return TestZip::Make({{"f", "abc", false, std::nullopt, 1234}}); }},
    {"DeflatedChecksumMismatch",
     [] { return TestZip::Make({{"f", std::string(5000, 'a'), true, std::nullopt, 1234}}); }},
    {"NotDeflateData",
     [] {
       TestZip::Bytes zip = TestZip::Make({{"f", std::string(100, 'a'), true}});
       // The local header is 30 fixed bytes plus the one-byte name "f", so bytes 31 to 34 are the
       // start of the deflate data. Per the deflate format, a first byte of 0xFF sets block type
       // 11, which is reserved and invalid.
       for (std::size_t i = 30 + 1; i < 30 + 1 + 4; ++i) zip[i] = 0xFF;  // the deflate stream
       return zip;
     }},
};

class UnreadableFileTest : public testing::TestWithParam<HostileArchive> {};

TEST_P(UnreadableFileTest, IsNotServed) {
  std::unique_ptr<ModuleArchive> archive = ModuleArchive::Open(GetParam().make());
  ASSERT_NE(archive, nullptr);
  Bytes contents;
  EXPECT_FALSE(archive->Read("f", contents));
  EXPECT_TRUE(contents.empty());
  // Even after inflating up to the cap, a failed read must not leave a large allocation behind in
  // the caller's buffer.
  EXPECT_LT(contents.capacity(), std::size_t{1} << 20);  // nothing kept
}

INSTANTIATE_TEST_SUITE_P(Archives, UnreadableFileTest, testing::ValuesIn(kUnreadableFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- ELF layer

// A minimal ELF file: header, section names, the archive, then the section
// headers [null, .shstrtab, .zip].
struct ElfImage {
  // The names table sits directly after the 64-byte ELF header.
  static constexpr std::size_t kNamesAt = sizeof(Elf64_Ehdr);
  // The literal's size, 16 bytes, includes its final NUL. ".shstrtab" starts at offset 1, and
  // ".zip" at 1 + 9 + 1 = 11.
  static constexpr char kNames[] = "\0.shstrtab\0.zip";  // ".zip" at 11

  explicit ElfImage(const Bytes& archive) {
    bytes.resize(kNamesAt);
    bytes.insert(bytes.end(), kNames, kNames + sizeof kNames);
    const std::size_t archiveAt = bytes.size();
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    // Rounds up to a multiple of 8 so the section header table is aligned. For example, a size of
    // 64 + 16 + 101 = 181 becomes 184.
    bytes.resize((bytes.size() + 7) / 8 * 8);
    const std::size_t tableAt = bytes.size();
    // Three zeroed entries are added. Entry 0 stays the null section unless a test rewrites it.
    bytes.resize(tableAt + 3 * sizeof(Elf64_Shdr));

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_shoff = tableAt;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 3;
    header.e_shstrndx = 1;
    // The header is written first because SetSection finds the table through e_shoff in the stored
    // header.
    SetHeader(header);

    Elf64_Shdr names{};
    // Offset 1 in the names table is ".shstrtab". Section 2 below uses 11, which is ".zip".
    names.sh_name = 1;
    names.sh_type = SHT_STRTAB;
    names.sh_offset = kNamesAt;
    names.sh_size = sizeof kNames;
    SetSection(1, names);
    Elf64_Shdr zip{};
    zip.sh_name = 11;
    zip.sh_type = SHT_PROGBITS;
    zip.sh_offset = archiveAt;
    zip.sh_size = archive.size();
    SetSection(2, zip);
  }

  Elf64_Ehdr Header() const {
    Elf64_Ehdr header;
    // memcpy reads the struct from an unaligned byte buffer without aliasing problems.
    std::memcpy(&header, bytes.data(), sizeof header);
    return header;
  }
  void SetHeader(const Elf64_Ehdr& header) { std::memcpy(bytes.data(), &header, sizeof header); }
  Elf64_Shdr Section(std::size_t i) const {
    Elf64_Shdr section;
    // The entry address uses sizeof the struct, not e_shentsize. This keeps the helpers working
    // after OddEntrySize changes that field.
    std::memcpy(&section, bytes.data() + Header().e_shoff + i * sizeof section, sizeof section);
    return section;
  }
  void SetSection(std::size_t i, const Elf64_Shdr& section) {
    std::memcpy(bytes.data() + Header().e_shoff + i * sizeof section, &section, sizeof section);
  }
  // Read-modify-write helpers: the change function edits a copy, which is stored back afterwards.
  void Header(const std::function<void(Elf64_Ehdr&)>& change) {
    Elf64_Ehdr header = Header();
    change(header);
    SetHeader(header);
  }
  void Section(std::size_t i, const std::function<void(Elf64_Shdr&)>& change) {
    Elf64_Shdr section = Section(i);
    change(section);
    SetSection(i, section);
  }

  Bytes bytes;
};

bool SectionOf(const Bytes& elf, Bytes& section) {
  // Wraps the image in an in-memory source, the same route a module file's bytes take.
  return Host::ReadArchiveSection(Host::MemorySource(elf.data(), elf.size()), section);
}

TEST(ArchiveSectionTest, IsFoundInASoundImage) {
  ElfImage image(SoundArchive());
  Bytes section;
  ASSERT_TRUE(SectionOf(image.bytes, section));
  EXPECT_EQ(section, SoundArchive());

  // Many sections: the count and the names index move to section 0.
  image.Header([](Elf64_Ehdr& h) {
    // In ELF extended numbering, a count of 0 means the real count is in section 0's sh_size, and
    // SHN_XINDEX means the names index is in section 0's sh_link.
    h.e_shnum = 0;
    h.e_shstrndx = SHN_XINDEX;
  });
  image.Section(0, [](Elf64_Shdr& s) {
    s.sh_size = 3;
    s.sh_link = 1;
  });
  ASSERT_TRUE(SectionOf(image.bytes, section));
  EXPECT_EQ(section, SoundArchive());
}

struct HostileElf {
  const char* name;
  std::function<void(ElfImage&)> change;
};

const HostileElf kHostileElves[] = {
    {"NotElf", [](ElfImage& i) { i.bytes[1] = 'X'; }},
    {"Elf32", [](ElfImage& i) { i.bytes[EI_CLASS] = ELFCLASS32; }},
    {"BigEndian", [](ElfImage& i) { i.bytes[EI_DATA] = ELFDATA2MSB; }},
    {"HeaderCut", [](ElfImage& i) { i.bytes.resize(40); }},
    {"TableCut", [](ElfImage& i) { i.bytes.resize(i.bytes.size() - 10); }},
    {"NoSectionTable", [](ElfImage& i) { i.Header([](Elf64_Ehdr& h) { h.e_shoff = 0; }); }},
    {"OddEntrySize", [](ElfImage& i) { i.Header([](Elf64_Ehdr& h) { h.e_shentsize = 40; }); }},
    {"TableOutside",
     [](ElfImage& i) { i.Header([](Elf64_Ehdr& h) { h.e_shoff = ~std::uint64_t{0} - 8; }); }},
    {"NamesIndexTooLarge", [](ElfImage& i) { i.Header([](Elf64_Ehdr& h) { h.e_shstrndx = 3; }); }},
    {"NamesOutside",
     [](ElfImage& i) { i.Section(1, [](Elf64_Shdr& s) { s.sh_offset = 1u << 30; }); }},
    {"NamesWithoutBytes",
     [](ElfImage& i) { i.Section(1, [](Elf64_Shdr& s) { s.sh_type = SHT_NOBITS; }); }},
    {"NameOutsideNames",
     [](ElfImage& i) { i.Section(2, [](Elf64_Shdr& s) { s.sh_name = 0xFFFFFFF0; }); }},
    {"NoZipSection", [](ElfImage& i) { i.Section(2, [](Elf64_Shdr& s) { s.sh_name = 1; }); }},
    {"TwoZipSections", [](ElfImage& i) { i.Section(1, [](Elf64_Shdr& s) { s.sh_name = 11; }); }},
    {"ZipWithoutBytes",
     [](ElfImage& i) { i.Section(2, [](Elf64_Shdr& s) { s.sh_type = SHT_NOBITS; }); }},
    {"ZipOutside",
     [](ElfImage& i) {
       const std::uint64_t size = i.bytes.size();
       // Starting 4 bytes before the end of the file, the archive's length runs past the end.
       i.Section(2, [size](Elf64_Shdr& s) { s.sh_offset = size - 4; });
     }},
    {"ZipSizeWraps",
     [](ElfImage& i) { i.Section(2, [](Elf64_Shdr& s) { s.sh_size = ~std::uint64_t{0}; }); }},
    {"CountInSectionZeroTooLarge",
     [](ElfImage& i) {
       i.Header([](Elf64_Ehdr& h) { h.e_shnum = 0; });
       // An extended count of 2^40 is far more than the table in the file can hold.
       i.Section(0, [](Elf64_Shdr& s) { s.sh_size = std::uint64_t{1} << 40; });
     }},
};

class HostileElfTest : public testing::TestWithParam<HostileElf> {};

TEST_P(HostileElfTest, HasNoArchive) {
  ElfImage image(SoundArchive());
  GetParam().change(image);
  // The preset byte checks that a refused image also clears the output.
  Bytes section = {1};
  EXPECT_FALSE(SectionOf(image.bytes, section));
  EXPECT_TRUE(section.empty());
}

INSTANTIATE_TEST_SUITE_P(Images, HostileElfTest, testing::ValuesIn(kHostileElves),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that claims to be huge: only what the headers point at is read,
// and a section over the cap is refused before anything is allocated.
class HugeSource final : public Host::ByteSource {
 public:
  explicit HugeSource(const Bytes& start) : start_(start) {}
  std::uint64_t Size() const override { return std::uint64_t{1} << 40; }
  bool Read(std::uint64_t offset, void* out, std::size_t length) const override {
    // The check is written as a subtraction, so offset plus length can never overflow.
    if (offset > Size() || length > Size() - offset) return false;
    std::memset(out, 0, length);
    // Only the part of the request that overlaps the real image is copied; the rest stays zero.
    if (offset < start_.size())
      std::memcpy(out, start_.data() + offset,
                  std::min<std::uint64_t>(length, start_.size() - offset));
    return true;
  }

 private:
  // Holds a reference, so the bytes must outlive the source. Each test passes its own image, which
  // is in scope for the whole call.
  const Bytes& start_;
};

TEST(ArchiveSectionTest, ASectionOverTheCapIsRefusedUnread) {
  ElfImage image(SoundArchive());
  // At this size the section still fits inside the claimed 2^40-byte file, so only the cap can
  // refuse it.
  image.Section(2, [](Elf64_Shdr& s) { s.sh_size = Host::kMaxArchiveSize + 1; });
  Bytes section;
  EXPECT_FALSE(Host::ReadArchiveSection(HugeSource(image.bytes), section));
  image.Section(2, [](Elf64_Shdr& s) { s.sh_size = Host::kMaxArchiveSize; });
  // Exactly at the cap, the section is read, zero tail included.
  EXPECT_TRUE(Host::ReadArchiveSection(HugeSource(image.bytes), section));
  EXPECT_EQ(section.size(), Host::kMaxArchiveSize);
}

// ------------------------------------------------------- the built module

TEST(BuiltModuleTest, CarriesEveryLanguageOfTheResourceFolder) {
  std::unique_ptr<ModuleArchive> archive = ModuleArchive::OpenModuleFile(VMFS_MODULE_PATH);
  ASSERT_NE(archive, nullptr);
  Bytes locales;
  ASSERT_TRUE(archive->Read("locales", locales));
  EXPECT_EQ(locales, ReadFile(std::string(VMFS_RESOURCE_DIR) + "/locales"));
  std::vector<std::string> expected = {"locales"};
  std::string languages(locales.begin(), locales.end());
  // Splits "locales" at each newline; any text after the last newline is ignored. "de\nen\n"
  // yields "de", then "en".
  for (std::size_t at = 0, end; (end = languages.find('\n', at)) != std::string::npos;
       at = end + 1) {
    const std::string language = languages.substr(at, end - at);
    for (const char* file : {"resource.xml", kImageName}) {
      const std::string name = language + "/" + file;
      expected.push_back(name);
      Bytes contents;
      ASSERT_TRUE(archive->Read(name, contents)) << name;
      EXPECT_EQ(contents, ReadFile(std::string(VMFS_RESOURCE_DIR) + "/" + name)) << name;
    }
  }
  // The exact list and order: "locales" first, then each language's resource.xml and message file.
  // Nothing else may be in the archive.
  EXPECT_EQ(archive->Names(), expected);
  EXPECT_NE(languages.find("de\n"), std::string::npos);
  EXPECT_NE(languages.find("en\n"), std::string::npos);
}

// ------------------------------------------------ the resource library

Host::ResourceLibrary& library() { return Host::ResourceLibrary::Instance(); }

class ModuleResourcesTest : public testing::Test {
 protected:
  // The library is a process-wide singleton, so each test starts without a folder left by an
  // earlier test.
  void SetUp() override { library().SetFolder(""); }
  void TearDown() override {
    // Restores English and no folder so later tests see the same starting state.
    library().SetLanguage("en");
    library().SetFolder("");
  }

  static Bytes Load(const std::u16string& modulePath, const char* name = kImageName) {
    ResourceApi::Module* module = ResourceApi::OpenModule(modulePath.c_str());
    EXPECT_NE(module, nullptr);
    // The preset bytes must be cleared whenever LoadFile fails, so a failed load returns empty.
    Bytes contents = {1, 2, 3};
    if (!ResourceApi::LoadFile(module, name, contents)) {
      EXPECT_TRUE(contents.empty());
    }
    ResourceApi::CloseModule(module);
    return contents;
  }

  // OpenModule takes a UTF-16 path, so the build-time UTF-8 path is widened first.
  static std::u16string ModulePath() { return Common::Widen(VMFS_MODULE_PATH); }
  static Bytes Image(const char* language) {
    return ReadFile(std::string(VMFS_RESOURCE_DIR) + "/" + language + "/" + kImageName);
  }

  TempDir dir_;
};

TEST_F(ModuleResourcesTest, TheModuleFileServesTheCurrentLanguage) {
  struct Case {
    const char* language;
    Bytes expected;
  };
  // "fr" is not carried by the module, so the expected bytes are empty.
  for (const Case& c : {Case{"de", Image("de")}, Case{"en", Image("en")}, Case{"fr", {}}}) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(library().SetLanguage(c.language));
    // Stops the German case from passing by accident: if its source file were missing, the empty
    // expectation would match a failed load.
    ASSERT_FALSE(c.language == std::string("de") && c.expected.empty());
    EXPECT_EQ(Load(ModulePath()), c.expected);
  }
  // The names still have to stay inside their language folder.
  ASSERT_TRUE(library().SetLanguage("de"));
  // From the "de" folder, "../locales" would reach the archive's top-level file, so it must be
  // refused.
  EXPECT_TRUE(Load(ModulePath(), "../locales").empty());
  EXPECT_TRUE(Load(ModulePath(), "").empty());
}

TEST_F(ModuleResourcesTest, AFolderOverridesTheModuleWhereItHasTheFile) {
  ASSERT_EQ(mkdir((dir_.Path() + "/de").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_.Path() + "/en").c_str(), 0700), 0);
  WriteFile(dir_.Path() + "/de/" + kImageName, Text("override"));
  // The English name exists only as a FIFO, so "en" falls back to the module's own copy (checked
  // below).
  ASSERT_EQ(mkfifo((dir_.Path() + "/en/" + kImageName).c_str(), 0600), 0);  // unreadable
  library().SetFolder(dir_.Path());

  ASSERT_TRUE(library().SetLanguage("de"));
  EXPECT_EQ(Load(ModulePath()), Text("override"));
  ASSERT_TRUE(library().SetLanguage("en"));
  EXPECT_EQ(Load(ModulePath()), Image("en"));
}

TEST_F(ModuleResourcesTest, AModuleFileWithoutASoundArchiveServesNothing) {
  ASSERT_TRUE(library().SetLanguage("de"));
  const std::string hostile = dir_.Path() + "/hostile.so";
  // The name would resolve to the real German file, but the ".." alone makes the whole archive
  // refused.
  ElfImage image(TestZip::Make({{"de/../de/vmfs_item_provider.msg", "x"}}));
  WriteFile(hostile, image.bytes);
  const std::string fifo = dir_.Path() + "/fifo.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A hostile archive, a FIFO, a directory and a missing file: none of them serves anything.
  for (const std::string& path : {hostile, fifo, dir_.Path(), dir_.Path() + "/missing.so"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(Load(Common::Widen(path.c_str())).empty());
  }
  // 0xD800 is an unpaired high surrogate, so the path cannot be converted to a file name at all.
  const std::u16string loneSurrogate = {u'/', u't', u'm', u'p', u'/', char16_t{0xD800}};
  EXPECT_TRUE(Load(loneSurrogate).empty());  // not even a file name
}

// The module itself: German from its own file with no folder at all, and
// English when its archive is hostile.
class ModuleLanguageTest : public ModuleResourcesTest {
 protected:
  // GetProvider with no components: a catalogue message of the module.
  static std::string ProviderMessage(const std::string& modulePath) {
    Host::ModuleHost host;
    EXPECT_FALSE(host.Load(modulePath));
    host.Initialize();
    // The add-on is found by name and cast. If either step fails, the test fails instead of
    // crashing.
    Core::Addon* addon = host.Find("VmfsItemProvider");
    auto* items = addon ? Common::CastTo<Gtob::Gxt::ItemProviderAddOn>(*addon) : nullptr;
    if (items == nullptr) {
      ADD_FAILURE() << "no VmfsItemProvider add-on";
      return "";
    }
    Host::ComponentRegistry registry;
    Gtob::Gxt::ItemProvider* provider = nullptr;
    // Called with an empty registry, GetProvider returns a message in whatever language the
    // library has selected at that moment.
    return Common::ConvertToUtf8(items->GetProvider(registry, provider).Message());
  }
};

TEST_F(ModuleLanguageTest, TranslationsTravelInsideTheModule) {
  ASSERT_TRUE(library().SetLanguage("en"));
  const std::string english = ProviderMessage(VMFS_MODULE_PATH);
  ASSERT_TRUE(library().SetLanguage("de"));
  // The language is switched between calls; the two messages must differ, and the German one must
  // contain German text.
  const std::string german = ProviderMessage(VMFS_MODULE_PATH);
  EXPECT_NE(german, english);
  EXPECT_NE(german.find("Komponente"), std::string::npos) << german;

  // The same module with a hostile archive in its section keeps English.
  const std::string copy = dir_.Path() + "/libvmfs_item_provider.so";
  const std::string bad = dir_.Path() + "/bad.zip";
  // The declared 1 GiB makes the copy's archive refused whole, just like DeclaredOneGiB.
  WriteFile(bad, TestZip::Make({{"de/vmfs_item_provider.msg", "x", true, 1u << 30}}));
  // objcopy writes a copy of the module with its .zip section replaced, leaving the built module
  // untouched.
  ASSERT_EQ(std::system(("'" VMFS_OBJCOPY "' --update-section .zip='" + bad + "' '" VMFS_MODULE_PATH
                         "' '" + copy + "'").c_str()),
            0);
  // The language is still "de" here, so receiving the English message shows the module fell back
  // to its built-in English.
  EXPECT_EQ(ProviderMessage(copy), english);
}

}  // namespace
