#pragma once
// A stand-in for the host's resource library, linked into runtime tests in
// place of the reference host: it serves whatever image a test sets and
// records how the module uses it.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "resources/resource_api.h"

namespace FakeResources {

struct State {
  std::mutex mutex;
  std::optional<std::vector<std::uint8_t>> image;  // what LoadFile serves
  bool loadThrows = false;  // LoadFile throws, as a faulty host might
  std::vector<std::u16string> openedPaths;         // "<null>" for a null path
  std::vector<std::string> loadedNames;
  int closed = 0;
  int subscriptions = 0;
  int unsubscriptions = 0;
  ResourceApi::LanguageCallback callback = nullptr;
  void* cookie = nullptr;
};

State& Get();

/// Serves `image` from now on (nullopt: no file) and fires the language event.
void SwitchLanguage(std::optional<std::vector<std::uint8_t>> image);

/// Reads a whole file (an image produced by the build).
std::vector<std::uint8_t> ReadFile(const std::string& path);

}  // namespace FakeResources
