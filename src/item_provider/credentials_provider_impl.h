#pragma once
// FileManagement::Addon::CredentialsProviderImpl: the credentials a
// virtual-file-system instance is made with, held for the instance's life.
// The password is a secret: it is never traced or put into an error, and
// its memory is wiped when the holder goes.

#include "file_management/credentials_provider.h"

namespace FileManagement {
namespace Addon {

class CredentialsProviderImpl : public CredentialsProvider {
 public:
  explicit CredentialsProviderImpl(const Credentials& credentials);
  ~CredentialsProviderImpl() override;

  Credentials GetCredentials() const override;

 private:
  std::u16string userName_;
  std::u16string password_;
};

}  // namespace Addon
}  // namespace FileManagement
