/*
 * Stands in for ResourceApi by keeping all state in one shared State guarded by its mutex and
 * recording each call. A null path opens a process handle and any other path a library handle;
 * LoadFile serves the image only for the library handle and only while one is set. Subscribing
 * stores the callback and fires it once at once; SwitchLanguage replaces the image and then fires
 * the stored callback, so the module reloads from the new image.
 */
#include "fake_resource_api.h"

#include <fstream>
#include <ios>
#include <iterator>

namespace FakeResources {

// A function-local static, created once and shared by every test in the process.
State& Get() {
  static State state;
  return state;
}

void SwitchLanguage(std::optional<std::vector<std::uint8_t>> image) {
  ResourceApi::LanguageCallback callback;
  void* cookie;
  {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().image = std::move(image);
    callback = Get().callback;
    cookie = Get().cookie;
  }
  // Called after the lock is released, because a callback that calls LoadFile would otherwise try
  // to lock the same non-recursive mutex.
  if (callback) callback(cookie);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads raw bytes, whitespace included; a file that cannot be opened yields an empty vector.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

}  // namespace FakeResources

namespace ResourceApi {

namespace {
// Any distinct non-null pointer serves as a handle.
char g_processModule, g_libraryModule;
}  // namespace

Module* OpenModule(const char16_t* path) {
  std::lock_guard<std::mutex> lock(FakeResources::Get().mutex);
  FakeResources::Get().openedPaths.push_back(path ? path : u"<null>");
  return reinterpret_cast<Module*>(path ? &g_libraryModule : &g_processModule);
}

bool LoadFile(Module* module, const char* name, std::vector<std::uint8_t>& contents) {
  std::lock_guard<std::mutex> lock(FakeResources::Get().mutex);
  auto& state = FakeResources::Get();
  state.loadedNames.push_back(name);
  // Cleared before either failure path, so a throwing or failed load leaves contents empty; the
  // name is recorded first in both cases.
  contents.clear();
  if (state.loadThrows) throw std::ios_base::failure("basic_filebuf::underflow error reading the file");
  if (module != reinterpret_cast<Module*>(&g_libraryModule) || !state.image) return false;
  contents = *state.image;
  return true;
}

void CloseModule(Module*) {
  std::lock_guard<std::mutex> lock(FakeResources::Get().mutex);
  ++FakeResources::Get().closed;
}

SubscriptionId SubscribeLanguageEvents(LanguageCallback callback, void* cookie) {
  {
    std::lock_guard<std::mutex> lock(FakeResources::Get().mutex);
    auto& state = FakeResources::Get();
    ++state.subscriptions;
    state.callback = callback;
    state.cookie = cookie;
  }
  // Fired outside the lock for the same reason as in SwitchLanguage.
  callback(cookie);
  // A fixed id, which UnsubscribeLanguageEvents ignores.
  return 7;
}

void UnsubscribeLanguageEvents(SubscriptionId) {
  std::lock_guard<std::mutex> lock(FakeResources::Get().mutex);
  auto& state = FakeResources::Get();
  ++state.unsubscriptions;
  // With the callback cleared, a later SwitchLanguage changes the image but fires nothing.
  state.callback = nullptr;
}

}  // namespace ResourceApi
