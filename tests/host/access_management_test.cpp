/*
 * Tests Host::AccessManagement from outside: its casts to three interfaces, profiles holding
 * credentials per kind and key, tokens looked up by their SHA-256 digest, and loading a JSON
 * access file behind mode, file-type and size checks. Nearly every test builds its own
 * AccessManagement, and the file tests write JSON into a TempDir with an exact mode before calling
 * LoadFile. ChainText flattens an error's cause chain into one text, and ExpectNoSecret then
 * checks that neither the password nor the token appears in it, whole or in part. The last test
 * reads from four threads while the main thread keeps adding entries and reloading the file.
 */
#include "host/access_management.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "access_management/credentials.h"
#include "host/tracer.h"
#include "runtime/strings.h"

namespace {

using ::AccessManagement::AccessToken;
using ::AccessManagement::Credentials;
using ::AccessManagement::kGuestOsCredentialsKind;

// Suites are named access_* so that the whole set is picked by "-R access".

constexpr const char* kProfileText = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
// The key of the guest credentials resource in GoodFile.
constexpr const char* kMachineText = "5A0C6B2E-3F41-4D8E-9C7A-1B2D3E4F5A6B";
// A profile id that is never added to the tested instance, so every lookup by it must fail.
constexpr const char* kOtherText = "0E984725-C51C-4BF4-9960-E1C80E27ABA0";
// The secrets every test watches for.
constexpr const char16_t* kPassword = u"Pa55-\u00FCber-geheim";
// The same text as kPassword in UTF-8. The literal is split because a hex escape keeps reading hex
// digits, and "\xBCber" would otherwise run on into the b and e.
constexpr const char* kPasswordUtf8 = "Pa55-\xC3\xBC" "ber-geheim";
constexpr const char16_t* kToken = u"tok-7f3e9a-SECRET";
// The token is pure ASCII, so its UTF-8 form has the same characters.
constexpr const char* kTokenUtf8 = "tok-7f3e9a-SECRET";

// If the text does not parse, the current test fails without stopping, and a default Guid is
// returned.
Common::Guid GuidOf(const char* text) {
  Common::Guid id;
  EXPECT_TRUE(Common::StringToGuid(text, id)) << text;
  return id;
}

std::string Utf8(const std::u16string& text) { return Common::ConvertToUtf8(text); }

// Every message of the chain, outermost first.
std::string ChainText(const Common::Error& error) {
  std::string text;
  // The loop stops at the first falsy cause, so an error that holds no failure gives an empty
  // text.
  for (Common::Error e = error; e; e = e.Cause()) text += Utf8(e.Message()) + "\n";
  return text;
}

void ExpectNoSecret(const std::string& text) {
  // Each check is EXPECT, so all four run and each one reports on its own.
  EXPECT_EQ(text.find(kPasswordUtf8), std::string::npos) << text;
  EXPECT_EQ(text.find(kTokenUtf8), std::string::npos) << text;
  // Fragments, in case a text is cut.
  EXPECT_EQ(text.find("geheim"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
}

// mkdtemp creates a uniquely named directory for each test. The destructor removes it recursively,
// including the links, fifos and subfolders that the tests make in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "access-XXXXXX").string();
    // Without a directory no test could run, so the process aborts.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    // mkdtemp rewrote the XXXXXX in place inside the string's buffer, so the string now holds the
    // real name.
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

  // Writes `text` to `name` with exactly `mode` (whatever the umask).
  std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) const {
    const std::string path = Path(name);
    // open's mode is filtered by the umask and applies only when the file is new. fchmod sets the
    // exact bits, even when an existing file of the same name is truncated and reused.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(::fchmod(fd, mode), 0);
    ::close(fd);
    return path;
  }

 private:
  std::string path_;
};

// A profile made by someone else: found by its id.
class ForeignProfile final : public ::AccessManagement::Profile {
 public:
  // It was not created by any AccessManagement, so a match can come only from GetId. Its fixed
  // user name differs from the stored one, yet the lookup still succeeds.
  explicit ForeignProfile(Common::Guid id) : id_(id) {}
  Common::Guid GetId() const override { return id_; }
  std::u16string GetUserName() const override { return u"foreign"; }

 private:
  Common::Guid id_;
};

// The access file of most tests: one profile with guest credentials for the
// sample machine, one token.
std::string GoodFile() {
  // The profile holds a guest credentials resource of kind 9 with the password, and a kind 3
  // resource whose password is empty. The token entry stores only the token's digest, so the file
  // never contains the token itself.
  return std::string(R"({
  "profiles": [
    { "id": ")") + kProfileText + R"(", "user": "operator",
      "resources": [
        { "kind": 9, "key": ")" + kMachineText + R"(", "user": "root",
          "password": ")" + kPasswordUtf8 + R"(" },
        { "kind": 3, "key": "share", "user": "guest", "password": "" } ] } ],
  "tokens": [
    { "sha256": ")" + Host::AccessManagement::TokenDigest(std::u16string(kToken)) +
         R"(", "user": "token-user", "password": ")" + kPasswordUtf8 + R"(" } ]
})";
}

