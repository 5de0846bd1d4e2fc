// The registry of virtual file systems: which one serves a path, with which
// credentials, and what happens when none does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_vfs.h"
#include "item_provider/credentials_provider_impl.h"
#include "item_provider/vfs_registry_helper.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("tests/item_provider/vfs_registry_test", 0x7400ull);

namespace {

using namespace ItemProviderTest;
using FileManagement::Addon::Credentials;
using FileManagement::Addon::VfsRegistryHelper;

// The acceptance predicate a FakeVfs is given: the same answer for every path.
auto Accepting(bool yes) {
  return [yes](const std::u16string&) { return yes; };
}

/// The file system behind whatever instance the registry chose.
std::shared_ptr<FileManagement::Addon::VfsFileSystem> Chosen(const VfsRegistryHelper& registry,
                                                             const std::u16string& path) {
  // Opens with fixed credentials. The tests tell which registration was chosen by comparing the
  // returned file system pointer.
  return registry.OpenVfs(path, {u"user", u"secret"});
}

// Kind 0 is the general kind. The cases pin this preference: an accepting kind 0, then kind 1,
// then kind 2, with the earliest registration winning among equals. In {5,0,7} with acceptance
// {no,yes,yes}, index 1 wins. When nobody accepts, as in {2,0,2}, the first kind-2 registration
// still serves.
TEST(VfsRegistryHelper, GeneralThenKindOneThenKindTwoInRegistrationOrder) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> kinds;   // registration order
    std::vector<bool> accepts;          // per registration
    int chosen;                         // index of the expected registration
  };
  const Case cases[] = {
      {"GeneralBeatsEarlierKindOne", {1, 0}, {true, true}, 1},
      {"KindOneBeatsEarlierKindTwo", {2, 1}, {true, true}, 1},
      {"FirstAcceptingGeneralWins", {5, 0, 7}, {false, true, true}, 1},
      {"RefusingGeneralFallsToKindTwo", {0, 2}, {false, true}, 1},
      {"NobodyAcceptsFirstKindTwoServes", {2, 0, 2}, {false, false, false}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VfsRegistryHelper registry;
    std::vector<std::shared_ptr<FakeFileSystem>> systems;
    // systems[i] belongs to registration i, so a returned pointer leads back to its index.
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      systems.push_back(std::make_shared<FakeFileSystem>());
      registry.RegisterVfs(std::make_shared<FakeVfs>(c.kinds[i], systems[i], Accepting(c.accepts[i])));
    }
    EXPECT_EQ(Chosen(registry, u"zvfs:/vmfile?x"), systems[c.chosen]);
  }
}

// One VFS refuses, one cannot create an instance and one accepts. Each must still record exactly
// one set of credentials, equal to the ones passed to GetVfs.
TEST(VfsRegistryHelper, EveryCandidateGetsItsOwnCopyOfTheCredentials) {
  VfsRegistryHelper registry;
  auto refusing = std::make_shared<FakeVfs>(0, std::make_shared<FakeFileSystem>(), Accepting(false));
  auto failing = std::make_shared<FakeVfs>(0, std::make_shared<FakeFileSystem>());
  failing->createError = Common::Error(0x7E570040, u"cannot", VMFS_HERE);
  auto accepting = std::make_shared<FakeVfs>(1, std::make_shared<FakeFileSystem>());
  for (const auto& vfs : {refusing, failing, accepting}) registry.RegisterVfs(vfs);

  registry.GetVfs(u"p", {u"user", u"secret"});

  for (const auto& vfs : {refusing, failing, accepting}) {
    ASSERT_EQ(vfs->seen.size(), 1u);
    EXPECT_EQ(vfs->seen[0], (Credentials{u"user", u"secret"}));
  }
}

// Three ways of finding no file system: none registered, all refusing, and a kind 2 that cannot
// create an instance. All three end in the same error, which quotes the path.
TEST(VfsRegistryHelper, NoFileSystemForThePathNamesIt) {
  struct Case {
    const char* name;
    std::function<void(VfsRegistryHelper&)> setUp;
  };
  const Case cases[] = {
      {"Empty", [](VfsRegistryHelper&) {}},
      {"AllRefuse",
       [](VfsRegistryHelper& r) {
         r.RegisterVfs(std::make_shared<FakeVfs>(0, nullptr, Accepting(false)));
         r.RegisterVfs(std::make_shared<FakeVfs>(1, nullptr, Accepting(false)));
       }},
      {"KindTwoCannotMakeAnInstance",
       [](VfsRegistryHelper& r) {
         // Kind 2 would otherwise serve even after a refusal, as the earlier test shows. Here
         // createError leaves nothing to serve.
         auto vfs = std::make_shared<FakeVfs>(2, nullptr, Accepting(false));
         vfs->createError = Common::Error(0x7E570041, u"cannot", VMFS_HERE);
         r.RegisterVfs(vfs);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VfsRegistryHelper registry;
    c.setUp(registry);
    try {
      registry.GetVfs(u"zvfs:/vmfile?file://h/ds", {});
      FAIL() << "found one";
    } catch (const Common::Error& error) {
      EXPECT_EQ(error.Code(), 0x92001Eu);
      EXPECT_EQ(error.Message(),
                u"The file scheme does not support URI with the specified remote host: "
                u"'zvfs:/vmfile?file://h/ds'.");
      EXPECT_STREQ(error.Function(), "GetVfs");
      EXPECT_STREQ(error.File(), "file_manager/addons_helper/impl/vfs_registry_helper");
      EXPECT_EQ(error.Line(), 121u);
    }
  }
}

// An error from opening the chosen file system reaches the caller with the VFS's own frame.
TEST(VfsRegistryHelper, AFileSystemThatCannotBeOpenedIsReportedAsItsError) {
  VfsRegistryHelper registry;
  auto vfs = std::make_shared<FakeVfs>(0, std::make_shared<FakeFileSystem>());
  vfs->openError = Common::Error(0x7E570042, u"credentials refused", VMFS_HERE);
  registry.RegisterVfs(vfs);
  try {
    registry.OpenVfs(u"p", {u"user", u"wrong"});
    FAIL() << "opened";
  } catch (const Common::Error& error) {
    EXPECT_EQ(error.Frame(), vfs->openError.Frame());
  }
}

// The provider holds its own copy of the credentials. Changing the password in given afterwards
// leaves its answer unchanged.
TEST(CredentialsProviderImpl, AnswersCopiesOfWhatItWasGiven) {
  Credentials given{u"user", u"secret"};
  FileManagement::Addon::CredentialsProviderImpl provider(given);
  given.second = u"changed";
  EXPECT_EQ(provider.GetCredentials(), (Credentials{u"user", u"secret"}));
}

}  // namespace
