// Parsing and composing URIs beside uriparser, on the same texts in one run.
//
// Two corpora (the benchmark argument):
//   0 vfs   VFS paths exactly as the VMFS side writes them: the host's item
//           paths "zvfs:/vmfile?file://<machine>/<datastore>/<dir>/<file>"
//           (local_vfs.cpp) and the strategy's machine paths, whose inner URI
//           carries the whole item id as its escaped host (VfsPathFromKey);
//   1 http  ordinary http(s) URLs.
//
// Parsing:
//   BM_ParseUri              ParseUri: UTF-16 in, seven UTF-16 components out
//   BM_ReadUriText           the ANTLR lexer alone, on prepared UTF-8
//   BM_Uriparser             uriParseSingleUriA and uriFreeUriMembersA: the
//                            bare parse, ranges only
//   BM_UriparserComponents   the same output as ParseUri: the UTF-16 text to
//                            UTF-8, parsed, every component unescaped and
//                            turned into UTF-16, the port into a number.
//                            Checked equal to ParseUri's value for every
//                            text before timing.
// Composing:
//   BM_UnparseUri            UnparseUri of the seven components (encodes each)
//   BM_UriparserToString     uriToStringA of a parsed URI: joins the ranges,
//                            no encoding, UTF-8 into a reused buffer
//   BM_UriparserEscapeCompose the seven UTF-16 components to UTF-8, each
//                            encoded with uriEscapeExA (which escapes "/"
//                            too, so the text differs), joined, to UTF-16
//
// Items are URIs: items_per_second is URIs per second. "allocs" is the
// number of allocations per URI (operator new here, and malloc through
// uriparser's memory manager), counted in an untimed pass over the corpus;
// "long_components" the components per URI too long to be kept without one.
// Compare within one run, e.g.
//   uri_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//             --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <uriparser/Uri.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "runtime/strings.h"
#include "uri/uri.h"
#include "uri/uri_grammar.h"
#include "uri/uri_prepare.h"

