// Parsing and composing URIs over a corpus of realistic virtual-file-system
// paths, beside uriparser reading the same texts.
//
//   BM_ParseUri          ParseUri: UTF-16 in, seven UTF-16 components out
//   BM_ReadUriText       the generated ANTLR lexer alone, on prepared UTF-8
//   BM_UnparseUri        UnparseUri of parsed components
//   BM_Uriparser         uriparser's parse of the UTF-8 text (ranges only)
//   BM_UriparserStrings  the same plus copying and unescaping every component
//
// Items are URIs; items_per_second is URIs per second. bytes_per_second
// counts the UTF-8 length of the texts read, for a per-byte view.

#include <benchmark/benchmark.h>
#include <uriparser/Uri.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/strings.h"
#include "uri/uri.h"
#include "uri/uri_grammar.h"
#include "uri/uri_prepare.h"

namespace {

using Common::UriComponents;

// VFS paths as the VMFS provider composes them: the inner "file:" URI (the
// machine's GUID as host, then datastore, folders and file) in the query of
// "zvfs:/vmfile"; plus the datastore browser URLs of an ESXi host.
std::vector<std::u16string> MakeCorpus() {
  const std::u16string guids[] = {u"0F3C2A61-7A0B-4C3E-9D1E-5B6A7C8D9E0F",
                                  u"5D2E8C17-4B9A-4F60-8E3D-1A2B3C4D5E6F"};
  const std::u16string datastores[] = {u"datastore1", u"SAN-LUN 02", u"nfs_backup"};
  const std::u16string folders[] = {u"Win 10 x64", u"ubuntu-22.04", u"SQL #2 (prod)",
                                    u"\u00dcbersicht", u"build&test=1"};
  const std::u16string files[] = {u"disk-flat.vmdk", u"vm.vmx", u"vmware-1.log",
                                  u"snapshot 100%.vmsn", u"nvram"};
  std::vector<std::u16string> corpus;
  corpus.push_back(u"zvfs:/vmfile");
  for (const auto& guid : guids) {
    for (const auto& datastore : datastores) {
      for (const auto& folder : folders) {
        for (const auto& file : files) {
          const std::u16string inner = Common::UnparseUri(
              u"file", u"", guid, -1, u"/" + datastore + u"/" + folder + u"/" + file, u"", u"");
          corpus.push_back(Common::UnparseUri(u"zvfs", u"", u"", -1, u"/vmfile", inner, u""));
        }
      }
      corpus.push_back(Common::UnparseUri(u"https", u"root", u"192.168.10.21", 443,
                                          u"/folder/" + folders[0],
                                          u"dcPath=ha-datacenter&dsName=" + datastore, u""));
    }
  }
  return corpus;
}

const std::vector<std::u16string>& Corpus() {
  static const std::vector<std::u16string> corpus = MakeCorpus();
  return corpus;
}

std::vector<std::string> Utf8Corpus() {
  std::vector<std::string> texts;
  for (const auto& text : Corpus()) {
    texts.push_back(Common::ConvertToUtf8(text));
  }
  return texts;
}

std::int64_t Utf8Bytes(const std::vector<std::string>& texts, std::int64_t iterations) {
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < iterations; ++i) {
    total += static_cast<std::int64_t>(texts[i % texts.size()].size());
  }
  return total;
}

void BM_ParseUri(benchmark::State& state) {
  const auto& corpus = Corpus();
  std::size_t i = 0;
  for (auto _ : state) {
    UriComponents c = Common::ParseUri(corpus[i]);
    benchmark::DoNotOptimize(c);
    i = (i + 1) % corpus.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(Utf8Bytes(Utf8Corpus(), state.iterations()));
}
BENCHMARK(BM_ParseUri);

void BM_ReadUriText(benchmark::State& state) {
  std::vector<std::string> prepared;
  for (const auto& text : Corpus()) {
    prepared.push_back(Common::UriGrammar::PrepareUriText(text));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    Common::UriGrammar::UriParts parts;
    if (Common::UriGrammar::ReadUriText(prepared[i], parts) !=
        Common::UriGrammar::ReadResult::kOk) {
      state.SkipWithError("corpus text rejected");
      break;
    }
    benchmark::DoNotOptimize(parts);
    i = (i + 1) % prepared.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(Utf8Bytes(prepared, state.iterations()));
}
BENCHMARK(BM_ReadUriText);

void BM_UnparseUri(benchmark::State& state) {
  std::vector<UriComponents> values;
  for (const auto& text : Corpus()) {
    values.push_back(Common::ParseUri(text));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    std::u16string text = Common::UnparseUri(values[i]);
    benchmark::DoNotOptimize(text);
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnparseUri);

void BM_Uriparser(benchmark::State& state) {
  const std::vector<std::string> texts = Utf8Corpus();
  std::size_t i = 0;
  for (auto _ : state) {
    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriA(&uri, texts[i].c_str(), &errorPos) != URI_SUCCESS) {
      state.SkipWithError("uriparser rejected a corpus text");
      break;
    }
    benchmark::DoNotOptimize(uri.query.first);
    uriFreeUriMembersA(&uri);
    i = (i + 1) % texts.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(Utf8Bytes(texts, state.iterations()));
}
BENCHMARK(BM_Uriparser);

std::string Unescaped(const UriTextRangeA& range) {
  if (range.first == nullptr) {
    return std::string();
  }
  std::string text(range.first, range.afterLast);
  text.resize(uriUnescapeInPlaceExA(text.data(), URI_FALSE, URI_BR_DONT_TOUCH) - text.data());
  return text;
}

// What ParseUri delivers, as far as uriparser goes: every component copied
// out and unescaped (still UTF-8, and the port left as text).
void BM_UriparserStrings(benchmark::State& state) {
  const std::vector<std::string> texts = Utf8Corpus();
  std::size_t i = 0;
  for (auto _ : state) {
    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriA(&uri, texts[i].c_str(), &errorPos) != URI_SUCCESS) {
      state.SkipWithError("uriparser rejected a corpus text");
      break;
    }
    std::string scheme = Unescaped(uri.scheme);
    std::string userInfo = Unescaped(uri.userInfo);
    std::string host = Unescaped(uri.hostText);
    std::string port = Unescaped(uri.portText);
    std::string path;
    for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr;
         segment = segment->next) {
      path += '/';
      path += Unescaped(segment->text);
    }
    std::string query = Unescaped(uri.query);
    std::string fragment = Unescaped(uri.fragment);
    benchmark::DoNotOptimize(scheme);
    benchmark::DoNotOptimize(userInfo);
    benchmark::DoNotOptimize(host);
    benchmark::DoNotOptimize(port);
    benchmark::DoNotOptimize(path);
    benchmark::DoNotOptimize(query);
    benchmark::DoNotOptimize(fragment);
    uriFreeUriMembersA(&uri);
    i = (i + 1) % texts.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(Utf8Bytes(texts, state.iterations()));
}
BENCHMARK(BM_UriparserStrings);

}  // namespace