// --- Cast --------------------------------------------------------------------

TEST(access_cast, AnswersItsThreeInterfacesAndNothingElse) {
  Host::AccessManagement access;
  Common::DynamicCaster& caster = access;
  // Each accepted name must yield the pointer to that particular base, so the test compares it
  // with static_cast and not with &access, because the base addresses may differ.
  EXPECT_EQ(caster.Cast("PN16AccessManagement26CredentialsResolverManagerE"),
            static_cast<::AccessManagement::CredentialsResolverManager*>(&access));
  EXPECT_EQ(caster.Cast("PN16AccessManagement12ProfileVaultE"),
            static_cast<::AccessManagement::ProfileVault*>(&access));
  EXPECT_EQ(caster.Cast("PN16AccessManagement11ProfileViewE"),
            static_cast<::AccessManagement::ProfileView*>(&access));
  EXPECT_EQ(Common::CastTo<::AccessManagement::ProfileView>(caster),
            static_cast<::AccessManagement::ProfileView*>(&access));
  // A near miss without the leading P, an interface the class does not have, DynamicCaster itself,
  // an empty name and a null pointer must all yield null. Cast therefore has to cope with a null
  // name.
  for (const char* other : {"PN14FileManagement5Addon11VfsAccessorE", "PN6Common13DynamicCasterE",
                            "N16AccessManagement12ProfileVaultE", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(caster.Cast(other), nullptr) << (other ? other : "(null)");
  }
}

// --- Profiles ----------------------------------------------------------------

class access_profiles : public testing::Test {
 protected:
  void SetUp() override {
    access.AddProfile(GuidOf(kProfileText), u"operator");
    // Kind 9 keys are asked for in upper case; one given in lower case must
    // still be found.
    ASSERT_FALSE(access.AddResource(GuidOf(kProfileText), kGuestOsCredentialsKind,
                                    u"5a0c6b2e-3f41-4d8e-9c7a-1b2d3e4f5a6b", u"root", kPassword));
    // The key is capitalized so that a lookup of "share" in lower case can show that kind 3 keys
    // compare exactly.
    ASSERT_FALSE(access.AddResource(GuidOf(kProfileText), 3, u"Share", u"guest", u"pw"));
  }

  // It uses EXPECT, because gtest allows ASSERT only in functions that return void.
  std::shared_ptr<const ::AccessManagement::Profile> Open(const char* id) {
    std::shared_ptr<const ::AccessManagement::Profile> profile;
    Common::Error error = access.OpenProfile(GuidOf(id), profile);
    EXPECT_FALSE(error) << ChainText(error);
    return profile;
  }

  Host::AccessManagement access;
};

TEST_F(access_profiles, FindsResourcesByKindAndExactKey) {
  struct Case {
    unsigned kind;
    std::u16string key;
    bool found;
    std::u16string user;
  };
  // Only kind 9 keys match without regard to case. A wrong kind, the all-zero GUID text and an
  // empty key all miss.
  const Case cases[] = {
      {9, u"5A0C6B2E-3F41-4D8E-9C7A-1B2D3E4F5A6B", true, u"root"},
      {9, u"5a0c6b2e-3f41-4d8e-9c7a-1b2d3e4f5a6b", true, u"root"},  // GUID texts: any case
      {3, u"Share", true, u"guest"},
      {3, u"share", false, u""},  // other kinds compare exactly
      {8, u"5A0C6B2E-3F41-4D8E-9C7A-1B2D3E4F5A6B", false, u""},
      {9, u"00000000-0000-0000-0000-000000000000", false, u""},
      {9, u"", false, u""},
  };
  auto profile = Open(kProfileText);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->GetId(), GuidOf(kProfileText));
  EXPECT_EQ(profile->GetUserName(), u"operator");
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.key));
    // The credentials start as "untouched" and found starts as the opposite of the expected
    // answer. This proves that found is written on every call and that a miss leaves the
    // credentials alone.
    Credentials credentials{u"untouched", u"untouched"};
    bool found = !c.found;
    // A miss is not an error. The call succeeds and reports through found.
    ASSERT_FALSE(access.FindResource(*profile, c.kind, c.key, credentials, found));
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(credentials.userName, c.found ? c.user : u"untouched");
    // The password is checked only for the kind 9 hits. The kind 3 hit returns "pw", which no case
    // checks.
    if (c.found && c.kind == 9) {
      EXPECT_EQ(credentials.password, kPassword);
    } else if (!c.found) {
      EXPECT_EQ(credentials.password, u"untouched");
    }
  }
}

