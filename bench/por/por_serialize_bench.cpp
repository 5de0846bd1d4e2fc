// Serializing objects into unit trees and reading them back, against
// nlohmann::json and RapidJSON's Document doing dump + parse of the same
// objects.
//
// Data: the records of por_model_bench (833 records of seven scalars and
// strings plus three tags; 10,000 units as a plain tree). Written through
// the codec helpers, the tree also has the field nodes of the "items" and
// "tags" containers.
//   Por:       objects -> unit tree (PORSerializer); unit tree -> objects
//   JSON libs: objects -> document -> text;           text -> document -> objects

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_records.h"
#include "por/por.h"
#include "por/serialize/por_deserializer.h"
#include "por/serialize/por_serializer.h"
#include "serialization/codec.h"

namespace {

namespace S = Serialization;

using PorBench::Record;

struct Dataset {
  std::vector<Record> items = PorBench::Records();
  void Serialize(S::Serializer& s) const { S::Write(s, "items", items); }
  void Deserialize(S::Deserializer& d) { S::Read(d, "items", items); }
};

const Dataset& Data() {
  static const Dataset data;
  return data;
}

// --- Por -------------------------------------------------------------------

void BM_Por_Serialize(benchmark::State& state) {
  Por::Construction::InMemoryUnitFactory factory;
  for (auto _ : state) benchmark::DoNotOptimize(Por::Serialization::SerializeToUnit(Data(), factory));
}

void BM_Por_Deserialize(benchmark::State& state) {
  Por::Construction::InMemoryUnitFactory factory;
  const auto unit = Por::Serialization::SerializeToUnit(Data(), factory);
  for (auto _ : state) {
    Dataset read;
    Por::Serialization::DeserializeFromUnit(*unit, read, factory);
    benchmark::DoNotOptimize(read.items.data());
  }
}

// --- nlohmann::json --------------------------------------------------------

void BM_NlohmannJson_Dump(benchmark::State& state) {
  for (auto _ : state) {
    nlohmann::json items = nlohmann::json::array();
    for (const Record& r : Data().items) {
      items.push_back({{"id", r.id}, {"name", r.name}, {"size", r.size}, {"flag", r.flag},
                       {"ratio", r.ratio}, {"kind", r.kind}, {"path", r.path}, {"tags", r.tags}});
    }
    nlohmann::json root = {{"items", std::move(items)}};
    benchmark::DoNotOptimize(root.dump());
  }
}

std::string NlohmannText() {
  nlohmann::json items = nlohmann::json::array();
  for (const Record& r : Data().items) {
    items.push_back({{"id", r.id}, {"name", r.name}, {"size", r.size}, {"flag", r.flag},
                     {"ratio", r.ratio}, {"kind", r.kind}, {"path", r.path}, {"tags", r.tags}});
  }
  return nlohmann::json{{"items", std::move(items)}}.dump();
}

void BM_NlohmannJson_Parse(benchmark::State& state) {
  const std::string text = NlohmannText();
  for (auto _ : state) {
    const nlohmann::json root = nlohmann::json::parse(text);
    Dataset read;
    for (const nlohmann::json& item : root.at("items")) {
      Record r;
      r.id = item.at("id").get<unsigned long long>();
      r.name = item.at("name").get<std::string>();
      r.size = item.at("size").get<long long>();
      r.flag = item.at("flag").get<bool>();
      r.ratio = item.at("ratio").get<double>();
      r.kind = item.at("kind").get<unsigned int>();
      r.path = item.at("path").get<std::string>();
      r.tags = item.at("tags").get<std::vector<std::string>>();
      read.items.push_back(std::move(r));
    }
    benchmark::DoNotOptimize(read.items.data());
  }
}

// --- RapidJSON -------------------------------------------------------------

std::string RapidJsonText(const Dataset& data) {
  rapidjson::Document document(rapidjson::kObjectType);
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
    for (const std::string& tag : r.tags) tags.PushBack(rapidjson::Value(tag.c_str(), allocator), allocator);
    item.AddMember("tags", tags, allocator);
    items.PushBack(item, allocator);
  }
  document.AddMember("items", items, allocator);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

void BM_RapidJson_Dump(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RapidJsonText(Data()));
}

void BM_RapidJson_Parse(benchmark::State& state) {
  const std::string text = RapidJsonText(Data());
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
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
      for (const auto& tag : item["tags"].GetArray()) r.tags.emplace_back(tag.GetString(), tag.GetStringLength());
      read.items.push_back(std::move(r));
    }
    benchmark::DoNotOptimize(read.items.data());
  }
}

}  // namespace

BENCHMARK(BM_Por_Serialize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Por_Deserialize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NlohmannJson_Dump)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NlohmannJson_Parse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RapidJson_Dump)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RapidJson_Parse)->Unit(benchmark::kMicrosecond);
