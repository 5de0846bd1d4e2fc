// The message catalogue: the built-in English block, the images of other
// languages served by the host's resource library, and the lookups.
//
// Block layout (little-endian): size u32, count u32, then count u32 entries;
// entry i holds the distance from its own position to its NUL-terminated
// text. Texts are UTF-16, except the narrow entries at the end of the table.

#include "runtime/catalogue.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "resources/builtin_catalogue.h"
#include "resources/resource_api.h"
#include "runtime/strings.h"

namespace Common {

namespace {

constexpr const char* kImageName = "vmfs_item_provider.msg";
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTableEnd = kHeaderSize + 4 * std::size_t{Msg::Layout::kEntryCount};

const unsigned char* Builtin() { return Msg::Detail::kBuiltinCatalogue; }

// The current catalogue: one word, switched by the language event. Old blocks
// stay allocated until unload, so texts taken before a switch stay valid.
std::atomic<const unsigned char*> g_current{Msg::Detail::kBuiltinCatalogue};
std::atomic<bool> g_subscribed{false};

std::uint32_t ReadU32(const unsigned char* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The module file, as dladdr names it, made absolute.
std::string FindModulePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&FindModulePath), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  if (path.find('/') == std::string::npos) {
    // A bare name means the main program.
    char target[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
  }
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  return path;
}

const std::string& ModulePath() {
  static const std::string path = FindModulePath();
  return path;
}

// Taken at start-up: a relative path only means something against the
// working directory the module was loaded from.
[[maybe_unused]] const bool g_modulePathTaken = (ModulePath(), true);

// Checks an image from the resource library. Beyond the size and count
// checks, every entry must lead to a text that ends inside the block: a
// damaged file must not make lookups read past it.
bool Accept(const std::vector<std::uint8_t>& image) {
  const std::size_t size = image.size();
  if (size < kHeaderSize) return false;
  const unsigned char* block = image.data();
  if (ReadU32(block) != size || ReadU32(block + 4) != Msg::Layout::kEntryCount) return false;
  if (size < kTableEnd) return false;
  // The last even offset holding a UTF-16 NUL and the last NUL byte: a text
  // starting at or before them is terminated inside the block.
  std::size_t lastWideEnd = 0, lastNarrowEnd = 0;
  bool hasWideEnd = false, hasNarrowEnd = false;
  for (std::size_t i = size; i-- > 0;) {
    if (block[i] == 0) {
      if (!hasNarrowEnd) { lastNarrowEnd = i; hasNarrowEnd = true; }
      if (i % 2 == 0 && i + 1 < size && block[i + 1] == 0) {
        lastWideEnd = i;
        hasWideEnd = true;
        break;
      }
    }
  }
  for (std::uint32_t id = 0; id < Msg::Layout::kEntryCount; ++id) {
    const std::size_t entry = kHeaderSize + 4 * std::size_t{id};
    const std::uint64_t text = entry + std::uint64_t{ReadU32(block + entry)};
    if (text >= size) return false;
    if (id >= Msg::Layout::kFirstNarrowId) {
      if (!hasNarrowEnd || text > lastNarrowEnd) return false;
    } else if (!hasWideEnd || text % 2 != 0 || text > lastWideEnd) {
      return false;
    }
  }
  return true;
}

// Subscription to language events, the resource handle and the accepted
// images. Lives from the first lookup until the module unloads.
class CatalogueState {
 public:
  CatalogueState() {
    // The host calls back once right away (on this thread) and after every
    // language switch; the cookie carries us, as we are still being built.
    // Should the host fail to subscribe us, English stays and nothing of
    // ours is left with it.
    try {
      subscription_ = ResourceApi::SubscribeLanguageEvents(&OnLanguageEvent, this);
    } catch (...) {
      subscription_ = 0;
      g_current.store(Builtin(), std::memory_order_release);
      if (ResourceApi::Module* module = handle_.exchange(nullptr)) {
        ResourceApi::CloseModule(module);
      }
    }
  }

  ~CatalogueState() {
    if (subscription_ != 0) ResourceApi::UnsubscribeLanguageEvents(subscription_);
    std::lock_guard<std::mutex> lock(mutex_);
    g_current.store(Builtin(), std::memory_order_release);
    if (ResourceApi::Module* module = handle_.exchange(nullptr)) ResourceApi::CloseModule(module);
    // accepted_ goes with us; frames must not outlive the module.
  }