TEST_F(access_profiles, UnknownProfileIsAnErrorNamingItsGuid) {
  std::shared_ptr<const ::AccessManagement::Profile> profile;
  Common::Error error = access.OpenProfile(GuidOf(kOtherText), profile);
  EXPECT_EQ(error.Code(), Host::kAccessUnknownProfileCode);
  // The message names the unknown GUID, and the returned profile stays null.
  EXPECT_NE(ChainText(error).find(kOtherText), std::string::npos) << ChainText(error);
  EXPECT_EQ(profile, nullptr);

  // Adding to an unknown profile fails with the same code, and its message must not repeat the
  // password it was given.
  error = access.AddResource(GuidOf(kOtherText), 9, u"key", u"root", kPassword);
  EXPECT_EQ(error.Code(), Host::kAccessUnknownProfileCode);
  ExpectNoSecret(ChainText(error));
}

TEST_F(access_profiles, AnOpenedProfileIsASnapshot) {
  auto before = Open(kProfileText);
  ASSERT_FALSE(access.AddResource(GuidOf(kProfileText), 4, u"later", u"someone", u"pw"));
  // Calling AddProfile again with a known id renames the profile and keeps its resources, as the
  // check on Share below confirms.
  access.AddProfile(GuidOf(kProfileText), u"renamed");

  Credentials credentials;
  bool found = true;
  // The profile opened before the change is a copy of that time, so it sees neither the new
  // resource nor the new name.
  ASSERT_FALSE(access.FindResource(*before, 4, u"later", credentials, found));
  EXPECT_FALSE(found);
  EXPECT_EQ(before->GetUserName(), u"operator");

  auto after = Open(kProfileText);
  EXPECT_EQ(after->GetUserName(), u"renamed");
  ASSERT_FALSE(access.FindResource(*after, 4, u"later", credentials, found));
  EXPECT_TRUE(found);
  // Renaming kept the resources.
  ASSERT_FALSE(access.FindResource(*after, 3, u"Share", credentials, found));
  EXPECT_TRUE(found);
}

TEST_F(access_profiles, AProfileFromElsewhereIsLookedUpById) {
  Credentials credentials;
  bool found = false;
  // The lookup goes by the id of a profile built outside any AccessManagement.
  ASSERT_FALSE(access.FindResource(ForeignProfile(GuidOf(kProfileText)), 3, u"Share", credentials,
                                   found));
  EXPECT_TRUE(found);
  EXPECT_EQ(credentials.userName, u"guest");

  // Also one opened from another AccessManagement.
  Host::AccessManagement other;
  other.AddProfile(GuidOf(kOtherText), u"other");
  std::shared_ptr<const ::AccessManagement::Profile> otherProfile;
  ASSERT_FALSE(other.OpenProfile(GuidOf(kOtherText), otherProfile));
  // A profile that is valid in another instance but unknown here fails, and the message names its
  // GUID.
  Common::Error error = access.FindResource(*otherProfile, 3, u"Share", credentials, found);
  EXPECT_EQ(error.Code(), Host::kAccessUnknownProfileCode);
  EXPECT_NE(ChainText(error).find(kOtherText), std::string::npos);
}

// --- Tokens ------------------------------------------------------------------

