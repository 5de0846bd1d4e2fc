#pragma once
// The reference host's access management: component 627 of the component
// registry (host/component_registry.h). One object answers Cast for
//   "PN16AccessManagement26CredentialsResolverManagerE"  access tokens
//   "PN16AccessManagement12ProfileVaultE"                 profiles by GUID
//   "PN16AccessManagement11ProfileViewE"                  resources of a profile
// and null for anything else.
//
// A profile belongs to a user and holds resources, each found by (kind, key)
// and carrying a user name and password. Kind 9 holds the guest-operating-
// system credentials of a machine, keyed by the machine's GUID text; such
// keys are stored in upper case, the form in which they are asked for.
// Tokens are kept only as SHA-256 digests and compared in constant time.
//
// Secrets: passwords and tokens never reach a trace, a log or an error.
// Errors name the file, the profile GUID, the user name, the resource kind
// and key, nothing else.
//
// The access file (LoadFile) is JSON, at most 1 MiB, and must be readable by
// its owner only (chmod 600), because it holds passwords in clear:
//
//   {
//     "profiles": [
//       { "id": "3F2504E0-4F89-11D3-9A0C-0305E82C3301",
//         "user": "backup-operator",
//         "resources": [
//           { "kind": 9, "key": "5A0C6B2E-3F41-4D8E-9C7A-1B2D3E4F5A6B",
//             "user": "root", "password": "..." } ] } ],
//     "tokens": [
//       { "sha256": "<64 hex digits: TokenDigest(token)>",
//         "user": "root", "password": "..." } ]
//   }
//
// "profiles", "tokens" and "resources" may be left out; every other member
// shown is required, and members not shown are refused (a misspelt
// "password" must not pass unnoticed). Texts are UTF-8.
//
// Thread-safe: any number of threads may read while another one adds or
// loads. An opened profile is a snapshot: later changes do not alter it.

#include <cstdint>
#include <memory>
#include <string>

#include "access_management/credentials_resolver_manager.h"
#include "access_management/profile_vault.h"
#include "access_management/profile_view.h"
#include "common/dynamic_caster.h"
#include "common/error.h"
#include "common/guid.h"
#include "host_api.h"

namespace Host {

/// Codes of access management's errors (facility 0xC3).
inline constexpr std::uint32_t kAccessUnknownProfileCode = 0xC30001;
inline constexpr std::uint32_t kAccessUnknownTokenCode = 0xC30002;
/// A token that is empty or holds a zero character.
inline constexpr std::uint32_t kAccessInvalidTokenCode = 0xC30003;
/// The access file is refused: open to other users, a symbolic link, not a
/// regular file or too large.
inline constexpr std::uint32_t kAccessFileRefusedCode = 0xC30004;
/// The access file cannot be opened or read (the system's reason).
inline constexpr std::uint32_t kAccessFileUnreadableCode = 0xC30005;
/// The access file is not JSON or not in the format above.
inline constexpr std::uint32_t kAccessFileMalformedCode = 0xC30006;

/// The largest access file read.
inline constexpr std::uint64_t kAccessFileMaxSize = 1024 * 1024;

class VMFS_HOST_API AccessManagement final : public virtual Common::DynamicCaster,
                                             public ::AccessManagement::CredentialsResolverManager,
                                             public ::AccessManagement::ProfileVault,
                                             public ::AccessManagement::ProfileView {
 public:
  AccessManagement();
  ~AccessManagement() override;

  /// Replaces every profile and token with those of the access file at
  /// `path`. On failure nothing changes. The file is opened without
  /// following a symbolic link and checked on the opened descriptor.
  Common::Error LoadFile(const std::string& path);

  /// Adds the profile `id` of `userName`, or renames it, keeping its
  /// resources.
  void AddProfile(const Common::Guid& id, const std::u16string& userName);
  /// Adds (or replaces) the resource (kind, key) of profile `id`.
  Common::Error AddResource(const Common::Guid& id, unsigned kind, const std::u16string& key,
                            const std::u16string& userName, const std::u16string& password);
  /// Makes `token` stand for the credentials given (replacing what it stood
  /// for); only its digest is kept. A token that is empty or holds a zero
  /// character is refused.
  Common::Error AddToken(const std::u16string& token, const std::u16string& userName,
                         const std::u16string& password);

  /// The lower-case hexadecimal SHA-256 of the token's UTF-8 form: what the
  /// access file's "sha256" holds. Empty for a token that would be refused.
  static std::string TokenDigest(const std::u16string& token);
  /// The same for a token given as UTF-8 (as on a command line); invalid
  /// bytes count as U+FFFD, as they would after reaching a request.
  static std::string TokenDigest(const std::string& utf8Token);

  // Common::DynamicCaster
  void* Cast(const char* typeName) override;

  // ::AccessManagement::CredentialsResolverManager
  Common::Error Resolve(const ::AccessManagement::AccessToken& token,
                        ::AccessManagement::Credentials& credentials) override;

  // ::AccessManagement::ProfileVault
  Common::Error OpenProfile(const Common::Guid& id,
                            std::shared_ptr<const ::AccessManagement::Profile>& profile) override;

  // ::AccessManagement::ProfileView
  /// A profile this object did not open is looked up by its id.
  Common::Error FindResource(const ::AccessManagement::Profile& profile, unsigned kind,
                             const std::u16string& key,
                             ::AccessManagement::Credentials& credentials, bool& found) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace Host