namespace {

using Common::UriComponents;
using UriBench::Allocations;

UriMemoryManager* const g_countingManager = UriBench::CountingUriparserMemory();

// ---- Corpora ---------------------------------------------------------------------

enum CorpusKind { kVfs = 0, kHttp = 1 };

const std::u16string kGuids[] = {u"0F3C2A61-7A0B-4C3E-9D1E-5B6A7C8D9E0F",
                                 u"5D2E8C17-4B9A-4F60-8E3D-1A2B3C4D5E6F"};

// The machine path of an item id, built as VmfsResolveStrategy::VfsPathFromKey
// builds it: the whole id is the host of an inner URI in the query.
std::u16string MachinePath(const std::u16string& id) {
  Common::Uri inner(id);
  inner.SetHost(id);
  inner.SetPath(std::u16string());
  Common::Uri outer(u"zvfs:/vmfile");
  outer.SetQuery(inner.ToString());
  return outer.ToString();
}

std::vector<std::u16string> MakeVfsCorpus() {
  const std::u16string datastores[] = {u"datastore1", u"SAN-LUN 02", u"nfs_backup"};
  const std::u16string folders[] = {u"Win 10 x64", u"ubuntu-22.04", u"SQL #2 (prod)",
                                    u"\u00dcbersicht", u"build&test=1"};
  const std::u16string files[] = {u"disk-flat.vmdk", u"vm.vmx", u"vmware-1.log",
                                  u"snapshot 100%.vmsn", u"nvram"};
  std::vector<std::u16string> corpus;
  corpus.push_back(u"zvfs:/vmfile");
  for (const auto& guid : kGuids) {
    // As the host's virtual file system writes the paths of its items.
    for (const auto& datastore : datastores) {
      for (const auto& folder : folders) {
        for (const auto& file : files) {
          const std::u16string inner = Common::UnparseUri(
              u"file", u"", guid, -1, u"/" + datastore + u"/" + folder + u"/" + file, u"", u"");
          corpus.push_back(Common::UnparseUri(u"zvfs", u"", u"", -1, u"/vmfile", inner, u""));
        }
      }
    }
    // As the strategy writes machine paths: a bare GUID and ids with a scheme.
    corpus.push_back(MachinePath(guid));
    corpus.push_back(MachinePath(u"file://" + guid + u"/datastore1/Win 10 x64"));
    corpus.push_back(MachinePath(u"file://" + guid + u"/SAN-LUN 02/\u00dcbersicht/vm.vmx"));
  }
  return corpus;
}

std::vector<std::u16string> MakeHttpCorpus() {
  return {
      u"https://www.example.com/",
      u"https://en.wikipedia.org/wiki/Uniform_Resource_Identifier",
      u"http://example.com:8080/path/to/resource.html?query=value&other=1#section-2",
      u"https://user:pass@host.example.org/a/b/c?x=1",
      u"https://192.168.10.21:443/folder/Win%2010%20x64?dcPath=ha-datacenter&dsName=datastore1",
      u"https://github.com/search?q=uri+parser&type=repositories",
      u"http://[fe80::1]:8080/index.html",
      u"https://developer.example.com/en-US/docs/Web/API/URL/URL#syntax",
      u"https://shop.example.com/%E2%82%AC/price?currency=%E2%82%AC&amount=10.50",
      u"https://www.example.net/maps/place/Eiffel+Tower/@48.8583701,2.2944813,17z",
      u"https://esx01.corp.local/sdk/vimService?wsdl",
      u"http://localhost:3000/api/v1/users/42/items?page=2&per_page=50&sort=-created_at",
  };
}

const std::vector<std::u16string>& Corpus(std::int64_t kind) {
  static const std::vector<std::u16string> vfs = MakeVfsCorpus();
  static const std::vector<std::u16string> http = MakeHttpCorpus();
  return kind == kVfs ? vfs : http;
}

std::vector<std::string> Utf8Corpus(std::int64_t kind) {
  std::vector<std::string> texts;
  for (const auto& text : Corpus(kind)) {
    texts.push_back(Common::ConvertToUtf8(text));
  }
  return texts;
}

void Label(benchmark::State& state) { state.SetLabel(state.range(0) == kVfs ? "vfs" : "http"); }

// Runs `op` over every text of the corpus and reports the allocations per
// text of the second pass: buffers kept between calls are warm by then, as
// in the timed loop.
void CountAllocations(benchmark::State& state, std::size_t texts,
                      const std::function<void(std::size_t)>& op) {
  for (std::size_t i = 0; i < texts; ++i) {
    op(i);
  }
  const std::uint64_t before = Allocations();
  for (std::size_t i = 0; i < texts; ++i) {
    op(i);
  }
  state.counters["allocs"] =
      static_cast<double>(Allocations() - before) / static_cast<double>(texts);
}

// ---- Parsing -----------------------------------------------------------------------

// Components too long for a string's own storage (seven UTF-16 units in
// libstdc++), per URI: each needs an allocation in any parser that fills
// UriComponents.
double LongComponents(const std::vector<std::u16string>& corpus) {
  std::size_t count = 0;
  for (const auto& text : corpus) {
    const UriComponents c = Common::ParseUri(text);
    for (const std::u16string* s : {&c.scheme, &c.userInfo, &c.host, &c.path, &c.query,
                                    &c.fragment}) {
      count += s->size() > std::u16string().capacity() ? 1 : 0;
    }
  }
  return static_cast<double>(count) / static_cast<double>(corpus.size());
}

void BM_ParseUri(benchmark::State& state) {
  const auto& corpus = Corpus(state.range(0));
  CountAllocations(state, corpus.size(), [&](std::size_t i) {
    UriComponents c = Common::ParseUri(corpus[i]);
    benchmark::DoNotOptimize(c);
  });
  state.counters["long_components"] = LongComponents(corpus);
  std::size_t i = 0;
  for (auto _ : state) {
    UriComponents c = Common::ParseUri(corpus[i]);
    benchmark::DoNotOptimize(c);
    i = (i + 1) % corpus.size();
  }
  state.SetItemsProcessed(state.iterations());
  Label(state);
}
BENCHMARK(BM_ParseUri)->Arg(kVfs)->Arg(kHttp);

void BM_ReadUriText(benchmark::State& state) {
  std::vector<std::string> prepared;
  for (const auto& text : Corpus(state.range(0))) {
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
  Label(state);
}
BENCHMARK(BM_ReadUriText)->Arg(kVfs)->Arg(kHttp);

void BM_Uriparser(benchmark::State& state) {
  const std::vector<std::string> texts = Utf8Corpus(state.range(0));
  const auto parse = [&](std::size_t i, UriMemoryManager* memory) {
    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriExMmA(&uri, texts[i].data(), texts[i].data() + texts[i].size(),
                               &errorPos, memory) != URI_SUCCESS) {
      return false;
    }
    benchmark::DoNotOptimize(uri.query.first);
    uriFreeUriMembersMmA(&uri, memory);
    return true;
  };
  CountAllocations(state, texts.size(), [&](std::size_t i) { parse(i, g_countingManager); });
  std::size_t i = 0;
  for (auto _ : state) {
    if (!parse(i, nullptr)) {
      state.SkipWithError("uriparser rejected a corpus text");
      break;
    }
    i = (i + 1) % texts.size();
  }
  state.SetItemsProcessed(state.iterations());
  Label(state);
}
BENCHMARK(BM_Uriparser)->Arg(kVfs)->Arg(kHttp);

// What ParseUri delivers, from uriparser: the same seven components.
class UriparserComponents {
 public:
  // False when uriparser rejects the text.
  bool Parse(const std::u16string& text, UriComponents& c, UriMemoryManager* memory) {
    // UTF-16 to UTF-8 into a reused buffer, as ParseUri prepares its text.
    utf8_.resize(text.size() * 3);
    char* o = utf8_.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::uint32_t u = text[i];
      if (u < 0x80) {
        *o++ = static_cast<char>(u);
      } else if (u < 0x800) {
        *o++ = static_cast<char>(0xC0 | (u >> 6));
        *o++ = static_cast<char>(0x80 | (u & 0x3F));
      } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                 text[i + 1] <= 0xDFFF) {
        const std::uint32_t cp = ((u - 0xD800) << 10) + (text[++i] - 0xDC00u) + 0x10000;
        *o++ = static_cast<char>(0xF0 | (cp >> 18));
        *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        *o++ = static_cast<char>(0xE0 | (u >> 12));
        *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (u & 0x3F));
      }
    }
    utf8_.resize(static_cast<std::size_t>(o - utf8_.data()));

    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriExMmA(&uri, utf8_.data(), utf8_.data() + utf8_.size(), &errorPos,
                               memory) != URI_SUCCESS) {
      return false;
    }
    Component(uri.scheme.first, uri.scheme.afterLast, c.scheme);
    Component(uri.userInfo.first, uri.userInfo.afterLast, c.userInfo);
    const bool bracketed = uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first != nullptr;
    if (bracketed) {  // uriparser leaves the brackets out of an IP literal
      Component(uri.hostText.first - 1, uri.hostText.afterLast + 1, c.host);
    } else {
      Component(uri.hostText.first, uri.hostText.afterLast, c.host);
    }
    c.port = -1;
    if (uri.portText.first != nullptr && uri.portText.first != uri.portText.afterLast) {
      std::int64_t port = 0;
      for (const char* p = uri.portText.first; p != uri.portText.afterLast; ++p) {
        port = port * 10 + (*p - '0');
      }
      c.port = static_cast<std::int32_t>(port);
    }
    // The path lies between the authority (or the scheme) and the query,
    // the fragment or the end; uriparser's segments may point at a shared
    // empty string, so the range is taken from the text itself.
    const char* pathFirst = uri.scheme.afterLast + 1;
    if (uri.hostText.first != nullptr) {
      pathFirst = uri.portText.first != nullptr ? uri.portText.afterLast
                                                : uri.hostText.afterLast + (bracketed ? 1 : 0);
    }
    const char* pathLast = uri.query.first != nullptr      ? uri.query.first - 1
                           : uri.fragment.first != nullptr ? uri.fragment.first - 1
                                                           : utf8_.data() + utf8_.size();
    Component(pathFirst, pathLast, c.path);
    Component(uri.query.first, uri.query.afterLast, c.query);
    Component(uri.fragment.first, uri.fragment.afterLast, c.fragment);
    uriFreeUriMembersMmA(&uri, memory);
    return true;
  }

 private:
  // Unescaped in a reused buffer, then UTF-8 to UTF-16 with the converter
  // ParseUri uses.
  void Component(const char* first, const char* afterLast, std::u16string& out) {
    if (first == nullptr || first == afterLast) {
      out.clear();
      return;
    }
    scratch_.assign(first, afterLast);
    const char* end = uriUnescapeInPlaceExA(scratch_.data(), URI_FALSE, URI_BR_DONT_TOUCH);
    Common::Utf8ToUtf16(out, scratch_.data(), static_cast<std::size_t>(end - scratch_.data()));
  }

  std::string utf8_;
  std::string scratch_;
};

