// The unit model against nlohmann::json and RapidJSON's Document: build a
// tree of 10,000 units, look properties up by name, deep-copy, compare and
// print it.
//
// Data: a root composite {"items": [...]} with 833 records, each a
// composite of seven scalars and strings plus a "tags" array of three
// strings (12 units per record, 10,000 units in all).
//
// Like for like: lookups read strings in place on every side (a reference to
// the stored string, no copy). Printing is indented text on every side, two
// spaces per level: ours one line per unit with its kind, the JSON sides
// pretty-printed JSON; the outputs differ in size, so each reports its size
// ("bytes") and bytes per second beside its time. Every case reports its
// heap allocations per operation.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_records.h"
#include "bench_support.h"
#include "por/por.h"
#include "por/visitors.h"

namespace {

using BenchSupport::AllocationsPerOperation;
using PorBench::kRecords;
using PorBench::Record;
using PorBench::Records;

// Widens each byte to one char16_t, which preserves only ASCII text; every record string is built
// from ASCII literals and digits.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// --- Por ---------------------------------------------------------------------

using Por::Construction::InMemoryUnitFactory;
using UnitPtr = std::unique_ptr<Por::Construction::Unit>;

// Remembers the mutable array a unit turns out to be; array stays null unless Accept reaches this
// overload.
class ArrayCatcher final : public Por::Construction::ArrayVisitor {
 public:
  using Por::Construction::ArrayVisitor::Visit;
  void Visit(Por::Construction::ArrayValue& value) override { array = &value; }
  Por::Construction::ArrayValue* array = nullptr;
};

Por::Construction::ArrayValue& ArrayOf(Por::Construction::Unit& unit) {
  ArrayCatcher catcher;
  // The cast picks the UnitBuilder overload of Accept, the mutable side, so the visitor receives a
  // Construction::ArrayValue it can push into; callers pass only units from CreateArray because
  // the result is dereferenced unchecked.
  unit.Accept(static_cast<Por::Construction::UnitBuilder&>(catcher));
  return *catcher.array;
}

// Builds a fresh tree with its own factory and gives the caller ownership of the root; each record
// is filled completely before it is pushed, and the items array before it is attached.
UnitPtr BuildPor() {
  InMemoryUnitFactory f;
  UnitPtr root = f.CreateComposite();
  UnitPtr items = f.CreateArray();
  Por::Construction::ArrayValue& array = ArrayOf(*items);
  for (const Record& r : Records()) {
    UnitPtr record = f.CreateComposite();
    Por::Util::AddProperty(*record, "id", f.CreateQWord(r.id), f);
    Por::Util::AddProperty(*record, "name", f.CreateString(Wide(r.name)), f);
    Por::Util::AddProperty(*record, "size", f.CreateSQWord(r.size), f);
    Por::Util::AddProperty(*record, "flag", f.CreateBoolean(r.flag), f);
    Por::Util::AddProperty(*record, "ratio", f.CreateDouble(r.ratio), f);
    Por::Util::AddProperty(*record, "kind", f.CreateDWord(r.kind), f);
    Por::Util::AddProperty(*record, "path", f.CreateString(Wide(r.path)), f);
    UnitPtr tags = f.CreateArray();
    Por::Construction::ArrayValue& tagArray = ArrayOf(*tags);
    for (const std::string& tag : r.tags) tagArray.PushBack(f.CreateString(Wide(tag)));
    Por::Util::AddProperty(*record, "tags", std::move(tags), f);
    array.PushBack(std::move(record));
  }
  // Ownership of the filled array passes to root here, after the loop; items is null afterwards.
  Por::Util::AddProperty(*root, "items", std::move(items), f);
  return root;
}

void BM_Por_Build(benchmark::State& state) {
  AllocationsPerOperation allocations(state);
  // The tree is a temporary destroyed at the end of each iteration, so time and allocations cover
  // building plus teardown.
  for (auto _ : state) benchmark::DoNotOptimize(BuildPor());
}

// The stored string of a string unit, by reference (GetValue<std::u16string>
// would copy it).
const std::u16string& StringOf(const Por::View::Unit& unit) {
  // NullVisitor ignores every other kind, so text stays null for non-string units and the check
  // below throws.
  struct Reader final : Por::View::NullVisitor {
    using Por::View::NullVisitor::Visit;
    void Visit(const Por::View::ComplexValue<std::u16string>& value) override {
      text = &value.GetValue();
    }
    const std::u16string* text = nullptr;
  } reader;
  unit.Accept(reader);
  if (!reader.text) throw std::runtime_error("not a string unit");
  return *reader.text;
}

void BM_Por_Lookup(benchmark::State& state) {
  // Built before the counter, so the tree's own allocations stay out of allocs/op; only the
  // lookups count.
  const UnitPtr root = BuildPor();
  const Por::View::Unit& view = *root;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    long long total = 0;
    const Por::View::Unit& items = Por::Util::GetPropertyUnit(view, "items");
    auto each = Por::MakeItemProcessor<const Por::View::Unit>([&](const Por::View::Unit& record) {
      // Each GetValue type matches the factory call that made the unit: SQWord for size, DWord for
      // kind; FindPropertyUnit is dereferenced as is since every record has all three properties.
      total += Por::Util::GetValue<long long>(*Por::Util::FindPropertyUnit(record, "size"));
      total += static_cast<long long>(StringOf(*Por::Util::FindPropertyUnit(record, "name")).size());
      total += Por::Util::GetValue<unsigned int>(*Por::Util::FindPropertyUnit(record, "kind"));
      return false;
    });
    struct Items : Por::View::ArrayVisitor {
      using Por::View::ArrayVisitor::Visit;
      // Forwards the array's elements to the lambda above through the processor pointer, which is
      // set just below before Accept.
      void Visit(const Por::View::ArrayValue& value) override { value.ForEach(*processor); }
      Por::ItemProcessor<const Por::View::Unit>* processor = nullptr;
    } visitor;
    visitor.processor = &each;
    // This cast picks the read-only UnitReader overload, the counterpart of the builder cast in
    // ArrayOf.
    items.Accept(static_cast<Por::View::UnitReader&>(visitor));
    benchmark::DoNotOptimize(total);
  }
  // Three reads per record: 833 * 3 = 2499 items per iteration, the same count on all three sides.
  state.SetItemsProcessed(state.iterations() * kRecords * 3);
}