TEST(access_tokens, DigestIsSha256OfTheUtf8Form) {
  // The expected value is the SHA-256 of "abc". Both overloads must return it as lowercase hex.
  EXPECT_EQ(Host::AccessManagement::TokenDigest(std::u16string(u"abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Host::AccessManagement::TokenDigest(std::string("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // On a non-ASCII text the two overloads agree, so the UTF-16 form is hashed as UTF-8.
  EXPECT_EQ(Host::AccessManagement::TokenDigest(std::string(kPasswordUtf8)),
            Host::AccessManagement::TokenDigest(std::u16string(kPassword)));
  // What a request could never carry as a token has no digest.
  EXPECT_EQ(Host::AccessManagement::TokenDigest(std::u16string()), "");
  // An empty token, or one with an embedded zero in either encoding, gives an empty digest instead
  // of a hash.
  EXPECT_EQ(Host::AccessManagement::TokenDigest(std::u16string(u"ab\0c", 4)), "");
  EXPECT_EQ(Host::AccessManagement::TokenDigest(std::string("ab\0c", 4)), "");
}

TEST(access_tokens, ResolvesOnlyTheTokensGiven) {
  Host::AccessManagement access;
  ASSERT_FALSE(access.AddToken(kToken, u"root", kPassword));
  ASSERT_FALSE(access.AddToken(u"second-token", u"admin", u"pw"));
  // Adding the same token again replaces its credentials, so the lookup returns admin2.
  ASSERT_FALSE(access.AddToken(u"second-token", u"admin2", u"pw2"));  // replaces

  struct Case {
    std::u16string token;
    const char16_t* user;  // null: refused
  };
  const std::u16string token(kToken);
  // A prefix, an extension, a zero followed by more text, a change of case, an empty token and a
  // 100000-character token are all unknown.
  const Case cases[] = {
      {token, u"root"},
      {u"second-token", u"admin2"},
      {token.substr(0, token.size() - 1), nullptr},
      {token + u"x", nullptr},
      {token + std::u16string(1, u'\0') + u"x", nullptr},
      {u"TOK-7F3E9A-SECRET", nullptr},
      {u"", nullptr},
      {std::u16string(100000, u'a'), nullptr},
  };
  for (const Case& c : cases) {
    // The trace shows the size and not the token, so a failure message stays short and holds no
    // token.
    SCOPED_TRACE(c.token.size());
    Credentials credentials{u"untouched", u"untouched"};
    Common::Error error = access.Resolve(AccessToken{c.token}, credentials);
    if (c.user != nullptr) {
      ASSERT_FALSE(error) << ChainText(error);
      EXPECT_EQ(credentials.userName, c.user);
    } else {
      // A refused token leaves the credentials as they were, and the message repeats none of the
      // token.
      EXPECT_EQ(error.Code(), Host::kAccessUnknownTokenCode);
      EXPECT_EQ(credentials.userName, u"untouched");
      ExpectNoSecret(ChainText(error));
    }
  }
}

TEST(access_tokens, EmptyTokensAndTokensWithZerosAreRefused) {
  Host::AccessManagement access;
  for (const std::u16string& token : {std::u16string(), std::u16string(u"a\0b", 3)}) {
    // Adding such a token fails with its own code, not the unknown-token code.
    EXPECT_EQ(access.AddToken(token, u"root", kPassword).Code(), Host::kAccessInvalidTokenCode);
  }
  Credentials credentials;
  // Because neither token was stored, resolving "a" is simply unknown.
  EXPECT_EQ(access.Resolve(AccessToken{u"a"}, credentials).Code(), Host::kAccessUnknownTokenCode);
}

// --- The access file ---------------------------------------------------------

TEST(access_file, LoadsProfilesAndTokensReplacingWhatWasThere) {
  TempDir dir;
  Host::AccessManagement access;
  // The state before the load, which the load must remove.
  access.AddProfile(GuidOf(kOtherText), u"before");
  ASSERT_FALSE(access.AddToken(u"old-token", u"old", u"pw"));

  Common::Error error = access.LoadFile(dir.Write("access.json", GoodFile()));
  ASSERT_FALSE(error) << ChainText(error);

  std::shared_ptr<const ::AccessManagement::Profile> profile;
  ASSERT_FALSE(access.OpenProfile(GuidOf(kProfileText), profile));
  EXPECT_EQ(profile->GetUserName(), u"operator");
  Credentials credentials;
  bool found = false;
  ASSERT_FALSE(access.FindResource(*profile, 9, u"5A0C6B2E-3F41-4D8E-9C7A-1B2D3E4F5A6B", credentials,
                                   found));
  ASSERT_TRUE(found);
  EXPECT_EQ(credentials.userName, u"root");
  EXPECT_EQ(credentials.password, kPassword);
  // The file's kind 3 key is "share", so here the lower-case lookup hits, and its empty password
  // is returned as empty.
  ASSERT_FALSE(access.FindResource(*profile, 3, u"share", credentials, found));
  EXPECT_TRUE(found);
  EXPECT_EQ(credentials.password, u"");

  ASSERT_FALSE(access.Resolve(AccessToken{kToken}, credentials));
  EXPECT_EQ(credentials.userName, u"token-user");

  // The profile and token that existed before the load are gone, because a load replaces the whole
  // state.
  EXPECT_EQ(access.OpenProfile(GuidOf(kOtherText), profile).Code(), Host::kAccessUnknownProfileCode);
  EXPECT_EQ(access.Resolve(AccessToken{u"old-token"}, credentials).Code(), Host::kAccessUnknownTokenCode);
}

TEST(access_file, EmptyListsAndUpperCaseDigestsAreFine) {
  TempDir dir;
  Host::AccessManagement access;
  std::string digest = Host::AccessManagement::TokenDigest(std::u16string(kToken));
  // The cast to unsigned char keeps toupper defined for every byte value.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string text = std::string(R"({"profiles": [{"id": ")") + kProfileText +
                           R"(", "user": "u"}], "tokens": [{"sha256": ")" + digest +
                           R"(", "user": "t", "password": "p"}]})";
  // Each load replaces the last one, so only the final file, whose digest is in upper case,
  // decides the Resolve below.
  for (const std::string& file : {std::string("{}"), std::string(R"({"profiles": [], "tokens": []})"), text}) {
    Common::Error error = access.LoadFile(dir.Write("access.json", file));
    EXPECT_FALSE(error) << file << "\n" << ChainText(error);
  }
  Credentials credentials;
  EXPECT_FALSE(access.Resolve(AccessToken{kToken}, credentials));
}

