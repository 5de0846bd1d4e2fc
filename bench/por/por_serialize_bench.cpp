// Objects to an in-memory tree and back, on every side:
//   Por:       objects -> unit tree (PORSerializer); unit tree -> objects
//   nlohmann:  objects -> json value (to_json); json value -> objects (from_json)
//   RapidJSON: objects -> Document (built); Document -> objects (read)
// and, separately, the JSON sides through text: objects -> tree -> text, and
// text -> tree -> objects. The unit model has no text form, so the text
// cases have no Por counterpart.
//
// Data: the records of por_model_bench (833 records of seven scalars and
// strings plus three tags; 10,000 units as a plain tree). Written through
// the codec helpers, the unit tree also has the field nodes of the "items"
// and "tags" containers. Every case reports its heap allocations per
// operation.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_records.h"
#include "bench_support.h"
#include "por/por.h"
#include "por/serialize/por_deserializer.h"
#include "por/serialize/por_serializer.h"
#include "serialization/codec.h"

namespace PorBench {

// nlohmann's hooks for the records, found by argument-dependent lookup.
void to_json(nlohmann::json& json, const Record& r) {
  json = {{"id", r.id},       {"name", r.name}, {"size", r.size}, {"flag", r.flag},
          {"ratio", r.ratio}, {"kind", r.kind}, {"path", r.path}, {"tags", r.tags}};
}

void from_json(const nlohmann::json& json, Record& r) {
  json.at("id").get_to(r.id);
  json.at("name").get_to(r.name);
  json.at("size").get_to(r.size);
  json.at("flag").get_to(r.flag);
  json.at("ratio").get_to(r.ratio);
  json.at("kind").get_to(r.kind);
  json.at("path").get_to(r.path);
  json.at("tags").get_to(r.tags);
}

}  // namespace PorBench

namespace {

namespace S = Serialization;

using BenchSupport::AllocationsPerOperation;
using PorBench::Record;

struct Dataset {
  std::vector<Record> items;
  void Serialize(S::Serializer& s) const { S::Write(s, "items", items); }
  void Deserialize(S::Deserializer& d) { S::Read(d, "items", items); }
};

const Dataset& Data() {
  static const Dataset data{PorBench::Records()};
  return data;
}

// --- Por -------------------------------------------------------------------

void BM_Tree_Write_Por(benchmark::State& state) {
  Por::Construction::InMemoryUnitFactory factory;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) benchmark::DoNotOptimize(Por::Serialization::SerializeToUnit(Data(), factory));
}

void BM_Tree_Read_Por(benchmark::State& state) {
  Por::Construction::InMemoryUnitFactory factory;
  const auto unit = Por::Serialization::SerializeToUnit(Data(), factory);
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    Dataset read;
    Por::Serialization::DeserializeFromUnit(*unit, read, factory);
    benchmark::DoNotOptimize(read.items.data());
  }
}

// --- nlohmann::json --------------------------------------------------------

nlohmann::json NlohmannTree(const Dataset& data) { return {{"items", data.items}}; }

Dataset FromNlohmannTree(const nlohmann::json& root) {
  Dataset read;
  root.at("items").get_to(read.items);
  return read;
}

void BM_Tree_Write_Nlohmann(benchmark::State& state) {
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    nlohmann::json root = NlohmannTree(Data());
    benchmark::DoNotOptimize(root);
  }
}

void BM_Tree_Read_Nlohmann(benchmark::State& state) {
  const nlohmann::json root = NlohmannTree(Data());
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    Dataset read = FromNlohmannTree(root);
    benchmark::DoNotOptimize(read.items.data());
  }
}

void BM_Text_Write_Nlohmann(benchmark::State& state) {
  AllocationsPerOperation allocations(state);
  for (auto _ : state) benchmark::DoNotOptimize(NlohmannTree(Data()).dump());
}

void BM_Text_Read_Nlohmann(benchmark::State& state) {
  const std::string text = NlohmannTree(Data()).dump();
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    Dataset read = FromNlohmannTree(nlohmann::json::parse(text));
    benchmark::DoNotOptimize(read.items.data());
  }
}

// --- RapidJSON -------------------------------------------------------------

void BuildRapidTree(const Dataset& data, rapidjson::Document& document) {
  document.SetObject();
  auto& allocator = document.GetAllocator();
  rapidjson::Value items(rapidjson::kArrayType);
  for (const Record& r : data.items) {
    rapidjson::Value item(rapidjson::kObjectType);
    item.AddMember("id", static_cast<uint64_t>(r.id), allocator);
    item.AddMember("name", rapidjson::Value(r.name.c_str(), allocator), allocator);
    item.AddMember("size", static_cast<int64_t>(r.size), allocator);
    item.AddMember("flag", r.flag, allocator);
    item.AddMember("ratio", r.ratio, allocator);
    item.AddMember("kind", r.kind, allocator);
    item.AddMember("path", rapidjson::Value(r.path.c_str(), allocator), allocator);
    rapidjson::Value tags(rapidjson::kArrayType);
    for (const std::string& tag : r.tags) {
      tags.PushBack(rapidjson::Value(tag.c_str(), allocator), allocator);
    }
    item.AddMember("tags", tags, allocator);
    items.PushBack(item, allocator);
  }
  document.AddMember("items", items, allocator);
}

Dataset FromRapidTree(const rapidjson::Document& document) {
  Dataset read;
  for (const auto& item : document["items"].GetArray()) {
    Record r;
    r.id = item["id"].GetUint64();
    r.name.assign(item["name"].GetString(), item["name"].GetStringLength());
    r.size = item["size"].GetInt64();
    r.flag = item["flag"].GetBool();
    r.ratio = item["ratio"].GetDouble();
    r.kind = item["kind"].GetUint();
    r.path.assign(item["path"].GetString(), item["path"].GetStringLength());
    for (const auto& tag : item["tags"].GetArray()) {
      r.tags.emplace_back(tag.GetString(), tag.GetStringLength());
    }
    read.items.push_back(std::move(r));
  }
  return read;
}

std::string RapidText(const rapidjson::Document& document) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

void BM_Tree_Write_Rapid(benchmark::State& state) {
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    rapidjson::Document document;
    BuildRapidTree(Data(), document);
    benchmark::DoNotOptimize(document);
  }
}

void BM_Tree_Read_Rapid(benchmark::State& state) {
  rapidjson::Document document;
  BuildRapidTree(Data(), document);
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    Dataset read = FromRapidTree(document);
    benchmark::DoNotOptimize(read.items.data());
  }
}

void BM_Text_Write_Rapid(benchmark::State& state) {
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    rapidjson::Document document;
    BuildRapidTree(Data(), document);
    benchmark::DoNotOptimize(RapidText(document));
  }
}

void BM_Text_Read_Rapid(benchmark::State& state) {
  rapidjson::Document built;
  BuildRapidTree(Data(), built);
  const std::string text = RapidText(built);
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    Dataset read = FromRapidTree(document);
    benchmark::DoNotOptimize(read.items.data());
  }
}

}  // namespace

BENCHMARK(BM_Tree_Write_Por)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tree_Write_Nlohmann)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tree_Write_Rapid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tree_Read_Por)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tree_Read_Nlohmann)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tree_Read_Rapid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Text_Write_Nlohmann)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Text_Write_Rapid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Text_Read_Nlohmann)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Text_Read_Rapid)->Unit(benchmark::kMicrosecond);
