// The credentials the VMFS provider opens a path with: from the request's
// access token, else the guest credentials of the path's machine in the
// access profile of the current user, else none.

#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "async/service.h"
#include "common/guid.h"
#include "host/operational_context.h"
#include "por/in_memory_unit_factory.h"
#include "por/property_utils.h"
#include "runtime/strings.h"
#include "uri/uri.h"
#include "vmfs/access_token.h"
#include "vmfs/composite_item_attribute_builder.h"
#include "vmfs/fake_components.h"
#include "vmfs/guest_os_credentials.h"
#include "vmfs/vmfs_item_provider.h"
#include "vmfs/vmfs_resolve_strategy.h"

namespace {

using FileManagement::Addon::Credentials;
using VmfsTest::FakeAccessManagement;
using VmfsTest::FakeProfile;

// Used both to compare against narrow literals and to feed narrow text to StringToGuid.
std::string U8(const std::u16string& text) { return Common::ConvertToUtf8(text); }

// A failed conversion is recorded without stopping the test, and the Guid is still returned as
// StringToGuid left it, so the fixture can finish building.
Common::Guid ParseGuid(const char* text) {
  Common::Guid guid;
  EXPECT_TRUE(Common::StringToGuid(text, guid)) << text;
  return guid;
}

// The file name that every error from the provider's lookup is expected to report.
constexpr const char* kSource = "managers/gtob/providers/vmfs/vmfs_item_provider";
// The same machine written twice: the narrow form is compared with error parameters, and the
// UTF-16 form is used as a resource key and as a path host. Both are upper case, the case the
// lookup uses.
constexpr const char* kMachine = "5A0C6B2E-3F41-4D8E-9C7A-1B2D3E4F5A6B";
constexpr const char16_t* kMachineKey = u"5A0C6B2E-3F41-4D8E-9C7A-1B2D3E4F5A6B";
constexpr const char16_t* kClientProfile = u"11111111-2222-3333-4444-555555555555";
constexpr const char16_t* kEffectiveProfile = u"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
// This profile holds a resource under the machine key, but only of kind 8, so a kind-9 lookup
// finds nothing.
constexpr const char16_t* kEmptyProfile = u"99999999-9999-9999-9999-999999999999";
// Registered in no profile, so opening it takes the fake's unknown-profile path.
constexpr const char16_t* kUnknownProfile = u"00000000-0000-0000-0000-000000000042";

// A datastore path as the host writes it, the machine GUID in any case.
std::u16string DatastorePath(const std::u16string& machine) {
  // The machine becomes the host of an inner "file" URI. The inner text then becomes the query of
  // "zvfs:/vmfile", the nesting from which the provider reads the machine back.
  const std::u16string inner =
      Common::UnparseUri(u"file", u"", machine, -1, u"/datastore1/vm 1/vm 1.vmx", u"", u"");
  return Common::UnparseUri(u"zvfs", u"", u"", -1, u"/vmfile", inner, u"");
}

// Never asked for work here.
class UnusedService : public Async::Service {
 public:
  // Any call means that GetAccessData scheduled asynchronous work. The call is recorded as a
  // failure, and null is returned.
  std::shared_ptr<Async::Job> Schedule(std::shared_ptr<Async::Work>, Async::Completion&) override {
    ADD_FAILURE() << "no work expected";
    return nullptr;
  }
};

class AccessDataTest : public testing::Test {
 protected:
  AccessDataTest() {
    auto client = std::make_shared<FakeProfile>(ParseGuid(U8(kClientProfile).c_str()), u"client");
    // Kind 9 is the resource type the not-found error reports. The entry under {8, "OTHER"}
    // differs in both kind and key, so the lookup must never pick it.
    client->resources[{9, kMachineKey}] = {u"root", u"client-secret"};
    client->resources[{8, u"OTHER"}] = {u"wrong", u"kind"};
    auto effective =
        std::make_shared<FakeProfile>(ParseGuid(U8(kEffectiveProfile).c_str()), u"effective");
    effective->resources[{9, kMachineKey}] = {u"admin", u"effective-secret"};
    auto empty = std::make_shared<FakeProfile>(ParseGuid(U8(kEmptyProfile).c_str()), u"nobody");
    empty->resources[{8, kMachineKey}] = {u"wrong", u"kind"};  // another kind, same key
    for (const auto& profile : {client, effective, empty}) {
      // Profiles are registered by their parsed GUID, so the case of an id's text does not matter
      // once it is parsed.
      access_.profiles[profile->GetId()] = profile;
    }
    // Only "good-token" resolves. Any other token is refused by the fake with kTokenRefusedCode.
    access_.tokens[u"good-token"] = {u"token-user", u"token-secret"};

    auto strategy = std::make_shared<GctFileItemProvider::VmfsResolveStrategy>(
        factory_, std::vector<Gtob::Gxt::ItemKey>{Gtob::Gxt::ItemKey(u"", "mms::vm::machine")},
        u"zvfs:/vmfile", std::make_shared<Gtob::Gct::CompositeItemAttributeBuilder>());
    // access_ is passed both as the access management and as both halves of ProfileAccess, so its
    // opens and resolves counters see every path the provider takes.
    provider_ = std::make_unique<GctFileItemProvider::VmfsItemProvider>(
        service_, factory_, strategy, access_, Vmfs::ProfileAccess(&access_, &access_));
    // An empty composite. Without an "AccessToken" property the provider falls back to the profile
    // lookup.
    options_ = factory_.CreateComposite();
  }

