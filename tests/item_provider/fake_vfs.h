#pragma once
// A small in-memory virtual file system for the item provider tests: a tree
// of objects reachable by their full path, each of whose operations can be
// made to fail, plus a file system, instance and Vfs that record what the
// provider asked of them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.h"
#include "file_management/vfs.h"
#include "runtime/error_source.h"

namespace ItemProviderTest {

inline constexpr std::uint32_t kNotFoundCode = 0x7E570001;
inline constexpr std::uint32_t kDecoratedCode = 0x7E570002;

/// One object. Fields are set up before the object is handed out; a set
/// error makes that operation fail.
class FakeObject : public FileManagement::Addon::VfsObject {
 public:
  FakeObject(std::u16string path, std::u16string name, std::uint32_t kind)
      : path(std::move(path)), name(std::move(name)), kind(kind) {}

  std::u16string path;
  std::u16string name;
  std::uint32_t kind;
  std::u16string nativePath;
  FileManagement::Addon::VfsPropertyMap properties;
  /// Null entries are vanished children.
  std::vector<std::shared_ptr<FakeObject>> children;
  Common::Error nameError, nativePathError, kindError, propertiesError, enumerateError;
  std::atomic<int> moveNexts{0};  // over every enumerator of this object

  Common::Error GetPath(std::u16string& out) override { return out = path, Common::Error(); }
  Common::Error GetName(std::u16string& out) override {
    if (nameError) return nameError;
    out = name;
    return Common::Error();
  }
  Common::Error GetNativePath(std::u16string& out) override {
    if (nativePathError) return nativePathError;
    out = nativePath;
    return Common::Error();
  }
  Common::Error GetKind(std::uint32_t& out) override {
    if (kindError) return kindError;
    out = kind;
    return Common::Error();
  }
  Common::Error GetProperties(FileManagement::Addon::VfsPropertyMap& out) override {
    if (propertiesError) return propertiesError;
    out = properties;
    return Common::Error();
  }
  Common::Error Enumerate(std::unique_ptr<FileManagement::Addon::VfsEnumerator>& out) override;
  Common::Error GetParent(std::shared_ptr<VfsObject>& out) override {
    out = nullptr;
    return Common::Error();
  }
};

/// Current() before the first MoveNext() peeks the first child.
class FakeEnumerator : public FileManagement::Addon::VfsEnumerator {
 public:
  explicit FakeEnumerator(FakeObject& folder) : folder_(folder) {}
  bool MoveNext() override {
    ++folder_.moveNexts;
    if (next_ >= folder_.children.size()) return false;
    current_ = next_++;
    return true;
  }
  std::shared_ptr<FileManagement::Addon::VfsObject> Current() override {
    const std::size_t at = current_ == kNone ? 0 : current_;
    return at < folder_.children.size() ? folder_.children[at] : nullptr;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  FakeObject& folder_;
  std::size_t next_ = 0;
  std::size_t current_ = kNone;
};

inline Common::Error FakeObject::Enumerate(
    std::unique_ptr<FileManagement::Addon::VfsEnumerator>& out) {
  if (enumerateError) return enumerateError;
  out = std::make_unique<FakeEnumerator>(*this);
  return Common::Error();
}

/// Objects by path. DecorateError wraps the error into kDecoratedCode and
/// records the display text it was given.
class FakeFileSystem : public FileManagement::Addon::VfsFileSystem {
 public:
  std::shared_ptr<FakeObject> Add(std::u16string path, std::u16string name, std::uint32_t kind) {
    auto object = std::make_shared<FakeObject>(path, std::move(name), kind);
    objects_[std::move(path)] = object;
    return object;
  }
  /// A folder at `path` with `count` files named file0, file1, ...
  std::shared_ptr<FakeObject> AddFolder(const std::u16string& path, int count) {
    auto folder = Add(path, u"folder", 128);
    for (int i = 0; i < count; ++i) {
      const std::string text = "file" + std::to_string(i);
      const std::u16string name(text.begin(), text.end());
      folder->children.push_back(std::make_shared<FakeObject>(path + u"/" + name, name, 0));
    }
    return folder;
  }

  Common::Error Open(const std::u16string& path,
                     std::shared_ptr<FileManagement::Addon::VfsObject>& object) override {
    const auto found = objects_.find(path);
    if (found == objects_.end()) {
      return Common::Error(kNotFoundCode, u"not found", Common::ErrorLocation{1, "fake", "Open", 1});
    }
    object = found->second;
    return Common::Error();
  }
  Common::Error DecorateError(const Common::ErrorLocation& origin, const Common::Error& error,
                              const std::u16string& displayText) override {
    std::lock_guard<std::mutex> lock(mutex_);
    decorations.push_back({displayText, origin.function ? origin.function : "", origin.line,
                           origin.file ? origin.file : ""});
    return Common::Error(kDecoratedCode, u"decorated: " + displayText, origin, error);
  }

  struct Decoration {
    std::u16string text;
    std::string function;
    std::uint32_t line;
    std::string file;
  };
  std::vector<Decoration> decorations;

 private:
  std::mutex mutex_;
  std::map<std::u16string, std::shared_ptr<FakeObject>> objects_;
};

class FakeInstance : public FileManagement::Addon::VfsInstance {
 public:
  FakeInstance(std::shared_ptr<FakeFileSystem> fs, std::function<bool(const std::u16string&)> accepts,
               Common::Error openError)
      : fs_(std::move(fs)), accepts_(std::move(accepts)), openError_(std::move(openError)) {}
  Common::Error OpenFileSystem(std::shared_ptr<FileManagement::Addon::VfsFileSystem>& out) override {
    if (openError_) return openError_;
    out = fs_;
    return Common::Error();
  }
  bool AcceptsPath(const std::u16string& path) override { return accepts_(path); }

 private:
  std::shared_ptr<FakeFileSystem> fs_;
  std::function<bool(const std::u16string&)> accepts_;
  Common::Error openError_;
};

/// A registered file system of a given kind that accepts the paths `accepts`
/// says yes to and records the credentials of every instance it makes.
class FakeVfs : public FileManagement::Addon::Vfs {
 public:
  FakeVfs(std::uint32_t kind, std::shared_ptr<FakeFileSystem> fs,
          std::function<bool(const std::u16string&)> accepts = [](const std::u16string&) {
            return true;
          })
      : kind_(kind), fs_(std::move(fs)), accepts_(std::move(accepts)) {}

  std::uint32_t GetVfsKind() override { return kind_; }
  Common::Error CreateInstance(
      std::shared_ptr<FileManagement::Addon::CredentialsProvider> credentials,
      std::shared_ptr<FileManagement::Addon::VfsInstance>& instance) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen.push_back(credentials->GetCredentials());
    if (createError) return createError;
    instance = std::make_shared<FakeInstance>(fs_, accepts_, openError);
    return Common::Error();
  }

  Common::Error createError;
  Common::Error openError;
  std::vector<FileManagement::Addon::Credentials> seen;

 private:
  std::mutex mutex_;
  std::uint32_t kind_;
  std::shared_ptr<FakeFileSystem> fs_;
  std::function<bool(const std::u16string&)> accepts_;
};

}  // namespace ItemProviderTest
