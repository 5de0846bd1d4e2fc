#include "item_provider/credentials_provider_impl.h"

namespace FileManagement {
namespace Addon {
namespace {

/// Overwrites the text in place; volatile so that the stores are not
/// dropped as dead.
void Wipe(std::u16string& text) {
  volatile char16_t* unit = text.empty() ? nullptr : &text[0];
  for (std::size_t i = 0; i < text.size(); ++i) unit[i] = u'\0';
}

}  // namespace

CredentialsProviderImpl::CredentialsProviderImpl(const Credentials& credentials)
    : userName_(credentials.first), password_(credentials.second) {}

CredentialsProviderImpl::~CredentialsProviderImpl() { Wipe(password_); }

Credentials CredentialsProviderImpl::GetCredentials() const { return {userName_, password_}; }

}  // namespace Addon
}  // namespace FileManagement
