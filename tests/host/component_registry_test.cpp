/*
 * Checks host component plumbing: a registry mapping numeric ids to DynamicCaster objects, the VFS
 * component that answers casts for VfsAccessor and hands its file systems to a VfsRegistry, and
 * the unit factory shared by the whole process.
 */
#include "host/component_registry.h"

#include <vector>

#include <gtest/gtest.h>

#include "host/local_vfs.h"
#include "host_api.h"
#include "por/in_memory_unit_factory.h"

namespace {

class Component final : public Common::DynamicCaster {
 public:
  void* Cast(const char*) override { return nullptr; }
};

TEST(HostComponentRegistry, FindsComponentsByIdAndReplacesOrRemovesThem) {
  Host::ComponentRegistry registry;
  Component first;
  Component second;
  EXPECT_EQ(registry.GetComponent(Host::kVfsAccessorComponentId), nullptr);
  registry.Add(Host::kVfsAccessorComponentId, &first);
  registry.Add(Host::kAccessManagementComponentId, &second);
  // 422 and 627 are the values of the two ids added above; 423 between them has nothing
  // registered.
  EXPECT_EQ(registry.GetComponent(422), &first);
  EXPECT_EQ(registry.GetComponent(627), &second);
  EXPECT_EQ(registry.GetComponent(423), nullptr);
  // Adding under a taken id replaces its entry.
  registry.Add(422, &second);
  EXPECT_EQ(registry.GetComponent(422), &second);
  // Adding null makes the id answer null again; the other id keeps its entry.
  registry.Add(422, nullptr);
  EXPECT_EQ(registry.GetComponent(422), nullptr);
  EXPECT_EQ(registry.GetComponent(627), &second);
}

TEST(HostVfsComponent, AnswersTheVfsAccessorKeyAndNothingElse) {
  Host::VfsComponent component;
  Common::DynamicCaster& caster = component;
  // Only this exact pointer key is answered, with the VfsAccessor base of the component, the same
  // pointer CastTo gives.
  void* accessor = caster.Cast("PN14FileManagement5Addon11VfsAccessorE");
  ASSERT_NE(accessor, nullptr);
  EXPECT_EQ(accessor, static_cast<FileManagement::Addon::VfsAccessor*>(&component));
  EXPECT_EQ(Common::CastTo<FileManagement::Addon::VfsAccessor>(caster), accessor);
  // The non-pointer spelling, other interfaces' keys, the empty string and null all get null.
  for (const char* key : {"N14FileManagement5Addon11VfsAccessorE", "PN6Common13DynamicCasterE",
                          "PN14FileManagement5Addon11VfsRegistryE", ""}) {
    EXPECT_EQ(caster.Cast(key), nullptr) << key;
  }
  EXPECT_EQ(caster.Cast(nullptr), nullptr);
}

class RecordingRegistry final : public FileManagement::Addon::VfsRegistry {
 public:
  void RegisterVfs(std::shared_ptr<FileManagement::Addon::Vfs> vfs) override {
    registered.push_back(std::move(vfs));
  }
  std::vector<std::shared_ptr<FileManagement::Addon::Vfs>> registered;
};

TEST(HostVfsComponent, RegistersEveryAddedFileSystemIntoEachRegistry) {
  Host::VfsComponent component;
  auto one = std::make_shared<Host::LocalVfs>();
  auto two = std::make_shared<Host::LocalVfs>();
  component.Add(one);
  // A null file system is skipped; the rest keep the order they were added in.
  component.Add(nullptr);  // nothing to register
  component.Add(two);
  // Fresh registries in two rounds show Register can run again and hands over the same list.
  for (int round = 0; round < 2; ++round) {
    RecordingRegistry registry;
    static_cast<FileManagement::Addon::VfsAccessor&>(component).Register(registry);
    const std::vector<std::shared_ptr<FileManagement::Addon::Vfs>> expected = {one, two};
    EXPECT_EQ(registry.registered, expected);
  }
}

TEST(HostUnitFactory, IsOneProcessWideFactory) {
  Por::Construction::UnitFactory* first = nullptr;
  Por::Construction::UnitFactory* second = nullptr;
  GetPorViewUnitFactory(&first);
  GetPorViewUnitFactory(&second);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(first->CreateComposite());
  GetPorViewUnitFactory(nullptr);  // nowhere to put it: ignored
}

}  // namespace
