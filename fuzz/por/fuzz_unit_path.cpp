// Unit path texts: a path either fails with a path error before any name is
// handed out, or splits into non-empty names such that
// - the path built from those names walks to the same names;
// - in a chain of composites built with those names the path finds the
//   chain's end, and the trait enumeration names that end by the same path;
// - one name more than the chain holds runs into a non-composite unit and
//   fails with a Common::Error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "por/path_utils.h"
#include "por/por.h"
#include "runtime/strings.h"

namespace {

using UnitPtr = std::unique_ptr<Por::Construction::Unit>;

void Check(bool condition) {
  if (!condition) std::abort();
}

Por::Construction::InMemoryUnitFactory& Factory() {
  static Por::Construction::InMemoryUnitFactory factory;
  return factory;
}

struct Recorder final : Por::Util::PathCallback {
  void OnRoot() override { ++roots; }
  void OnName(const std::string& name) override { names.push_back(name); }
  int roots = 0;
  std::vector<std::string> names;
};

// Separators, the entity characters, a pair's halves; 0xF0
// and above take the next two bytes as one raw unit.
const char16_t kAlphabet[] = {u'.', u'.', u'&', u'd', u'r', u';', u'^', u'a',
                              u'b', u'\u00E9', 0xD83D, 0xDE00, u'D', u'&', u';', u'x'};

std::u16string Decode(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] >= 0xF0 && i + 2 < size) {
      text += static_cast<char16_t>(data[i + 1] | (data[i + 2] << 8));
      i += 2;
    } else {
      text += kAlphabet[data[i] % (sizeof kAlphabet / sizeof *kAlphabet)];
    }
  }
  return text;
}

// Walks `path`; false when it fails with a path error.
bool Walk(const std::u16string& path, Recorder& recorder) {
  try {
    Por::Util::WalkPath(path, recorder);
    return true;
  } catch (const Common::Error& e) {
    Check(e.Code() == 0xfa0001);
    // The path is checked whole before the first step.
    Check(recorder.roots == 0 && recorder.names.empty());
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string path = Decode(data, size);
  Recorder walked;
  if (!Walk(path, walked)) return 0;
  if (path.empty()) {
    Check(walked.roots == 1 && walked.names.empty());
    return 0;
  }
  Check(walked.roots == 0 && !walked.names.empty());
  std::size_t separators = 0;
  for (char16_t c : path) separators += c == u'.';
  Check(walked.names.size() == separators);
  for (const std::string& name : walked.names) Check(!name.empty());

  // Built again from its names, the path names the same steps.
  const std::u16string rebuilt = Por::Util::MakeUnitPath(walked.names);
  Recorder again;
  Check(Walk(rebuilt, again));
  Check(again.names == walked.names);

  // A chain of composites along the names, ending in a marked dword.
  auto& f = Factory();
  UnitPtr chain = f.CreateDWord(42);
  const Por::Construction::Unit* end = chain.get();
  Por::Util::AddNilTrait(*chain, Por::Name("Mark"), f);
  for (std::size_t i = walked.names.size(); i-- > 0;) {
    UnitPtr composite = f.CreateComposite();
    Por::Util::AddProperty(*composite, Por::Name(walked.names[i]), std::move(chain), f);
    chain = std::move(composite);
  }
  const Por::View::Unit& root = *chain;
  Check(Por::Util::FindUnitByPath(root, path) == end);
  Check(&Por::Util::GetBranchByPath(root, rebuilt) == end);

  const std::vector<std::u16string> marked = Por::Util::EnumerateTraitPaths(root, Por::Name("Mark"));
  Check(marked.size() == 1 && marked[0] == rebuilt);

  bool refused = false;
  try {
    Por::Util::FindUnitByPath(root, path + u".next");
  } catch (const Common::Error&) {
    refused = true;
  }
  Check(refused);
  return 0;
}