  CatalogueState(const CatalogueState&) = delete;
  CatalogueState& operator=(const CatalogueState&) = delete;

 private:
  // Called by the host: nothing may escape back into it. Whatever fails
  // (the host's library throwing, memory running out) leaves English.
  static void OnLanguageEvent(void* cookie) noexcept {
    const int savedErrno = errno;
    try {
      static_cast<CatalogueState*>(cookie)->Load();
    } catch (...) {
      g_current.store(Builtin(), std::memory_order_release);
    }
    errno = savedErrno;
  }

  void Load() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint8_t> image;
    ResourceApi::Module* module = Handle();
    if (module && ResourceApi::LoadFile(module, kImageName, image) && Accept(image)) {
      g_current.store(Keep(std::move(image)), std::memory_order_release);
    } else {
      g_current.store(Builtin(), std::memory_order_release);
    }
  }

  // Keeps an accepted image until unload; switching back and forth between
  // languages reuses the copy already kept.
  const unsigned char* Keep(std::vector<std::uint8_t> image) {
    for (const auto& kept : accepted_) {
      if (kept == image) return kept.data();
    }
    accepted_.push_back(std::move(image));
    return accepted_.back().data();
  }

  // The resource module of this library, opened once.
  ResourceApi::Module* Handle() {
    if (ResourceApi::Module* module = handle_.load(std::memory_order_acquire)) return module;
    // The host's own resources are opened first so that the library is set
    // up; we do not use them.
    if (ResourceApi::Module* process = ResourceApi::OpenModule(nullptr)) {
      ResourceApi::CloseModule(process);
    }
    std::u16string path;
    if (ModulePath().empty()) return nullptr;
    Utf8ToUtf16(path, ModulePath().c_str());
    ResourceApi::Module* opened = ResourceApi::OpenModule(path.c_str());
    if (!opened) return nullptr;
    ResourceApi::Module* expected = nullptr;
    if (!handle_.compare_exchange_strong(expected, opened, std::memory_order_acq_rel)) {
      ResourceApi::CloseModule(opened);
      return expected;
    }
    return opened;
  }

  std::mutex mutex_;
  std::atomic<ResourceApi::Module*> handle_{nullptr};
  std::list<std::vector<std::uint8_t>> accepted_;
  ResourceApi::SubscriptionId subscription_ = 0;
};

void EnsureSubscribed() {
  if (g_subscribed.load(std::memory_order_acquire)) return;
  const int savedErrno = errno;
  static CatalogueState state;
  g_subscribed.store(true, std::memory_order_release);
  errno = savedErrno;
}

const unsigned char* Entry(std::uint32_t id) {
  EnsureSubscribed();
  const unsigned char* catalogue = g_current.load(std::memory_order_acquire);
  if (!catalogue || id >= Msg::Layout::kEntryCount) return nullptr;
  const unsigned char* entry = catalogue + kHeaderSize + 4 * std::size_t{id};
  return entry + ReadU32(entry);
}

}  // namespace

const char16_t* Message(std::uint32_t id) {
  return reinterpret_cast<const char16_t*>(Entry(id));
}

const char* NarrowMessage(std::uint32_t id) { return reinterpret_cast<const char*>(Entry(id)); }

std::u16string FormatMessage(std::uint32_t id, std::initializer_list<std::u16string_view> args) {
  const char16_t* text = Message(id);
  std::u16string result;
  if (!text) return result;
  const std::u16string_view pattern(text);
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern[i] == u'{') {
      std::size_t j = i + 1;
      std::size_t index = 0;
      while (j < pattern.size() && j - i <= 4 && pattern[j] >= u'0' && pattern[j] <= u'9') {
        index = index * 10 + (pattern[j] - u'0');
        ++j;
      }
      if (j > i + 1 && j < pattern.size() && pattern[j] == u'}' && index < args.size()) {
        result += args.begin()[index];
        i = j + 1;
        continue;
      }
    }
    result += pattern[i++];
  }
  return result;
}

bool IsInCurrentCatalogue(const void* text) {
  const unsigned char* catalogue = g_current.load(std::memory_order_acquire);
  if (!catalogue || !text) return false;
  const auto start = reinterpret_cast<std::uintptr_t>(catalogue);
  const auto at = reinterpret_cast<std::uintptr_t>(text);
  return at >= start && at - start < ReadU32(catalogue);
}

}  // namespace Common
