// Catalogue images from the host's resource library: arbitrary bytes are
// written as the image file of a language, the language is switched to, and
// then every message is looked up. The catalogue must take the image exactly
// when a plain checker written here accepts it, serve its texts unchanged,
// and otherwise keep English; nothing may read past the image. A directory
// or a FIFO in place of the image is refused without blocking.
//
// Input: the first byte chooses the form (see Build); the rest is the image
// as it stands or the material a well-formed image is made from.
//
// Every accepted image stays with the catalogue until unload (texts handed
// out earlier stay valid), so accepted images are only tried up to a budget.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "host/resource_library.h"
#include "resources/builtin_catalogue.h"
#include "runtime/catalogue.h"

namespace {

constexpr const char* kLanguage = "fz";
constexpr const char* kImageName = "vmfs_item_provider.msg";
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kEntries = Msg::Layout::kEntryCount;
constexpr std::size_t kTableEnd = kHeaderSize + 4 * kEntries;
constexpr std::size_t kAcceptedBudget = std::size_t{96} << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::uint32_t U32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0] | (at[1] << 8) | (at[2] << 16)) |
         (static_cast<std::uint32_t>(at[3]) << 24);
}

void PutU32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// --- The temporary resource folder, one per process ------------------------

std::string g_folder;

std::string LanguageFolder() { return g_folder + "/" + kLanguage; }
std::string ImagePath() { return LanguageFolder() + "/" + kImageName; }

void RemoveImage() {
  const std::string path = ImagePath();
  if (unlink(path.c_str()) != 0) rmdir(path.c_str());
}

void RemoveFolder() {
  if (g_folder.empty()) return;
  RemoveImage();
  rmdir(LanguageFolder().c_str());
  rmdir(g_folder.c_str());
}

// --- What the catalogue should accept ---------------------------------------

// Size and count in the header, the table inside the image, and every entry
// leading to a text that ends inside it: UTF-16 texts start at an even
// offset and end with a zero unit, the narrow texts at the end of the table
// end with a zero byte.
bool Acceptable(const std::vector<std::uint8_t>& image) {
  const std::size_t size = image.size();
  if (size < kHeaderSize || U32(image.data()) != size || U32(image.data() + 4) != kEntries ||
      size < kTableEnd) {
    return false;
  }
  // nextWide[i]: the first even j >= i holding a zero unit; nextByte[i]: the
  // first zero byte at or after i (size when none).
  std::vector<std::size_t> nextWide(size + 2, size), nextByte(size + 1, size);
  for (std::size_t i = size; i-- > 0;) {
    nextByte[i] = image[i] == 0 ? i : nextByte[i + 1];
    const bool wideZero = i % 2 == 0 && i + 1 < size && image[i] == 0 && image[i + 1] == 0;
    nextWide[i] = wideZero ? i : nextWide[i + 1];
  }
  for (std::size_t id = 0; id < kEntries; ++id) {
    const std::size_t entry = kHeaderSize + 4 * id;
    const std::uint64_t text = entry + std::uint64_t{U32(image.data() + entry)};
    if (text >= size) return false;
    if (id >= Msg::Layout::kFirstNarrowId) {
      if (nextByte[text] == size) return false;
    } else if (text % 2 != 0 || nextWide[text] == size) {
      return false;
    }
  }
  return true;
}

// --- Images from the input --------------------------------------------------

// data[0] % 4: 0 the rest as it stands; 1 a well-formed header and table
// over texts from the input; 2 a directory, 3 a FIFO where the image should be.
// Form 1: flags byte (bit 0: size field one off, bit 1: count one off), n,
// n 16-bit text positions used in turn by the entries (bit 15: odd), texts.
std::vector<std::uint8_t> Build(const std::uint8_t* data, std::size_t size) {
  if (data[0] % 4 == 0) return std::vector<std::uint8_t>(data + 1, data + size);
  const std::uint8_t flags = size > 1 ? data[1] : 0;
  const std::size_t n = size > 2 ? 1 + data[2] % 32 : 1;
  std::size_t at = 3;
  std::vector<std::uint16_t> positions;
  for (std::size_t i = 0; i < n; ++i, at += 2) {
    positions.push_back(at + 1 < size ? static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8)) : 0);
  }
  const std::size_t textsSize = at < size ? size - at : 0;
  std::vector<std::uint8_t> image(kTableEnd + textsSize);
  if (textsSize > 0) std::memcpy(image.data() + kTableEnd, data + at, textsSize);
  PutU32(image, 0, static_cast<std::uint32_t>(image.size() + (flags & 1 ? (flags & 4 ? 1 : -1) : 0)));
  PutU32(image, 4, static_cast<std::uint32_t>(kEntries + (flags & 2 ? 1 : 0)));
  for (std::size_t id = 0; id < kEntries; ++id) {
    const std::uint16_t p = positions[id % n];
    const std::size_t target = kTableEnd + ((p & 0x7FFF) % (textsSize + 3)) * 2 + (p >> 15);
    const std::size_t entry = kHeaderSize + 4 * id;
    PutU32(image, entry, static_cast<std::uint32_t>(target - entry));
  }
  return image;
}