struct ModeCase {
  mode_t mode;
  bool refused;
};

// Prints the mode in octal, so 0644 shows as 644 and not as 420.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << std::oct << c.mode; }

class access_file_mode : public testing::TestWithParam<ModeCase> {};

TEST_P(access_file_mode, FilesOthersCouldReadOrWriteAreRefused) {
  TempDir dir;
  Host::AccessManagement access;
  const std::string path = dir.Write("access.json", GoodFile(), GetParam().mode);
  Common::Error error = access.LoadFile(path);
  // Across the cases, a file is refused exactly when group or others hold a read or write bit.
  // Execute bits alone, as in 0711, are accepted.
  if (!GetParam().refused) {
    EXPECT_FALSE(error) << ChainText(error);
    return;
  }
  EXPECT_EQ(error.Code(), Host::kAccessFileRefusedCode);
  const std::string text = ChainText(error);
  char mode[8];
  // Formats the mode with four digits, so 0644 becomes "0644". The message must contain that and
  // the chmod 600 hint naming the path.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(GetParam().mode));
  EXPECT_NE(text.find("chmod 600 " + path), std::string::npos) << text;
  EXPECT_NE(text.find(mode), std::string::npos) << text;
  ExpectNoSecret(text);
  std::shared_ptr<const ::AccessManagement::Profile> profile;
  // The error is truthy, because a refused load has stored nothing.
  EXPECT_TRUE(access.OpenProfile(GuidOf(kProfileText), profile));  // nothing loaded
}

INSTANTIATE_TEST_SUITE_P(access, access_file_mode,
                         testing::Values(ModeCase{0600, false}, ModeCase{0400, false},
                                         ModeCase{0700, false}, ModeCase{0711, false},
                                         ModeCase{0644, true}, ModeCase{0640, true},
                                         ModeCase{0604, true}, ModeCase{0620, true},
                                         ModeCase{0602, true}, ModeCase{0666, true},
                                         ModeCase{0777, true}),
                         [](const testing::TestParamInfo<ModeCase>& info) {
                           char name[8];
                           // Test names allow only letters, digits and underscores, so 0644 gives
                           // "m0644". Eight bytes hold m, four digits and the terminator.
                           std::snprintf(name, sizeof name, "m%04o", static_cast<unsigned>(info.param.mode));
                           return std::string(name);
                         });

