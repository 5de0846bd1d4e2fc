/*
 * Test fakes for the components the VMFS add-on looks up. FakeRegistry maps numeric IDs to
 * non-owning DynamicCaster pointers. The VFS accessor records every registry it is given and
 * passes its own file systems to it. The access-management component offers whichever of its three
 * interfaces a test asks for. It answers tokens, profiles and resources from public maps, with
 * optional injected errors. Tests fill those maps and fields before calling, and must keep every
 * component alive while a registry points to it.
 */
#pragma once
// Small stand-ins for the host's components 422 (VFS accessor) and 627
// (access management) and its component registry.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "access_management/credentials_resolver_manager.h"
#include "access_management/profile_vault.h"
#include "access_management/profile_view.h"
#include "common/dynamic_caster_impl.h"
#include "core/component_registry.h"
#include "file_management/vfs_registry.h"

namespace VmfsTest {

class FakeRegistry : public Core::ComponentRegistry {
 public:
  // Overwrites any earlier entry for the ID and keeps the pointer without owning it.
  void Set(std::uint32_t id, Common::DynamicCaster* component) { components[id] = component; }
  // An unknown ID yields null, which the add-on reports as a component that cannot be found.
  Common::DynamicCaster* GetComponent(std::uint32_t id) override {
    auto it = components.find(id);
    return it == components.end() ? nullptr : it->second;
  }
  std::map<std::uint32_t, Common::DynamicCaster*> components;
};

/// A component that offers no interface at all.
class ForeignComponent : public Common::DynamicCasterImpl {};

class FakeVfsAccessor : public Common::DynamicCasterImpl,
                        public FileManagement::Addon::VfsAccessor {
 public:
  FakeVfsAccessor() {
    AddInterface(Common::InterfaceKey<FileManagement::Addon::VfsAccessor>(),
                 static_cast<FileManagement::Addon::VfsAccessor*>(this));
  }
  // Records the registry first, then registers each file system in the order of vfs.
  void Register(FileManagement::Addon::VfsRegistry& registry) override {
    registries.push_back(&registry);
    for (const auto& vfs : vfs) registry.RegisterVfs(vfs);
  }
  std::vector<FileManagement::Addon::VfsRegistry*> registries;
  std::vector<std::shared_ptr<FileManagement::Addon::Vfs>> vfs;
};

class FakeProfile : public AccessManagement::Profile {
 public:
  FakeProfile(Common::Guid id, std::u16string userName) : id_(id), userName_(std::move(userName)) {}
  Common::Guid GetId() const override { return id_; }
  std::u16string GetUserName() const override { return userName_; }

  /// (kind, key) -> credentials
  std::map<std::pair<unsigned, std::u16string>, AccessManagement::Credentials> resources;

 private:
  Common::Guid id_;
  std::u16string userName_;
};

inline constexpr std::uint32_t kUnknownProfileCode = 0xC30001;
inline constexpr std::uint32_t kTokenRefusedCode = 0xC30002;

/// Component 627. Offers the three access-management interfaces, or only
/// those a test asks for.
class FakeAccessManagement : public Common::DynamicCasterImpl,
                             public AccessManagement::CredentialsResolverManager,
                             public AccessManagement::ProfileVault,
                             public AccessManagement::ProfileView {
 public:
  // All three bases are always inherited, but only the requested interfaces are added for casting,
  // so a cast to a withheld one fails.
  explicit FakeAccessManagement(bool resolver = true, bool vault = true, bool view = true) {
    if (resolver) {
      AddInterface(Common::InterfaceKey<AccessManagement::CredentialsResolverManager>(),
                   static_cast<AccessManagement::CredentialsResolverManager*>(this));
    }
    if (vault) {
      AddInterface(Common::InterfaceKey<AccessManagement::ProfileVault>(),
                   static_cast<AccessManagement::ProfileVault*>(this));
    }
    if (view) {
      AddInterface(Common::InterfaceKey<AccessManagement::ProfileView>(),
                   static_cast<AccessManagement::ProfileView*>(this));
    }
  }

  // Counts every call, refused ones included. An unknown token value returns kTokenRefusedCode and
  // leaves credentials untouched.
  Common::Error Resolve(const AccessManagement::AccessToken& token,
                        AccessManagement::Credentials& credentials) override {
    ++resolves;
    auto it = tokens.find(token.value);
    if (it == tokens.end()) {
      return Common::Error(kTokenRefusedCode, "The access token is refused.",
                           Common::ErrorLocation{});
    }
    credentials = it->second;
    return Common::Error();
  }

  Common::Error OpenProfile(const Common::Guid& id,
                            std::shared_ptr<const AccessManagement::Profile>& profile) override {
    ++opens;
    // An injected openError wins before any lookup; the call is still counted in opens.
    if (openError) return openError;
    auto it = profiles.find(id);
    if (it == profiles.end()) {
      return Common::Error(kUnknownProfileCode, "Unknown profile.", Common::ErrorLocation{});
    }
    profile = it->second;
    return Common::Error();
  }

  Common::Error FindResource(const AccessManagement::Profile& profile, unsigned kind,
                             const std::u16string& key, AccessManagement::Credentials& credentials,
                             bool& found) override {
    // An injected findError returns before found is written. Otherwise the key is the (kind, key)
    // pair, and a miss leaves credentials untouched.
    if (findError) return findError;
    const auto& resources = static_cast<const FakeProfile&>(profile).resources;
    auto it = resources.find({kind, key});
    found = it != resources.end();
    if (found) credentials = it->second;
    return Common::Error();
  }

  std::map<std::u16string, AccessManagement::Credentials> tokens;
  std::map<Common::Guid, std::shared_ptr<FakeProfile>> profiles;
  // A default-constructed Error tests false, so these inject nothing until a test assigns one.
  Common::Error openError;
  Common::Error findError;
  int resolves = 0;
  int opens = 0;
};

}  // namespace VmfsTest
