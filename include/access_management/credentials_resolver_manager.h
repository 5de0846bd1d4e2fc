#pragma once
// AccessManagement::CredentialsResolverManager: turns a request's access
// token into the credentials it stands for. A host component (id 627,
// cast key "PN16AccessManagement26CredentialsResolverManagerE"); callable
// from any thread.

#include "access_management/credentials.h"
#include "common/error.h"
#include "common/non_copyable.h"

namespace AccessManagement {

class CredentialsResolverManager : private Common::NonCopyable {
 public:
  virtual ~CredentialsResolverManager() = default;
  /// The credentials of `token`; `credentials` is written only on success.
  /// An unknown or malformed token is an error that never quotes the token.
  virtual Common::Error Resolve(const AccessToken& token, Credentials& credentials) = 0;
};

}  // namespace AccessManagement
