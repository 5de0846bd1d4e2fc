// The resource library facing files it must not read: a directory, a FIFO
// that nobody writes to, files far larger than any resource. Each is refused
// at once, without being read, and the module's catalogue keeps English and
// goes on hearing language switches.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/resource_library.h"
#include "resources/resource_api.h"
#include "runtime/catalogue.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr const char* kImageName = "vmfs_item_provider.msg";

Host::ResourceLibrary& library() { return Host::ResourceLibrary::Instance(); }

// A well-formed catalogue image in which every entry reads "Z".
Bytes UniformImage() {
  const std::uint32_t count = Msg::Layout::kEntryCount;
  Bytes image(8 + 4 * std::size_t{count});
  const std::size_t textAt = image.size();
  image.insert(image.end(), {'Z', 0, 0, 0});
  const auto put = [&](std::size_t at, std::uint32_t value) {
    std::memcpy(image.data() + at, &value, sizeof value);
  };
  put(0, static_cast<std::uint32_t>(image.size()));
  put(4, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    put(8 + 4 * std::size_t{i}, static_cast<std::uint32_t>(textAt - (8 + 4 * std::size_t{i})));
  }
  return image;
}

void MakeDirectory(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }
void MakeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }
void MakeSymlinkToFifo(const std::string& path) {
  MakeFifo(path + ".fifo");
  ASSERT_EQ(symlink((path + ".fifo").c_str(), path.c_str()), 0);
}
void MakeDanglingSymlink(const std::string& path) {
  ASSERT_EQ(symlink((path + ".missing").c_str(), path.c_str()), 0);
}
// Sparse: the size is there, the blocks are not.
void MakeSized(const std::string& path, off_t size) {
  std::ofstream(path, std::ios::binary) << "Z";
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}
void MakeOneGiB(const std::string& path) { MakeSized(path, off_t{1} << 30); }
void MakeJustOverTheCap(const std::string& path) {
  MakeSized(path, static_cast<off_t>(Host::ResourceLibrary::kMaxFileSize) + 1);
}

struct Unreadable {
  const char* name;
  void (*make)(const std::string& path);
};

const Unreadable kUnreadable[] = {
    {"Directory", &MakeDirectory},
    {"Fifo", &MakeFifo},
    {"SymlinkToFifo", &MakeSymlinkToFifo},
    {"DanglingSymlink", &MakeDanglingSymlink},
    {"OneGiB", &MakeOneGiB},
    {"JustOverTheCap", &MakeJustOverTheCap},
};

// <folder>/de, empty; the language is "en" to begin with.
class ResourceFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/vmfs-hostile-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    ASSERT_EQ(mkdir((folder_ + "/de").c_str(), 0700), 0);
    library().SetFolder(folder_);
    ASSERT_TRUE(library().SetLanguage("en"));
  }

  void TearDown() override {
    library().SetLanguage("en");
    library().SetFolder("");
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  std::string ImagePath() const { return folder_ + "/de/" + kImageName; }

  std::string folder_;
};

class UnreadableResourceTest : public ResourceFolderTest,
                               public testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableResourceTest, IsRefusedUnread) {
  GetParam().make(ImagePath());
  ASSERT_TRUE(library().SetLanguage("de"));
  ResourceApi::Module* module = ResourceApi::OpenModule(u"/some/libmodule.so");
  ASSERT_NE(module, nullptr);
  Bytes contents = {1, 2, 3};
  EXPECT_FALSE(ResourceApi::LoadFile(module, kImageName, contents));
  EXPECT_TRUE(contents.empty());
  ResourceApi::CloseModule(module);
}

TEST_P(UnreadableResourceTest, ModuleKeepsEnglishAndHearsLaterSwitches) {
  const std::u16string english = Common::Message(Msg::kComponentNotFoundById);
  GetParam().make(ImagePath());
  ASSERT_TRUE(library().SetLanguage("de"));
  EXPECT_EQ(Common::Message(Msg::kComponentNotFoundById), english);

  // Once the file is sound the next switch takes it.
  ASSERT_EQ(std::system(("rm -rf '" + ImagePath() + "'").c_str()), 0);
  const Bytes image = UniformImage();
  std::ofstream(ImagePath(), std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  ASSERT_TRUE(library().SetLanguage("de"));
  EXPECT_EQ(std::u16string(Common::Message(Msg::kComponentNotFoundById)), u"Z");
  ASSERT_TRUE(library().SetLanguage("en"));
  EXPECT_EQ(Common::Message(Msg::kComponentNotFoundById), english);
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableResourceTest, testing::ValuesIn(kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

// The cap itself is allowed: a file of exactly that size is read whole.
TEST_F(ResourceFolderTest, AFileOfExactlyTheCapIsRead) {
  MakeSized(ImagePath(), static_cast<off_t>(Host::ResourceLibrary::kMaxFileSize));
  ASSERT_TRUE(library().SetLanguage("de"));
  Bytes contents;
  ASSERT_TRUE(library().LoadFile(kImageName, contents));
  ASSERT_EQ(contents.size(), Host::ResourceLibrary::kMaxFileSize);
  EXPECT_EQ(contents[0], 'Z');
  EXPECT_EQ(contents.back(), 0);
}

}  // namespace