void BM_Por_Copy(benchmark::State& state) {
  const UnitPtr root = BuildPor();
  InMemoryUnitFactory f;
  AllocationsPerOperation allocations(state);
  // The factory outlives the loop; each copy is destroyed at the end of its iteration, so teardown
  // is timed too.
  for (auto _ : state) benchmark::DoNotOptimize(Por::Util::CopyUnit(*root, f));
}

void BM_Por_Compare(benchmark::State& state) {
  const UnitPtr root = BuildPor();
  InMemoryUnitFactory f;
  // Compared against a separate copy, as on the JSON sides, so two distinct trees of equal content
  // are walked rather than one tree with itself.
  const UnitPtr copy = Por::Util::CopyUnit(*root, f);
  AllocationsPerOperation allocations(state);
  for (auto _ : state) benchmark::DoNotOptimize(Por::Util::CompareUnits(*root, *copy));
}

// The output's size and bytes per second: the sides print different texts.
void ReportSize(benchmark::State& state, std::size_t bytes) {
  // Taken from the last iteration; the text is identical every time, so any iteration would give
  // the same figure.
  state.counters["bytes"] = static_cast<double>(bytes);
  // Total bytes over all iterations lets the framework report bytes per second beside the time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

void BM_Por_Print(benchmark::State& state) {
  const UnitPtr root = BuildPor();
  std::size_t bytes = 0;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    std::string text = Por::Util::UnitToString(*root);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  ReportSize(state, bytes);
}

// --- nlohmann::json ----------------------------------------------------------

nlohmann::json BuildNlohmann() {
  nlohmann::json root = nlohmann::json::object();
  nlohmann::json items = nlohmann::json::array();
  for (const Record& r : Records()) {
    // Every element is a two-item list starting with a string, so nlohmann makes this an object;
    // the tags line reads exactly three entries, as Records always gives.
    nlohmann::json record = {{"id", r.id},       {"name", r.name}, {"size", r.size},
                             {"flag", r.flag},   {"ratio", r.ratio}, {"kind", r.kind},
                             {"path", r.path},
                             {"tags", nlohmann::json::array({r.tags[0], r.tags[1], r.tags[2]})}};
    items.push_back(std::move(record));
  }
  root["items"] = std::move(items);
  return root;
}

void BM_Nlohmann_Build(benchmark::State& state) {
  AllocationsPerOperation allocations(state);
  for (auto _ : state) benchmark::DoNotOptimize(BuildNlohmann());
}

void BM_Nlohmann_Lookup(benchmark::State& state) {
  const nlohmann::json root = BuildNlohmann();
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    long long total = 0;
    // find is a keyed lookup that never inserts, the nearest match to FindPropertyUnit and
    // RapidJSON's FindMember.
    for (const nlohmann::json& record : root.find("items").value()) {
      total += record.find("size")->get<long long>();
      // get_ref throws nlohmann's type_error if the value is not a string.
      total += static_cast<long long>(record.find("name")->get_ref<const std::string&>().size());
      total += record.find("kind")->get<unsigned int>();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kRecords * 3);
}

void BM_Nlohmann_Copy(benchmark::State& state) {
  const nlohmann::json root = BuildNlohmann();
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    // Copy construction duplicates the whole tree; the copy is freed at the end of each iteration.
    nlohmann::json copy = root;
    benchmark::DoNotOptimize(copy);
  }
}