TEST(access_file, WhatIsNotAPlainFileOfItsOwnIsRefused) {
  TempDir dir;
  const std::string good = dir.Write("good.json", GoodFile());
  const std::string link = dir.Path("link.json");
  // The link points at a good file, so a refusal shows that the link is not followed.
  ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
  const std::string fifo = dir.Path("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.Path("folder.json");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // Sparse: one byte over the limit costs no disk.
  const std::string large = dir.Write("large.json", "{}");
  // The file ends up kAccessFileMaxSize + 1 bytes long without any disk space written. The
  // expected message implies that this limit is 1048576.
  ASSERT_EQ(::truncate(large.c_str(), Host::kAccessFileMaxSize + 1), 0);

  struct Case {
    std::string path;
    std::uint32_t code;
    const char* says;
  };
  // A fifo must be refused from its type and must not block while it waits for a writer. A path
  // with an embedded zero cannot be opened and counts as unreadable.
  const Case cases[] = {
      {link, Host::kAccessFileRefusedCode, "symbolic link"},
      {fifo, Host::kAccessFileRefusedCode, "not a regular file"},  // and is not waited on
      {folder, Host::kAccessFileRefusedCode, "not a regular file"},
      {large, Host::kAccessFileRefusedCode, "larger than 1048576 bytes"},
      {dir.Path("missing.json"), Host::kAccessFileUnreadableCode, "Cannot open"},
      {good + std::string(1, '\0') + "x", Host::kAccessFileUnreadableCode, "Cannot open"},
  };
  for (const Case& c : cases) {
    Host::AccessManagement access;
    Common::Error error = access.LoadFile(c.path);
    const std::string text = ChainText(error);
    EXPECT_EQ(error.Code(), c.code) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    // For a path with an embedded zero, only the part before the zero is looked for. A path
    // without a zero has find return npos, so substr keeps the whole path.
    EXPECT_NE(text.find(c.path.substr(0, c.path.find('\0'))), std::string::npos) << text;
  }
}

TEST(access_file, AFileOfExactlyTheLimitIsRead) {
  TempDir dir;
  std::string text = "{}";
  // "{}" is padded with spaces to exactly kAccessFileMaxSize bytes. Trailing white space is valid
  // JSON, so only a limit that includes its own size would refuse this file.
  text.resize(Host::kAccessFileMaxSize, ' ');
  Host::AccessManagement access;
  Common::Error error = access.LoadFile(dir.Write("access.json", text));
  EXPECT_FALSE(error) << ChainText(error);
}

TEST(access_file, AFailedLoadKeepsWhatWasThere) {
  TempDir dir;
  Host::AccessManagement access;
  ASSERT_FALSE(access.LoadFile(dir.Write("good.json", GoodFile())));
  // Neither malformed content nor an open mode may touch the state from the good load.
  EXPECT_TRUE(access.LoadFile(dir.Write("bad.json", R"({"profiles": [{}]})")));
  EXPECT_TRUE(access.LoadFile(dir.Write("open.json", "{}", 0644)));
  std::shared_ptr<const ::AccessManagement::Profile> profile;
  EXPECT_FALSE(access.OpenProfile(GuidOf(kProfileText), profile));
  Credentials credentials;
  EXPECT_FALSE(access.Resolve(AccessToken{kToken}, credentials));
}

struct MalformedCase {
  const char* name;
  std::string text;
  std::uint32_t code;
  // Every listed part must appear somewhere in the error chain.
  std::vector<std::string> says;  // parts of the message
};

void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

// The body is appended after the user member, so it must begin with a comma.
std::string Profile(const std::string& body) {
  return std::string(R"({"profiles": [{"id": ")") + kProfileText + R"(", "user": "u")" + body + "}]}";
}

std::string Resource(const std::string& members) {
  // The first resource is valid, so every error in the second one must point at resources[1].
  return Profile(R"(, "resources": [{"kind": 9, "key": "k", "user": "u", "password": "p"}, {)" +
                 members + "}]");
}

std::string Token(const std::string& members) { return R"({"tokens": [{)" + members + "}]}"; }

// Inserted into broken files, to check that no error quotes the content around the fault.
const std::string kSecret = kPasswordUtf8;
// Sixty-four hex digits form a well-formed digest that matches no real token.
const std::string kDigest(64, 'a');

std::vector<MalformedCase> MalformedCases() {
  const std::uint32_t bad = Host::kAccessFileMalformedCode;
  return {
      {"Empty", "", bad, {"not valid JSON at line 1, column 1"}},
      {"SecretUnquoted",
       "{\n  \"tokens\": [\n    {\"user\": \"u\", \"password\": " + kSecret + "}]}",
       bad,
       {"not valid JSON at line 3, column 31 (byte 47)"}},
      {"SecretUnterminated", Token(R"("user": "u", "password": ")" + kSecret), bad, {"not valid JSON"}},
      {"InvalidUtf8", Token("\"user\": \"\xFF" + kSecret + "\""), bad, {"not valid JSON"}},
      {"TrailingGarbage", "{} " + kSecret, bad, {"not valid JSON at line 1, column 4"}},
      {"NumberTooLarge", Token(R"("sha256": 1e99999, "user": "u", "password": ")" + kSecret + "\""), bad,
       {"number too large"}},
      {"TooDeep", "\n  " + std::string(100000, '[') + kSecret, bad, {"nested too deeply at line 2, column 19"}},
      {"TopNotObject", "[]", bad, {"at (top)", "object is expected"}},
      {"TopUnknownMember", R"({"profile": []})", bad, {"at (top)", "not known"}},
      {"ProfilesNotArray", R"({"profiles": {}})", bad, {"at profiles:", "array is expected"}},
      {"ProfileNotObject", R"({"profiles": [1]})", bad, {"at profiles[0]:", "object is expected"}},
      {"ProfileWithoutId", R"({"profiles": [{"user": "u"}]})", bad, {"at profiles[0]:", "\"id\""}},
      {"IdInBraces", R"({"profiles": [{"id": "{)" + std::string(kProfileText) + R"(}", "user": "u"}]})",
       bad, {"\"id\" is missing or not a GUID"}},
      {"IdWithTrailingText",
       R"({"profiles": [{"id": ")" + std::string(kProfileText) + R"(0", "user": "u"}]})", bad,
       {"\"id\" is missing or not a GUID"}},
      {"ProfileUserNotText", R"({"profiles": [{"id": ")" + std::string(kProfileText) + R"(", "user": 1}]})",
       bad, {"\"user\" is missing or not a text"}},
      {"DuplicateProfile",
       R"({"profiles": [{"id": ")" + std::string(kProfileText) + R"(", "user": "u"}, {"id": ")" +
           std::string(kProfileText) + R"(", "user": "u"}]})",
       bad,
       {"at profiles[1]:", std::string("profile ") + kProfileText + " is given twice"}},
      {"ResourcesNotArray", Profile(R"(, "resources": 1)"), bad, {"at profiles[0].resources:"}},
      {"MisspeltPassword", Resource(R"("kind": 9, "key": "k2", "user": "u", "pasword": ")" + kSecret + "\""),
       bad, {"at profiles[0].resources[1]:", "not known"}},
      {"PasswordNotText", Resource(R"("kind": 9, "key": "k2", "user": "u", "password": 123456)"), bad,
       {"\"password\" is missing or not a text"}},
      {"PasswordMissing", Resource(R"("kind": 9, "key": "k2", "user": "u")"), bad, {"\"password\""}},
      {"KindNegative", Resource(R"("kind": -1, "key": "k2", "user": "u", "password": "p")"), bad, {"\"kind\""}},
      {"KindFraction", Resource(R"("kind": 9.5, "key": "k2", "user": "u", "password": "p")"), bad, {"\"kind\""}},
      {"KindTooLarge", Resource(R"("kind": 4294967296, "key": "k2", "user": "u", "password": "p")"), bad,
       {"\"kind\""}},
      {"KindText", Resource(R"("kind": "9", "key": "k2", "user": "u", "password": "p")"), bad, {"\"kind\""}},
      {"DuplicateResource", Resource(R"("kind": 9, "key": "K", "user": "u", "password": ")" + kSecret + "\""),
       bad, {"at profiles[0].resources[1]:", "kind 9 with key 'K' is given twice"}},
      {"DigestShort", Token(R"("sha256": ")" + kDigest.substr(1) + R"(", "user": "u", "password": "p")"), bad,
       {"at tokens[0]:", "\"sha256\""}},
      {"DigestNotHex", Token(R"("sha256": ")" + std::string(64, 'g') + R"(", "user": "u", "password": "p")"),
       bad, {"\"sha256\""}},
      {"DuplicateToken",
       R"({"tokens": [{"sha256": ")" + kDigest + R"(", "user": "u", "password": "p"}, {"sha256": ")" +
           kDigest + R"(", "user": "u", "password": ")" + kSecret + R"("}]})",
       bad,
       {"at tokens[1]:", "token is given twice"}},
  };
}