  // Options with the given "AccessToken" property.
  void SetToken(std::unique_ptr<Por::Construction::Unit> token) {
    // The token test calls this twice and expects the second value to be the one read.
    Por::Util::AddProperty(*options_, Por::Name("AccessToken"), std::move(token), factory_);
  }

  // options may be null. The provider then returns empty credentials without opening any profile.
  Credentials AccessData(const std::u16string& path, const Por::View::Unit* options) {
    return provider_->GetAccessData(path, options);
  }

  // Members are destroyed in reverse order, so options_ and provider_ go before access_, service_
  // and factory_, which they were built from.
  Por::Construction::InMemoryUnitFactory factory_;
  UnusedService service_;
  FakeAccessManagement access_;
  std::unique_ptr<GctFileItemProvider::VmfsItemProvider> provider_;
  std::unique_ptr<Por::Construction::Unit> options_;
};

struct ContextCase {
  const char* what;
  // A null pointer leaves the property unset, which differs from setting it to an empty string.
  const char16_t* client;     // null: no such property
  const char16_t* effective;  // null: no such property
  Credentials expected;
};

TEST_F(AccessDataTest, GuestCredentialsFromTheProfileTheContextNames) {
  // A client id wins over an effective one. A client id that is not a GUID falls back to the
  // effective id. A lower-case id still finds its profile. A profile without the kind-9 resource
  // yields empty credentials rather than an error, although GetGuestOsCredentials itself throws
  // for it.
  const ContextCase cases[] = {
      {"client profile", kClientProfile, nullptr, {u"root", u"client-secret"}},
      {"client profile wins", kClientProfile, kEffectiveProfile, {u"root", u"client-secret"}},
      {"effective profile", nullptr, kEffectiveProfile, {u"admin", u"effective-secret"}},
      {"client profile not a GUID", u"{not-a-guid}", kEffectiveProfile,
       {u"admin", u"effective-secret"}},
      {"lower-case profile id", u"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", nullptr,
       {u"admin", u"effective-secret"}},
      {"profile without the resource", kEmptyProfile, kEffectiveProfile, {}},
  };
  for (const ContextCase& c : cases) {
    SCOPED_TRACE(c.what);
    Host::OperationalContext context(u"user");
    if (c.client != nullptr) context.Set("ClientProfileID", std::u16string(c.client));
    if (c.effective != nullptr) context.Set("EffectiveProfileID", std::u16string(c.effective));
    // Makes the context current until the end of this iteration. The next case installs a fresh
    // one.
    Host::OperationalContextScope scope(context);
    // The machine in the path may be written in any case.
    for (const char16_t* machine : {kMachineKey, u"5a0c6b2e-3f41-4d8e-9c7a-1b2d3e4f5a6b"}) {
      EXPECT_EQ(AccessData(DatastorePath(machine), options_.get()), c.expected);
    }
  }
}

TEST_F(AccessDataTest, NoCredentialsWithoutOptionsContextOrMachine) {
  Host::OperationalContext context(u"user");
  context.Set("ClientProfileID", std::u16string(kClientProfile));
  {
    Host::OperationalContextScope scope(context);
    // Null options give empty credentials before any profile is opened, so opens stays 0.
    EXPECT_EQ(AccessData(DatastorePath(kMachineKey), nullptr), Credentials());
    EXPECT_EQ(access_.opens, 0);  // not even asked
    // The top of the tree names no machine: the all-zero GUID, held by no profile.
    EXPECT_EQ(AccessData(u"zvfs:/vmfile", options_.get()), Credentials());
    EXPECT_EQ(access_.opens, 1);
  }
  // Without a user context the file system is opened without credentials.
  EXPECT_EQ(AccessData(DatastorePath(kMachineKey), options_.get()), Credentials());
  EXPECT_EQ(access_.opens, 1);
}

// Every failure other than "not found" and "no user context" fails the
// request, with the cause kept.
TEST_F(AccessDataTest, OtherFailuresOfTheProfileLookupAreThrown) {
  struct Case {
    const char* what;
    const char16_t* client;
    const char16_t* effective;
    Common::Error openError;
    Common::Error findError;
    std::uint32_t code;
    const char* function;
    std::uint32_t line;
  };
  const Common::Error vaultDown(0xC3F001, "vault down", Common::ErrorLocation{});
  const Common::Error viewDown(0xC3F002, "view down", Common::ErrorLocation{});
  // A context where neither id is a usable GUID reports the same error as one with no ids. An
  // unknown profile fails where the profile is opened, as a failing vault does, while a failing
  // view fails two lines further on.
  const Case cases[] = {
      {"no profile in the context", nullptr, nullptr, {}, {}, 0xBD08B7,
       "GetProfileIdFromContext", 53},
      {"neither profile a GUID", u"x", u"", {}, {}, 0xBD08B7, "GetProfileIdFromContext", 53},
      {"unknown profile", kUnknownProfile, nullptr, {}, {}, VmfsTest::kUnknownProfileCode,
       "GetGuestOsCredentials", 62},
      {"vault fails", kClientProfile, nullptr, vaultDown, {}, 0xC3F001, "GetGuestOsCredentials",
       62},
      {"view fails", kClientProfile, nullptr, {}, viewDown, 0xC3F002, "GetGuestOsCredentials",
       64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset on every iteration, so each case sees only its own injected failure.
    // Default-constructed errors inject nothing.
    access_.openError = c.openError;
    access_.findError = c.findError;
    Host::OperationalContext context(u"user");
    if (c.client != nullptr) context.Set("ClientProfileID", std::u16string(c.client));
    if (c.effective != nullptr) context.Set("EffectiveProfileID", std::u16string(c.effective));
    Host::OperationalContextScope scope(context);
    try {
      AccessData(DatastorePath(kMachineKey), options_.get());
      ADD_FAILURE() << "no exception";
    } catch (const Common::Error& error) {
      EXPECT_EQ(error.Code(), c.code);
      EXPECT_STREQ(error.Function(), c.function);
      EXPECT_STREQ(error.File(), kSource);
      EXPECT_EQ(error.Line(), c.line);
      if (c.line != 53) {
        EXPECT_EQ(error.Cause().Code(), c.code);  // the host's own error
      }
    }
  }
  EXPECT_EQ(U8([] {
              try {
                Host::OperationalContext empty(u"user");
                Host::OperationalContextScope scope(empty);
                // The null access pair is never touched: the context check fails first and
                // supplies the message that is compared.
                Vmfs::GetGuestOsCredentials(kMachineKey, {nullptr, nullptr});
              } catch (const Common::Error& error) {
                return error.Message();
              }
              return std::u16string();
            }()),
            "Malformed user operational-context is given. Client profile-id and effective "
            "profile-id are missed in context.");
}

TEST_F(AccessDataTest, GuestCredentialsErrorsCarryTheirOrigins) {
  // Without a context.
  try {
    // No scope is active here, so the missing-context error is raised before any profile is
    // opened.
    Vmfs::GetGuestOsCredentials(kMachineKey, {&access_, &access_});
    ADD_FAILURE() << "no exception";
  } catch (const Common::Error& error) {
    EXPECT_EQ(error.Code(), 0xBD08B6u);
    EXPECT_EQ(U8(error.Message()), "User operational-context is missed.");
    EXPECT_STREQ(error.Function(), "GetProfileIdFromContext");
    EXPECT_EQ(error.Line(), 47u);
  }
  // The profile holds no guest credentials of this machine: the key is
  // looked up in upper case.
  Host::OperationalContext context(u"user");
  context.Set("EffectiveProfileID", std::u16string(kEmptyProfile));
  Host::OperationalContextScope scope(context);
  try {
    // The key is passed in lower case, yet ResourceAddress reports kMachine in upper case, because
    // the key is upper-cased before the lookup.
    Vmfs::GetGuestOsCredentials(u"5a0c6b2e-3f41-4d8e-9c7a-1b2d3e4f5a6b", {&access_, &access_});
    ADD_FAILURE() << "no exception";
  } catch (const Common::Error& error) {
    EXPECT_EQ(error.Code(), 0x40014u);
    EXPECT_STREQ(error.Function(), "GetGuestOsCredentials");
    EXPECT_EQ(error.Line(), 66u);
    // The parameter names come as one comma-separated string in a fixed order, ending with
    // "$module".
    EXPECT_STREQ(error.GetParameterNames(),
                 "UserName,ResourceType,ResourceAddress,ResourceName,$module");
    EXPECT_EQ(U8(error.GetWideString("UserName")), "nobody");
    EXPECT_EQ(error.GetNumber("ResourceType"), 9u);
    EXPECT_EQ(U8(error.GetWideString("ResourceAddress")), kMachine);
    EXPECT_EQ(U8(error.Message()),
              std::string("Cannot find credentials of type 9 for '") + kMachine +
                  "' in the access profile of the user 'nobody'.");
  }
}

TEST_F(AccessDataTest, AnAccessTokenIsResolvedInsteadOfTheProfile) {
  Host::OperationalContext context(u"user");
  context.Set("ClientProfileID", std::u16string(kClientProfile));
  Host::OperationalContextScope scope(context);

  // A resolved token replaces the profile lookup completely: the client profile in the context is
  // never opened.
  SetToken(factory_.CreateString(u"good-token"));
  EXPECT_EQ(AccessData(DatastorePath(kMachineKey), options_.get()),
            Credentials(u"token-user", u"token-secret"));
  EXPECT_EQ(access_.opens, 0);

  // A refused token is thrown. The provider does not fall back to the profile.
  SetToken(factory_.CreateString(u"bad-token"));
  try {
    AccessData(DatastorePath(kMachineKey), options_.get());
    ADD_FAILURE() << "no exception";
  } catch (const Common::Error& error) {
    EXPECT_EQ(error.Code(), VmfsTest::kTokenRefusedCode);
  }
  // Each token is resolved exactly once, and no profile is opened along the way.
  EXPECT_EQ(access_.resolves, 2);
  EXPECT_EQ(access_.opens, 0);
}

TEST(GetAccessToken, OnlyAStringPropertyOfACompositeIsAToken) {
  Por::Construction::InMemoryUnitFactory factory;
  // Only a string property of a composite counts: a bare string, a nil or a composite without the
  // property all give no token.
  EXPECT_FALSE(Vmfs::GetAccessToken(*factory.CreateString(u"AccessToken")));
  EXPECT_FALSE(Vmfs::GetAccessToken(*factory.CreateNil()));
  auto options = factory.CreateComposite();
  EXPECT_FALSE(Vmfs::GetAccessToken(*options));
  Por::Util::AddProperty(*options, Por::Name("accesstoken"), factory.CreateString(u"x"), factory);
  // Property names are matched exactly, so "accesstoken" is not read.
  EXPECT_FALSE(Vmfs::GetAccessToken(*options));

  Por::Util::AddProperty(*options, Por::Name("AccessToken"), factory.CreateString(u"t0k"),
                         factory);
  const auto token = Vmfs::GetAccessToken(*options);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->value, u"t0k");

  // A token of another kind is refused without showing what it holds.
  Por::Util::AddProperty(*options, Por::Name("AccessToken"), factory.CreateQWord(987654321012ull),
                         factory);
  try {
    Vmfs::GetAccessToken(*options);
    ADD_FAILURE() << "no exception";
  } catch (const Common::Error& error) {
    EXPECT_EQ(error.Code(), 0xFA000Au);
    const std::string message = U8(error.Message());
    EXPECT_THAT(message, testing::HasSubstr("'AccessToken'"));
    EXPECT_THAT(message, testing::Not(testing::HasSubstr("987654321012")));
    EXPECT_STREQ(error.Function(), "GetAccessToken");
  }
}

}  // namespace