bool WriteImage(const std::vector<std::uint8_t>& image) {
  std::FILE* file = std::fopen(ImagePath().c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = image.empty() || std::fwrite(image.data(), 1, image.size(), file) == image.size();
  return std::fclose(file) == 0 && written;
}

const char16_t* BuiltinText(std::size_t id) {
  const unsigned char* block = Msg::Detail::kBuiltinCatalogue;
  const unsigned char* entry = block + kHeaderSize + 4 * id;
  return reinterpret_cast<const char16_t*>(entry + U32(entry));
}

std::u16string WideAt(const std::vector<std::uint8_t>& image, std::size_t at) {
  std::u16string text;
  for (; at + 1 < image.size(); at += 2) {
    const char16_t unit = static_cast<char16_t>(image[at] | (image[at + 1] << 8));
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/vmfs-fuzz-catalogue-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  g_folder = pattern;
  if (mkdir(LanguageFolder().c_str(), 0700) != 0) std::abort();
  std::atexit(RemoveFolder);
  Host::ResourceLibrary::Instance().SetFolder(g_folder);
  Check(Common::Message(0) == BuiltinText(0));  // subscribes the catalogue
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned form = data[0] % 4;
  std::vector<std::uint8_t> image;
  bool expected = false;
  if (form == 2) {
    Check(mkdir(ImagePath().c_str(), 0700) == 0);
  } else if (form == 3) {
    Check(mkfifo(ImagePath().c_str(), 0600) == 0);
  } else {
    image = Build(data, size);
    expected = Acceptable(image);
    if (expected) {
      // Only images not seen before cost memory.
      static std::unordered_set<std::size_t> seen;
      static std::size_t kept = 0;
      const std::size_t hash = std::hash<std::string_view>()(
          std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
      if (seen.count(hash) == 0) {
        if (kept + image.size() > kAcceptedBudget) return 0;
        seen.insert(hash);
        kept += image.size();
      }
    }
    Check(WriteImage(image));
  }
  Check(Host::ResourceLibrary::Instance().SetLanguage(kLanguage));
  RemoveImage();

  const bool accepted = Common::Message(0) != BuiltinText(0);
  Check(accepted == expected);
  for (std::size_t id = 0; id < kEntries; ++id) {
    const std::size_t entry = kHeaderSize + 4 * id;
    const std::size_t at = accepted ? entry + U32(image.data() + entry) : 0;
    if (id >= Msg::Layout::kFirstNarrowId) {
      const char* text = Common::NarrowMessage(static_cast<std::uint32_t>(id));
      Check(text != nullptr);
      if (accepted) Check(std::strcmp(text, reinterpret_cast<const char*>(image.data() + at)) == 0);
    } else {
      const char16_t* text = Common::Message(static_cast<std::uint32_t>(id));
      Check(text != nullptr && Common::IsInCurrentCatalogue(text));
      if (accepted) {
        Check(std::u16string(text) == WideAt(image, at));
      } else {
        Check(text == BuiltinText(id));
      }
    }
  }
  // Placeholders in whatever texts came: formatting stays inside them.
  for (std::size_t i = 1; i + 1 < size && i < 9; i += 2) {
    const std::uint32_t id = static_cast<std::uint32_t>((data[i] | (data[i + 1] << 8)) % kEntries);
    if (id < Msg::Layout::kFirstNarrowId) Common::FormatMessage(id, {u"zero", u"one"});
  }
  return 0;
}
