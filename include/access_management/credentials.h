#pragma once
// The secrets access management hands out. A password or token is never
// traced, logged, shown or put into an error; types that hold one say so.

#include <string>

namespace AccessManagement {

/// A user name and its password (UTF-16). The password is a secret.
struct Credentials {
  std::u16string userName;
  std::u16string password;
};

/// The access token of a request (the "AccessToken" property of its
/// options). A secret: only CredentialsResolverManager reads it.
struct AccessToken {
  std::u16string value;
};

/// Resource kind of the guest-operating-system credentials of a virtual
/// machine; the resource key is the machine's GUID in upper case.
inline constexpr unsigned kGuestOsCredentialsKind = 9;

/// "Credentials not found in the profile" (parameters "UserName",
/// "ResourceType", "ResourceAddress", "ResourceName").
inline constexpr unsigned kResourceNotFoundCode = 0x40014;

}  // namespace AccessManagement
