#pragma once
// FileManagement::Addon::CredentialsProvider: the user name and password a
// virtual-file-system instance opens paths with. Both may be empty (no
// credentials). The password is a secret: it is never traced, logged or put
// into an error.

#include <string>
#include <utility>

namespace FileManagement {
namespace Addon {

/// (user name, password), both UTF-16.
using Credentials = std::pair<std::u16string, std::u16string>;

class CredentialsProvider {
 public:
  virtual ~CredentialsProvider() = default;
  virtual Credentials GetCredentials() const = 0;
};

}  // namespace Addon
}  // namespace FileManagement