class access_file_malformed : public testing::TestWithParam<MalformedCase> {};

// Whatever the fault, the error carries the expected code, the file's path and the expected
// location parts, and none of the secret.
TEST_P(access_file_malformed, NamesThePlaceNeverTheContent) {
  TempDir dir;
  const std::string path = dir.Write("access.json", GetParam().text);
  Host::AccessManagement access;
  Common::Error error = access.LoadFile(path);
  const std::string text = ChainText(error);
  EXPECT_EQ(error.Code(), GetParam().code) << text;
  EXPECT_NE(text.find(path), std::string::npos) << text;
  for (const std::string& part : GetParam().says) EXPECT_NE(text.find(part), std::string::npos) << text;
  ExpectNoSecret(text);
}

INSTANTIATE_TEST_SUITE_P(access, access_file_malformed, testing::ValuesIn(MalformedCases()),
                         [](const testing::TestParamInfo<MalformedCase>& info) {
                           // Case names serve as test names, so they must consist of letters and
                           // digits.
                           return std::string(info.param.name);
                         });

TEST(access_file, BracketsInsideTextsDoNotCountAsNesting) {
  TempDir dir;
  Host::AccessManagement access;
  const std::string deep(1000, '[');
  // A thousand '[' inside a text, and an escaped quote followed by '[', must not count toward the
  // nesting limit. The file is valid and must load.
  const std::string text = Token(R"("sha256": ")" + kDigest + R"(", "user": "u\"[", "password": ")" + deep + "\"");
  Common::Error error = access.LoadFile(dir.Write("access.json", text));
  EXPECT_FALSE(error) << ChainText(error);
}

// --- Secrets -----------------------------------------------------------------