void BM_Nlohmann_Compare(benchmark::State& state) {
  const nlohmann::json root = BuildNlohmann();
  const nlohmann::json copy = root;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) benchmark::DoNotOptimize(root == copy);
}

void BM_Nlohmann_Print(benchmark::State& state) {
  const nlohmann::json root = BuildNlohmann();
  std::size_t bytes = 0;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    std::string text = root.dump(2);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  ReportSize(state, bytes);
}

// --- RapidJSON ---------------------------------------------------------------

void BuildRapid(rapidjson::Document& document) {
  document.SetObject();
  // All values are allocated from this document's pool; passing alloc to the string constructors
  // copies the text in rather than pointing at the Record strings.
  auto& alloc = document.GetAllocator();
  rapidjson::Value items(rapidjson::kArrayType);
  for (const Record& r : Records()) {
    rapidjson::Value record(rapidjson::kObjectType);
    // The casts select RapidJSON's 64-bit integer constructors explicitly.
    record.AddMember("id", rapidjson::Value(static_cast<uint64_t>(r.id)), alloc);
    record.AddMember("name", rapidjson::Value(r.name.c_str(), alloc), alloc);
    record.AddMember("size", rapidjson::Value(static_cast<int64_t>(r.size)), alloc);
    record.AddMember("flag", rapidjson::Value(r.flag), alloc);
    record.AddMember("ratio", rapidjson::Value(r.ratio), alloc);
    record.AddMember("kind", rapidjson::Value(r.kind), alloc);
    record.AddMember("path", rapidjson::Value(r.path.c_str(), alloc), alloc);
    rapidjson::Value tags(rapidjson::kArrayType);
    for (const std::string& tag : r.tags) tags.PushBack(rapidjson::Value(tag.c_str(), alloc), alloc);
    // AddMember and PushBack move from a Value passed by reference, leaving tags and record null;
    // each is created anew in the next pass.
    record.AddMember("tags", tags, alloc);
    items.PushBack(record, alloc);
  }
  document.AddMember("items", items, alloc);
}

void BM_Rapid_Build(benchmark::State& state) {
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    // Declared inside the loop so its pool is released each iteration, matching the other sides'
    // teardown.
    rapidjson::Document document;
    BuildRapid(document);
    benchmark::DoNotOptimize(document);
  }
}

void BM_Rapid_Lookup(benchmark::State& state) {
  rapidjson::Document document;
  BuildRapid(document);
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    long long total = 0;
    for (const rapidjson::Value& record : document.FindMember("items")->value.GetArray()) {
      // FindMember returns end when the key is missing; these keys always exist because BuildRapid
      // adds them. GetStringLength reads the stored length without copying.
      total += record.FindMember("size")->value.GetInt64();
      total += record.FindMember("name")->value.GetStringLength();
      total += record.FindMember("kind")->value.GetUint();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kRecords * 3);
}

void BM_Rapid_Copy(benchmark::State& state) {
  rapidjson::Document document;
  BuildRapid(document);
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    rapidjson::Document copy;
    // Deep copy into the new document's own pool, so the copy shares no memory with the source.
    copy.CopyFrom(document, copy.GetAllocator());
    benchmark::DoNotOptimize(copy);
  }
}

void BM_Rapid_Compare(benchmark::State& state) {
  rapidjson::Document document;
  BuildRapid(document);
  rapidjson::Document copy;
  copy.CopyFrom(document, copy.GetAllocator());
  AllocationsPerOperation allocations(state);
  // RapidJSON's == compares values deeply, matching object members by name.
  for (auto _ : state) benchmark::DoNotOptimize(document == copy);
}

void BM_Rapid_Print(benchmark::State& state) {
  rapidjson::Document document;
  BuildRapid(document);
  std::size_t bytes = 0;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    // PrettyWriter indents four spaces by default; two matches the other printers.
    writer.SetIndent(' ', 2);
    document.Accept(writer);
    bytes = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  ReportSize(state, bytes);
}

}  // namespace

// Registered per operation, so each operation's three results appear next to each other in the
// output.
BENCHMARK(BM_Por_Build)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Nlohmann_Build)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rapid_Build)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Por_Lookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Nlohmann_Lookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rapid_Lookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Por_Copy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Nlohmann_Copy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rapid_Copy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Por_Compare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Nlohmann_Compare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rapid_Compare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Por_Print)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Nlohmann_Print)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rapid_Print)->Unit(benchmark::kMicrosecond);
