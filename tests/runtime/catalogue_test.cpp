// The message catalogue: first lookup, language switching through the
// resource library, image acceptance and placeholder substitution.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "fake_resource_api.h"
#include "runtime/catalogue.h"
#include "runtime/error_frame.h"
#include "runtime/error_source.h"
#include "runtime/strings.h"

// Declares this file as an error source; the Common::Error objects built below with VMFS_HERE take
// their location from it.
VMFS_ERROR_SOURCE("tests/runtime/catalogue_test", 0xCA7A000000000000ull);

namespace {

using Image = std::vector<std::uint8_t>;

// These are the English and German texts of kComponentNotFoundById with the placeholder unfilled.
// Comparing a lookup against them tells which catalogue answered.
constexpr const char16_t* kEnglishNotFound = u"Cannot find a component with ID '{0}'.";
constexpr const char16_t* kGermanNotFound = u"Es wurde keine Komponente mit der ID '{0}' gefunden.";

// Reads the German catalogue file from the directory named by VMFS_RESOURCE_DIR, afresh on each
// call. The result is the byte image a language event hands to the module.
Image GermanImage() {
  return FakeResources::ReadFile(std::string(VMFS_RESOURCE_DIR) + "/de/vmfs_item_provider.msg");
}

// Stores the value in host byte order at byte offset at. memcpy avoids an unaligned store, and at
// + 4 must not exceed the image size.
void PutU32(Image& image, std::size_t at, std::uint32_t value) {
  std::memcpy(image.data() + at, &value, sizeof value);
}

// A well-formed image of `count` entries that all read `text`.
Image UniformImage(std::uint32_t count, const std::u16string& text) {
  // The layout is a 4-byte total size, a 4-byte entry count, one 4-byte offset per entry, then the
  // text as UTF-16. The vector starts zero-filled over header and table, so with 2430 entries the
  // text begins at byte 8 + 9720 = 9728.
  Image image(8 + 4 * std::size_t{count});
  const std::size_t textAt = image.size();
  // Each UTF-16 unit is appended low byte first.
  for (char16_t unit : text) {
    image.push_back(static_cast<std::uint8_t>(unit));
    image.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  // A zero unit ends the text; with text "Z" the image is 9728 + 4 = 9732 bytes.
  image.insert(image.end(), {0, 0});
  // The size is written only after the text is appended, so it covers the whole image.
  PutU32(image, 0, static_cast<std::uint32_t>(image.size()));
  PutU32(image, 4, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each offset is relative to the entry's own position, so every entry reaches the same text.
    // Entry 0 at byte 8 stores 9728 - 8 = 9720, and entry 2429 at byte 9724 stores 4.
    PutU32(image, 8 + 4 * i, static_cast<std::uint32_t>(textAt - (8 + 4 * i)));
  }
  return image;
}

// Every test starts subscribed with English in use. english_ keeps the English pointer so tests
// can check identity, not just content.
class CatalogueTest : public testing::Test {
 protected:
  void SetUp() override {
    // The first lookup subscribes; later switches reach the module.
    ASSERT_NE(Common::Message(Msg::kBuild), nullptr);
    // Resets to English first, so the pointer taken next is the one every return to English must
    // yield.
    FakeResources::SwitchLanguage(std::nullopt);
    english_ = Common::Message(Msg::kComponentNotFoundById);
  }
  // Restores English so the next test starts from the same state whatever this one switched to.
  void TearDown() override { FakeResources::SwitchLanguage(std::nullopt); }

  const char16_t* english_ = nullptr;
};

// Runs in a fresh process: describes what went wrong with the first lookup.
std::string FirstLookupFailure() {
  auto& state = FakeResources::Get();
  std::string failure;
  // Keeps only the first failing description, so the message names the earliest broken
  // expectation.
  const auto check = [&](bool ok, const char* what) {
    if (!ok && failure.empty()) failure = what;
  };
  // Zero here shows the subscription waits for the first lookup rather than module load.
  check(state.subscriptions == 0, "subscribed before the first lookup");
  // This is a sentinel value; any library call inside the lookup that sets errno shows up as a
  // change.
  errno = 4242;
  const char16_t* build = Common::Message(Msg::kBuild);
  check(errno == 4242, "errno changed by the first lookup");
  check(build && std::u16string(build) == u"build", "entry 0 is not \"build\"");
  Common::Message(Msg::kComponentNotFoundById);
  check(state.subscriptions == 1, "not subscribed exactly once");
  check(state.loadedNames == std::vector<std::string>{"vmfs_item_provider.msg"},
        "catalogue file not requested once at subscription");
  // Two opens are expected: first with a null path, recorded as "<null>", then the module's own
  // path.
  check(state.openedPaths.size() == 2 && state.openedPaths[0] == u"<null>",
        "null path not opened first");
  // Exactly one close is expected, so the null-path handle is released while the other stays open.
  check(state.closed == 1, "the process handle was kept open");
  // openedPaths[1] is read only when both opens happened; otherwise the size check has already
  // failed.
  if (state.openedPaths.size() == 2) {
    const std::string path = Common::ConvertToUtf8(state.openedPaths[1]);
    // Comparing inode and device rather than strings accepts any spelling of the same file; on
    // Linux /proc/self/exe names the running program.
    struct stat self {}, opened {};
    check(!path.empty() && path[0] == '/', "module path is not absolute");
    check(stat("/proc/self/exe", &self) == 0 && stat(path.c_str(), &opened) == 0 &&
              self.st_ino == opened.st_ino && self.st_dev == opened.st_dev,
          "module path does not name this program");
  }
  return failure;
}

// The body runs in a child so the first lookup happens where nothing has subscribed yet. The child
// prints its first failure to stderr and exits 1.
TEST(CatalogueStartup, FirstLookupSubscribesOpensOnceAndKeepsErrno) {
  // The threadsafe style re-executes the binary instead of forking, so the child has fresh static
  // state, not the parent's subscription.
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  // The empty pattern accepts any stderr, so the exit code alone decides.
  EXPECT_EXIT(
      {
        const std::string failure = FirstLookupFailure();
        std::fputs(failure.c_str(), stderr);
        std::exit(failure.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The language event is the host calling us: whatever the resource
// library throws stays in the module, English stays in use, and the
// subscription keeps working. In a fresh process the failure hits the
// first lookup, which subscribes from inside a static initialiser.
std::string FirstLookupWithThrowingLibraryFailure() {
  auto& state = FakeResources::Get();
  // This is set before the first lookup, so the load made while subscribing is the one that
  // throws.
  state.loadThrows = true;
  std::string failure;
  const auto check = [&](bool ok, const char* what) {
    if (!ok && failure.empty()) failure = what;
  };
  errno = 4242;
  const char16_t* english = nullptr;
  // Catching here turns an escaped exception into a reported failure instead of an abnormal child
  // exit.
  try {
    english = Common::Message(Msg::kComponentNotFoundById);
  } catch (...) {
    return "an exception left the first lookup";
  }
  check(errno == 4242, "errno changed");
  check(english && std::u16string(english) == kEnglishNotFound, "English not in use");
  check(state.subscriptions == 1, "not subscribed exactly once");
  // Clearing the flag lets the German switch load, showing the subscription survived the throw.
  state.loadThrows = false;
  FakeResources::SwitchLanguage(GermanImage());
  const char16_t* german = Common::Message(Msg::kComponentNotFoundById);
  check(german && std::u16string(german) == kGermanNotFound, "later switch not heard");
  return failure;
}

TEST(CatalogueStartup, ThrowingResourceLibraryAtFirstLookupLeavesEnglish) {
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  EXPECT_EXIT(
      {
        const std::string failure = FirstLookupWithThrowingLibraryFailure();
        std::fputs(failure.c_str(), stderr);
        std::exit(failure.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(CatalogueTest, ThrowingResourceLibraryOnASwitchLeavesEnglish) {
  // Starting from German means the failed switch must put English back, not merely leave it.
  FakeResources::SwitchLanguage(GermanImage());
  FakeResources::Get().loadThrows = true;
  EXPECT_NO_THROW(FakeResources::SwitchLanguage(GermanImage()));
  FakeResources::Get().loadThrows = false;
  // English returns as the very pointer taken in SetUp.
  EXPECT_EQ(Common::Message(Msg::kComponentNotFoundById), english_);
  // A later good switch still works, so the failure did not drop the subscription.
  FakeResources::SwitchLanguage(GermanImage());
  EXPECT_EQ(std::u16string(Common::Message(Msg::kComponentNotFoundById)), kGermanNotFound);
}

TEST_F(CatalogueTest, GermanImageSwitchesMessagesOnTheLanguageEvent) {
  // Taken before any switch, so the final check shows no event opened a path.
  const auto opensBefore = FakeResources::Get().openedPaths.size();
  FakeResources::SwitchLanguage(GermanImage());
  const char16_t* german = Common::Message(Msg::kComponentNotFoundById);
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(std::u16string(german), kGermanNotFound);
  EXPECT_STREQ(Common::NarrowMessage(Msg::kLocaleTag), "de-DE");
  EXPECT_STREQ(Common::NarrowMessage(Msg::kCodePageConverter), "windows-850");

  // Texts taken before the switch stay valid, but no longer count as catalogue texts.
  EXPECT_EQ(std::u16string(english_), kEnglishNotFound);
  // Membership follows the current catalogue: the English pointer still reads its text but no
  // longer counts.
  EXPECT_FALSE(Common::IsInCurrentCatalogue(english_));
  EXPECT_TRUE(Common::IsInCurrentCatalogue(german));
  // A catalogue text adds nothing to the 80-byte frame, while any other text is stored as UTF-16
  // plus a zero unit. The 38-unit English text therefore gives 80 + 39 × 2 = 158 bytes.
  EXPECT_EQ(Common::Error(1, german, VMFS_HERE).Frame()->size, 80u);
  EXPECT_EQ(Common::Error(1, english_, VMFS_HERE).Frame()->size,
            80u + (std::u16string(english_).size() + 1) * 2);

  // The same language again reuses the image already kept.
  FakeResources::SwitchLanguage(GermanImage());
  // The repeated language gives the identical pointer, so the kept image was reused rather than
  // loaded again.
  EXPECT_EQ(Common::Message(Msg::kComponentNotFoundById), german);

  FakeResources::SwitchLanguage(std::nullopt);
  EXPECT_EQ(Common::Message(Msg::kComponentNotFoundById), english_);
  EXPECT_EQ(std::u16string(german), kGermanNotFound);  // kept until unload
  // The resource handle is opened once, not per event.
  EXPECT_EQ(FakeResources::Get().openedPaths.size(), opensBefore);
}

// English texts are copied into strings before the switch and only emptiness is compared after it.
// Any id with English text must still answer with text in German. Only ids below kFirstNarrowId,
// those read with Message, are checked.
TEST_F(CatalogueTest, TranslationsFallBackToEnglishEntryByEntry) {
  std::vector<std::u16string> english;
  for (std::uint32_t id = 0; id < Msg::Layout::kFirstNarrowId; ++id) {
    english.emplace_back(Common::Message(id));
  }
  FakeResources::SwitchLanguage(GermanImage());
  for (std::uint32_t id = 0; id < Msg::Layout::kFirstNarrowId; ++id) {
    EXPECT_EQ(std::u16string(Common::Message(id)).empty(), english[id].empty()) << "id " << id;
  }
}

// In each case, name becomes the test name suffix and make builds the bytes anew for every test.
struct RejectedImage {
  const char* name;
  Image (*make)();
};

// Each image breaks one rule that UniformImage(2430, ...) keeps. The 2429 and 2431 cases show the
// count must be exactly 2430.
const RejectedImage kRejected[] = {
    {"2429 entries", [] { return UniformImage(2429, u"Z"); }},
    {"2431 entries", [] { return UniformImage(2431, u"Z"); }},
    {"empty", [] { return Image(); }},
    {"seven bytes", [] { return Image{7, 0, 0, 0, 0x7E, 9, 0}; }},
    {"header only", [] {
       // Size field and count are right, but the image ends before the 9720-byte offset table.
       Image image(8);
       PutU32(image, 0, 8);
       PutU32(image, 4, 2430);
       return image;
     }},
    {"size field differs from the length", [] {
       Image image = UniformImage(2430, u"Z");
       // The size field claims two bytes more than the image holds.
       PutU32(image, 0, static_cast<std::uint32_t>(image.size() + 2));
       return image;
     }},
    {"entry beyond the end", [] {
       Image image = UniformImage(2430, u"Z");
       // Entry 5's offset points far past the end.
       PutU32(image, 8 + 4 * 5, 0x7FFFFFF0);
       return image;
     }},
    {"text not terminated", [] {
       Image image = UniformImage(2430, u"Z");
       // Overwrites the low byte of the closing zero unit, so no zero unit remains.
       image[image.size() - 2] = 'Y';
       return image;
     }},
    {"text at an odd offset", [] {
       Image image = UniformImage(2430, u"Z");
       // Entry 0's offset, relative to byte 8, is normally 2430 × 4 = 9720; adding 1 starts the
       // text mid-unit.
       PutU32(image, 8, 2430 * 4 + 1);
       return image;
     }},
};

class RejectedImageTest : public CatalogueTest,
                          public testing::WithParamInterface<RejectedImage> {};

TEST_P(RejectedImageTest, EnglishStaysInUse) {
  // German comes first, so a rejected image must bring English back rather than keep the previous
  // language.
  FakeResources::SwitchLanguage(GermanImage());
  FakeResources::SwitchLanguage(GetParam().make());
  EXPECT_EQ(Common::Message(Msg::kComponentNotFoundById), english_);
}

// gtest names allow only letters, digits and underscores, so "2429 entries" becomes 2429_entries.
INSTANTIATE_TEST_SUITE_P(Images, RejectedImageTest, testing::ValuesIn(kRejected),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST_F(CatalogueTest, WellFormedImageIsAccepted) {
  // Every entry reads "Z", from this id to the last one, kEntryCount - 1.
  FakeResources::SwitchLanguage(UniformImage(2430, u"Z"));
  EXPECT_EQ(std::u16string(Common::Message(Msg::kComponentNotFoundById)), u"Z");
  EXPECT_EQ(std::u16string(Common::Message(Msg::Layout::kEntryCount - 1)), u"Z");
}

TEST_F(CatalogueTest, IdsBeyondTheTableHaveNoText) {
  // kEntryCount is one past the last id, so the lookup answers null instead of reading beyond the
  // table.
  EXPECT_EQ(Common::Message(Msg::Layout::kEntryCount), nullptr);
  EXPECT_EQ(Common::NarrowMessage(0xFFFFFFFF), nullptr);
}

struct FormatCase {
  std::uint32_t id;
  std::vector<std::u16string> args;
  std::u16string expected;
};

// An argument's own text is not searched again, so "{1}" stays literal. Surplus arguments are
// ignored, a placeholder without an argument stays as written, and no arguments leave the text
// unchanged.
TEST_F(CatalogueTest, FormatMessageFillsPlaceholders) {
  const FormatCase cases[] = {
      {Msg::kBadCastByName, {u"A::B", u"PN1X1YE"}, u"Invalid cast of component 'A::B' to interface 'PN1X1YE'."},
      {Msg::kBadCastByName, {u"{1}", u"x"}, u"Invalid cast of component '{1}' to interface 'x'."},
      {Msg::kBadCastByName, {u"only"}, u"Invalid cast of component 'only' to interface '{1}'."},
      {Msg::kComponentNotFoundById, {u"202", u"unused"}, u"Cannot find a component with ID '202'."},
      {Msg::kComponentNotFoundById, {}, kEnglishNotFound},
  };
  for (const auto& c : cases) {
    std::u16string result;
    // FormatMessage takes a braced list, so the vector's size picks how many arguments to spell
    // out.
    switch (c.args.size()) {
      case 0: result = Common::FormatMessage(c.id, {}); break;
      case 1: result = Common::FormatMessage(c.id, {c.args[0]}); break;
      default: result = Common::FormatMessage(c.id, {c.args[0], c.args[1]}); break;
    }
    EXPECT_EQ(result, c.expected);
  }
}

TEST_F(CatalogueTest, LookupsRaceWithLanguageSwitches) {
  const Image german = GermanImage();
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const char16_t* text = Common::Message(Msg::kComponentNotFoundById);
        const std::u16string value(text);
        // Every read must be one of the two complete texts; a failing ASSERT here only returns
        // from this reader's lambda.
        ASSERT_TRUE(value == kEnglishNotFound || value == kGermanNotFound);
        // The Error is built after the lookup, so a switch in between must leave the pointer
        // readable and unchanged.
        const Common::Error error(1, text, VMFS_HERE);
        ASSERT_EQ(error.Message(), value);
      }
    });
  }
  // Odd rounds switch to German; even rounds send an empty image, which is rejected, leaving
  // English.
  for (int i = 0; i < 200; ++i) FakeResources::SwitchLanguage(i % 2 ? german : Image());
  stop = true;
  for (auto& reader : readers) reader.join();
}

}  // namespace