// Drives every path, success and failure, with everything traced, and looks
// for the secrets in the traces, the lines written and every error.
TEST(access_secrets, NeverReachATraceALineOrAnError) {
  // The tracer writes its lines here, so they can be read back at the end.
  std::FILE* lines = std::tmpfile();
  ASSERT_NE(lines, nullptr);
  std::vector<Common::Error> errors;
  std::vector<Host::TraceRecord> records;
  {
    Host::TraceCapture capture;
    // INT_MIN lets every level through, so nothing is left untraced.
    capture.GetTracer().SetLevel(INT_MIN);
    capture.GetTracer().SetOutput(lines);

    TempDir dir;
    Host::AccessManagement access;
    errors.push_back(access.LoadFile(dir.Write("good.json", GoodFile())));
    // This call and the next four fail: an open mode, trailing secret text, an unquoted secret and
    // a token ending in a zero. AddResource on an unknown profile then fails too.
    errors.push_back(access.LoadFile(dir.Write("open.json", GoodFile(), 0644)));
    errors.push_back(access.LoadFile(dir.Write("bad.json", GoodFile() + kSecret)));
    errors.push_back(access.LoadFile(dir.Write("unquoted.json", Token("\"password\": " + kSecret))));
    errors.push_back(access.AddToken(std::u16string(kToken) + u'\0', u"root", kPassword));
    errors.push_back(access.AddResource(GuidOf(kOtherText), 9, u"k", u"root", kPassword));

    Credentials credentials;
    errors.push_back(access.Resolve(AccessToken{kToken}, credentials));
    errors.push_back(access.Resolve(AccessToken{std::u16string(kToken) + u"x"}, credentials));
    // The password used as a token must be unknown, and its text must not be echoed.
    errors.push_back(access.Resolve(AccessToken{kPassword}, credentials));

    std::shared_ptr<const ::AccessManagement::Profile> profile;
    errors.push_back(access.OpenProfile(GuidOf(kOtherText), profile));
    // The good load survived the failed ones, so this profile opens.
    errors.push_back(access.OpenProfile(GuidOf(kProfileText), profile));
    ASSERT_NE(profile, nullptr);
    bool found = false;
    errors.push_back(access.FindResource(*profile, 9, u"5A0C6B2E-3F41-4D8E-9C7A-1B2D3E4F5A6B",
                                         credentials, found));
    EXPECT_TRUE(found);
    errors.push_back(access.FindResource(ForeignProfile(GuidOf(kOtherText)), 9, u"k", credentials, found));

    // The records are copied while the capture still exists.
    records = capture.Records();
    // The output is detached before the file is closed further down.
    capture.GetTracer().SetOutput(nullptr);
  }

  // The capture saw the loads, the lookups and the failures: it proves
  // something only if there was something to see.
  std::size_t errorTraces = 0;
  for (const Host::TraceRecord& record : records) {
    if (record.kind == Host::TraceRecord::Kind::Error) ++errorTraces;
    ExpectNoSecret(Utf8(record.text));
    ExpectNoSecret(Host::Tracer::Format(record));
  }
  // At least one record is not an error, so the successful paths were traced as well.
  EXPECT_GT(records.size(), errorTraces);
  std::size_t failures = 0;
  for (const Common::Error& error : errors) {
    if (error) ++failures;
    ExpectNoSecret(ChainText(error));
  }
  // Nine of the thirteen calls fail. This check holds only if each failure leaves exactly one
  // error trace and each success leaves none.
  EXPECT_EQ(errorTraces, failures);

  // The written lines are read back from the start of the file.
  std::rewind(lines);
  std::string written;
  for (int c; (c = std::fgetc(lines)) != EOF;) written.push_back(static_cast<char>(c));
  std::fclose(lines);
  EXPECT_FALSE(written.empty());
  ExpectNoSecret(written);
}

// --- Threads -----------------------------------------------------------------

TEST(access_threads, ReadersSeeWholeStatesWhileWritersChangeThem) {
  TempDir dir;
  const std::string file = dir.Write("access.json", GoodFile());
  Host::AccessManagement access;
  ASSERT_FALSE(access.LoadFile(file));

  std::atomic<bool> stop{false};
  std::atomic<int> wrongs{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        std::shared_ptr<const ::AccessManagement::Profile> profile;
        Credentials credentials;
        bool found = false;
        // The || chain stops at the first failure, so *profile is dereferenced only after
        // OpenProfile has succeeded. Any failure, a missing resource or a wrong value counts as
        // one wrong.
        if (access.OpenProfile(GuidOf(kProfileText), profile) ||
            access.FindResource(*profile, 9, u"5A0C6B2E-3F41-4D8E-9C7A-1B2D3E4F5A6B", credentials,
                                found) ||
            !found || credentials.password != kPassword ||
            access.Resolve(AccessToken{kToken}, credentials) || credentials.userName != u"token-user") {
          ++wrongs;
        }
      }
    });
  }
  // Each of the fifty rounds adds a kind 5 resource and a token, with keys cycling from a to z,
  // and then reloads the file, which brings back the file's state. What the readers check is
  // present in every state, so a reader can fail only by seeing a partial state.
  for (int i = 0; i < 50; ++i) {
    EXPECT_FALSE(access.AddResource(GuidOf(kProfileText), 5, u"k" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)),
                                    u"u", u"p"));
    EXPECT_FALSE(access.AddToken(u"extra-" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)), u"u", u"p"));
    EXPECT_FALSE(access.LoadFile(file));
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  // Joining first makes all readers' counts visible before the check.
  EXPECT_EQ(wrongs.load(), 0);
}

}  // namespace
