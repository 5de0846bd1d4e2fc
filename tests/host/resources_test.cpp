/*
 * Tests the process-wide ResourceLibrary, mostly through the ResourceApi wrappers. Files come from
 * <folder>/<language>/<name> for whichever language is current. Names or languages that could
 * leave that folder are refused, and a null module, a null name or an empty folder finds nothing.
 * Language subscribers are called once when they subscribe and again after each switch until they
 * unsubscribe, even when removed during a switch. Because the library is a singleton, each fixture
 * resets language and folder in TearDown so tests cannot see each other's state.
 */
#include "host/resource_library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resources/resource_api.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// <folder>/de/catalogue.msg and <folder>/fr/catalogue.msg; no "en".
class ResourceLibraryTest : public testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX of the array in place, so folder_ takes the real name only after
  // the call succeeds.
  void SetUp() override {
    char folder[] = "/tmp/vmfs-resources-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    for (const char* language : {"de", "fr"}) {
      const std::string dir = folder_ + "/" + language;
      ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
      // Each file holds its language code, a NUL and "!", e.g. the four bytes "de\0!", which
      // Contents rebuilds for comparison.
      std::ofstream(dir + "/catalogue.msg", std::ios::binary) << language << '\0' << "!";
    }
    library().SetFolder(folder_);
  }

  // Without this reset the singleton would keep this test's language and a folder that is about to
  // be deleted.
  void TearDown() override {
    library().SetLanguage("en");
    library().SetFolder("");
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  static Host::ResourceLibrary& library() { return Host::ResourceLibrary::Instance(); }

  std::string folder_;
};

// Copies only the first two characters, so it fits two-letter codes: "fr" gives {'f','r',0,'!'}.
Bytes Contents(const char* language) {
  Bytes bytes(language, language + 2);
  bytes.push_back(0);
  bytes.push_back('!');
  return bytes;
}

TEST_F(ResourceLibraryTest, ServesTheCurrentLanguagesFile) {
  ResourceApi::Module* module = ResourceApi::OpenModule(u"/some/libmodule.so");
  ASSERT_NE(module, nullptr);
  struct Case {
    const char* language;
    bool found;
  };
  // SetLanguage accepts "en" although it has no folder, yet LoadFile then fails; the final "de"
  // shows switching back serves files again.
  for (const Case& c : {Case{"de", true}, Case{"fr", true}, Case{"en", false}, Case{"de", true}}) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(library().SetLanguage(c.language));
    EXPECT_EQ(library().Language(), c.language);
    // Pre-filled so a failed load is seen to empty the buffer rather than leave old bytes.
    Bytes contents = {1, 2, 3};
    EXPECT_EQ(ResourceApi::LoadFile(module, "catalogue.msg", contents), c.found);
    EXPECT_EQ(contents, c.found ? Contents(c.language) : Bytes());
  }
  ResourceApi::CloseModule(module);
}

TEST_F(ResourceLibraryTest, NamesCannotLeaveTheirFolder) {
  ASSERT_TRUE(library().SetLanguage("de"));
  Bytes contents;
  // Empty and dot names, relative or absolute paths and any name containing a slash are refused,
  // even where the target exists, as ../fr/catalogue.msg does.
  for (const char* name : {"", ".", "..", "../fr/catalogue.msg", "/etc/passwd", "de/x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(library().LoadFile(name, contents));
  }
  // A refused language must leave the current one, "de", in place.
  for (const char* language : {"", "..", "../de", "d e", "de/"}) {
    SCOPED_TRACE(language);
    EXPECT_FALSE(library().SetLanguage(language));
    EXPECT_EQ(library().Language(), "de");
  }
}

TEST_F(ResourceLibraryTest, WithoutAFolderOrModuleNothingIsFound) {
  ASSERT_TRUE(library().SetLanguage("de"));
  // The host's own module reads from the same language folder, so it finds catalogue.msg.
  ResourceApi::Module* own = ResourceApi::OpenModule(nullptr);  // the host's own resources
  ASSERT_NE(own, nullptr);
  Bytes contents;
  EXPECT_TRUE(ResourceApi::LoadFile(own, "catalogue.msg", contents));
  // Null module or null name fail with false; once the folder is cleared even a valid module finds
  // nothing.
  EXPECT_FALSE(ResourceApi::LoadFile(nullptr, "catalogue.msg", contents));
  EXPECT_FALSE(ResourceApi::LoadFile(own, nullptr, contents));
  library().SetFolder("");
  EXPECT_FALSE(ResourceApi::LoadFile(own, "catalogue.msg", contents));
  ResourceApi::CloseModule(own);
  ResourceApi::CloseModule(nullptr);
}

struct Counter {
  int calls = 0;
  std::string languageSeen;
};

// Stores the language seen during the call, which shows callbacks run after the switch has taken
// effect.
void Count(void* cookie) {
  auto* counter = static_cast<Counter*>(cookie);
  ++counter->calls;
  counter->languageSeen = Host::ResourceLibrary::Instance().Language();
}

TEST_F(ResourceLibraryTest, SubscribersHearOfEverySwitchUntilTheyLeave) {
  Counter first, second;
  const auto firstId = ResourceApi::SubscribeLanguageEvents(&Count, &first);
  EXPECT_EQ(first.calls, 1);  // once at subscription
  const auto secondId = ResourceApi::SubscribeLanguageEvents(&Count, &second);
  EXPECT_NE(firstId, secondId);

  ASSERT_TRUE(library().SetLanguage("fr"));
  EXPECT_EQ(first.calls, 2);
  EXPECT_EQ(second.calls, 2);
  EXPECT_EQ(first.languageSeen, "fr");  // called after the switch

  ResourceApi::UnsubscribeLanguageEvents(firstId);
  ASSERT_TRUE(library().SetLanguage("de"));
  EXPECT_EQ(first.calls, 2);
  EXPECT_EQ(second.calls, 3);
  ResourceApi::UnsubscribeLanguageEvents(secondId);
  // A null callback is refused with id 0.
  EXPECT_EQ(ResourceApi::SubscribeLanguageEvents(nullptr, nullptr), 0u);
}

// A subscriber may unsubscribe another one (or itself) while being called.
struct Unsubscriber {
  ResourceApi::SubscriptionId victim = 0;
  int calls = 0;
};

// The first call comes at subscription, before victim is set, so only later calls (the switch)
// unsubscribe it.
void UnsubscribeVictim(void* cookie) {
  auto* self = static_cast<Unsubscriber*>(cookie);
  if (++self->calls > 1) ResourceApi::UnsubscribeLanguageEvents(self->victim);
}

TEST_F(ResourceLibraryTest, ASubscriberRemovedDuringASwitchIsNotCalled) {
  Unsubscriber first;
  Counter victim;
  // The victim subscribes after first; during the switch first removes it, and the victim must
  // then not be called.
  const auto firstId = ResourceApi::SubscribeLanguageEvents(&UnsubscribeVictim, &first);
  first.victim = ResourceApi::SubscribeLanguageEvents(&Count, &victim);
  ASSERT_TRUE(library().SetLanguage("fr"));
  EXPECT_EQ(victim.calls, 1);  // only the call at subscription
  ResourceApi::UnsubscribeLanguageEvents(firstId);
}

}  // namespace