void BM_UriparserComponents(benchmark::State& state) {
  const auto& corpus = Corpus(state.range(0));
  UriparserComponents parser;
  for (const auto& text : corpus) {
    UriComponents theirs;
    if (!parser.Parse(text, theirs, nullptr) || theirs != Common::ParseUri(text)) {
      state.SkipWithError(("not the same output: " + Common::ConvertToUtf8(text)).c_str());
      return;
    }
  }
  CountAllocations(state, corpus.size(), [&](std::size_t i) {
    UriComponents c;
    parser.Parse(corpus[i], c, g_countingManager);
    benchmark::DoNotOptimize(c);
  });
  std::size_t i = 0;
  for (auto _ : state) {
    UriComponents c;
    parser.Parse(corpus[i], c, nullptr);
    benchmark::DoNotOptimize(c);
    i = (i + 1) % corpus.size();
  }
  state.SetItemsProcessed(state.iterations());
  Label(state);
}
BENCHMARK(BM_UriparserComponents)->Arg(kVfs)->Arg(kHttp);

// ---- Composing ---------------------------------------------------------------------

void BM_UnparseUri(benchmark::State& state) {
  std::vector<UriComponents> values;
  for (const auto& text : Corpus(state.range(0))) {
    values.push_back(Common::ParseUri(text));
  }
  CountAllocations(state, values.size(), [&](std::size_t i) {
    std::u16string text = Common::UnparseUri(values[i]);
    benchmark::DoNotOptimize(text);
  });
  std::size_t i = 0;
  for (auto _ : state) {
    std::u16string text = Common::UnparseUri(values[i]);
    benchmark::DoNotOptimize(text);
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(state.iterations());
  Label(state);
}
BENCHMARK(BM_UnparseUri)->Arg(kVfs)->Arg(kHttp);

void BM_UriparserToString(benchmark::State& state) {
  const std::vector<std::string> texts = Utf8Corpus(state.range(0));
  std::vector<UriUriA> uris(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const char* errorPos = nullptr;
    if (uriParseSingleUriA(&uris[i], texts[i].c_str(), &errorPos) != URI_SUCCESS) {
      state.SkipWithError("uriparser rejected a corpus text");
      return;
    }
  }
  std::string buffer;
  const auto compose = [&](std::size_t i) {
    int required = 0;
    uriToStringCharsRequiredA(&uris[i], &required);
    if (buffer.size() < static_cast<std::size_t>(required) + 1) {
      buffer.resize(static_cast<std::size_t>(required) + 1);
    }
    int written = 0;
    uriToStringA(buffer.data(), &uris[i], required + 1, &written);
    benchmark::DoNotOptimize(buffer.data());
  };
  CountAllocations(state, texts.size(), compose);
  std::size_t i = 0;
  for (auto _ : state) {
    compose(i);
    i = (i + 1) % texts.size();
  }
  for (UriUriA& uri : uris) uriFreeUriMembersA(&uri);
  state.SetItemsProcessed(state.iterations());
  Label(state);
}
BENCHMARK(BM_UriparserToString)->Arg(kVfs)->Arg(kHttp);

void BM_UriparserEscapeCompose(benchmark::State& state) {
  std::vector<UriComponents> values;
  for (const auto& text : Corpus(state.range(0))) {
    values.push_back(Common::ParseUri(text));
  }
  std::string utf8;
  std::string escaped;
  const auto append = [&](const std::u16string& component) {
    utf8 = Common::ConvertToUtf8(component);
    const std::size_t at = escaped.size();
    escaped.resize(at + 3 * utf8.size() + 1);
    char* end = uriEscapeExA(utf8.data(), utf8.data() + utf8.size(), escaped.data() + at,
                             URI_FALSE, URI_FALSE);
    escaped.resize(static_cast<std::size_t>(end - escaped.data()));
  };
  const auto compose = [&](std::size_t i) {
    const UriComponents& c = values[i];
    escaped.clear();
    escaped += Common::ConvertToUtf8(c.scheme);
    escaped += ':';
    if (!c.host.empty()) {
      escaped += "//";
      if (!c.userInfo.empty()) {
        append(c.userInfo);
        escaped += '@';
      }
      append(c.host);
      if (c.port != -1) {
        escaped += ':';
        escaped += std::to_string(c.port);
      }
    }
    append(c.path);
    if (!c.query.empty()) {
      escaped += '?';
      append(c.query);
    }
    if (!c.fragment.empty()) {
      escaped += '#';
      append(c.fragment);
    }
    std::u16string text;
    Common::Utf8ToUtf16(text, escaped.data(), escaped.size());
    benchmark::DoNotOptimize(text);
  };
  CountAllocations(state, values.size(), compose);
  std::size_t i = 0;
  for (auto _ : state) {
    compose(i);
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(state.iterations());
  Label(state);
}
BENCHMARK(BM_UriparserEscapeCompose)->Arg(kVfs)->Arg(kHttp);

}  // namespace
