#include "host/resource_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

#include "host/module_archive.h"
#include "resources/resource_api.h"
#include "runtime/strings.h"

struct ResourceApi::Module {
  std::u16string path;  // empty for the host's own resources
  // What the module file carries; null when it carries nothing sound.
  std::unique_ptr<const Host::ModuleArchive> archive;
};

namespace Host {
namespace {

bool IsLanguageName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  });
}

// A resource name must stay inside its language folder.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Reads the regular file at `path`, at most `cap` bytes of it. The open
// never blocks (O_NONBLOCK: a FIFO or a device opens at once) and the
// descriptor, not the name, is checked, so what is read is what was
// checked; a directory, a FIFO or an oversized file is refused unread.
bool ReadRegularFile(const std::string& path, std::size_t cap, std::vector<std::uint8_t>& contents) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > cap) {
    return false;
  }
  // The file may change while it is read: stop at its end, and refuse it
  // if it grew past the cap meanwhile.
  contents.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t done = 0;
  while (true) {
    if (done == contents.size()) {
      if (contents.size() > cap) return false;
      contents.resize(std::min(cap + 1, contents.size() * 2));
    }
    const ssize_t got = read(fd, contents.data() + done, contents.size() - done);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  contents.resize(done);
  return true;
}

struct Subscriber {
  std::uint64_t id;
  ResourceLibrary::Callback callback;
  void* cookie;
};

}  // namespace

struct ResourceLibrary::State {
  // Recursive: a subscriber may load files, subscribe or unsubscribe while
  // it is being called. Calls happen under the lock, so once Unsubscribe()
  // returns the subscriber is never called again.
  mutable std::recursive_mutex mutex;
  std::string folder;
  std::string language = "en";
  std::vector<Subscriber> subscribers;
  std::uint64_t nextId = 1;
};

ResourceLibrary::ResourceLibrary() : state_(new State) {}

ResourceLibrary& ResourceLibrary::Instance() {
  static ResourceLibrary* library = new ResourceLibrary;
  return *library;
}

void ResourceLibrary::SetFolder(const std::string& folder) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  state_->folder = folder;
}

std::string ResourceLibrary::Folder() const {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->folder;
}

bool ResourceLibrary::SetLanguage(const std::string& language) {
  if (!IsLanguageName(language)) return false;
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  state_->language = language;
  // A copy: subscribers may change the list while they are called.
  const std::vector<Subscriber> subscribers = state_->subscribers;
  for (const Subscriber& subscriber : subscribers) {
    auto& list = state_->subscribers;
    const bool stillSubscribed =
        std::any_of(list.begin(), list.end(),
                    [&](const Subscriber& s) { return s.id == subscriber.id; });
    if (stillSubscribed) subscriber.callback(subscriber.cookie);
  }
  return true;
}

std::string ResourceLibrary::Language() const {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->language;
}

bool ResourceLibrary::LoadFile(const std::string& name,
                               std::vector<std::uint8_t>& contents) const noexcept {
  return LoadFile(nullptr, name, contents);
}

bool ResourceLibrary::LoadFile(const ModuleArchive* archive, const std::string& name,
                               std::vector<std::uint8_t>& contents) const noexcept {
  contents.clear();
  const int savedErrno = errno;
  bool found = false;
  try {
    std::string path, entry;
    {
      std::lock_guard<std::recursive_mutex> lock(state_->mutex);
      if (!IsPlainFileName(name)) return false;
      if (!state_->folder.empty()) path = state_->folder + "/" + state_->language + "/" + name;
      entry = state_->language + "/" + name;
    }
    found = !path.empty() && ReadRegularFile(path, kMaxFileSize, contents);
    if (!found && archive != nullptr) found = archive->Read(entry, contents);
  } catch (...) {
    // Out of memory: the file is as good as unreadable.
  }
  errno = savedErrno;
  if (!found) std::vector<std::uint8_t>().swap(contents);  // a refused file keeps no memory
  return found;
}

std::uint64_t ResourceLibrary::Subscribe(Callback callback, void* cookie) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  const std::uint64_t id = state_->nextId++;
  state_->subscribers.push_back({id, callback, cookie});
  callback(cookie);
  return id;
}

void ResourceLibrary::Unsubscribe(std::uint64_t id) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  auto& list = state_->subscribers;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [id](const Subscriber& s) { return s.id == id; }),
             list.end());
}

}  // namespace Host

namespace ResourceApi {

VMFS_RESOURCE_API Module* OpenModule(const char16_t* path) {
  static_assert(Host::ModuleArchive::kMaxFileSize == Host::ResourceLibrary::kMaxFileSize,
                "a file is refused at the same size wherever it comes from");
  try {
    auto module = std::make_unique<Module>();
    if (path != nullptr) {
      module->path = path;
      // The module's own file carries its resources; without a sound
      // archive the module is served from the folder alone.
      const int savedErrno = errno;
      module->archive = Host::ModuleArchive::OpenModuleFile(Common::ConvertToUtf8(module->path));
      errno = savedErrno;
    }
    return module.release();
  } catch (...) {
    return nullptr;  // out of memory
  }
}

VMFS_RESOURCE_API bool LoadFile(Module* module, const char* name,
                                std::vector<std::uint8_t>& contents) {
  contents.clear();
  if (module == nullptr || name == nullptr) return false;
  try {
    return Host::ResourceLibrary::Instance().LoadFile(module->archive.get(), name, contents);
  } catch (...) {
    return false;  // the name could not even be copied
  }
}

VMFS_RESOURCE_API void CloseModule(Module* module) { delete module; }

VMFS_RESOURCE_API SubscriptionId SubscribeLanguageEvents(LanguageCallback callback,
                                                         void* cookie) {
  if (callback == nullptr) return 0;
  return Host::ResourceLibrary::Instance().Subscribe(callback, cookie);
}

VMFS_RESOURCE_API void UnsubscribeLanguageEvents(SubscriptionId id) {
  Host::ResourceLibrary::Instance().Unsubscribe(id);
}

}  // namespace ResourceApi
