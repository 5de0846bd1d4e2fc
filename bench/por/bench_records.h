/*
 * Produces, once per process, the fixed sample records the property-object benchmarks turn into
 * trees, with the codec's Serialize and Deserialize hooks. Every field depends only on the
 * record's index, so every benchmark and run sees identical data.
 */
#pragma once
// The records both property-object benchmarks measure: 833 records of seven
// scalars and strings plus three tags, 10,000 units as a plain tree.

#include <cstdio>
#include <string>
#include <vector>

#include "serialization/codec.h"

namespace PorBench {

constexpr int kRecords = 833;

struct Record {
  unsigned long long id = 0;
  std::string name;
  long long size = 0;
  bool flag = false;
  double ratio = 0;
  unsigned int kind = 0;
  std::string path;
  std::vector<std::string> tags;

  // Writes and reads use the same keys in the same order; keep both lists in step.
  void Serialize(Serialization::Serializer& s) const {
    Serialization::Write(s, "id", id);
    Serialization::Write(s, "name", name);
    Serialization::Write(s, "size", size);
    Serialization::Write(s, "flag", flag);
    Serialization::Write(s, "ratio", ratio);
    Serialization::Write(s, "kind", kind);
    Serialization::Write(s, "path", path);
    Serialization::Write(s, "tags", tags);
  }
  void Deserialize(Serialization::Deserializer& d) {
    Serialization::Read(d, "id", id);
    Serialization::Read(d, "name", name);
    Serialization::Read(d, "size", size);
    Serialization::Read(d, "flag", flag);
    Serialization::Read(d, "ratio", ratio);
    Serialization::Read(d, "kind", kind);
    Serialization::Read(d, "path", path);
    Serialization::Read(d, "tags", tags);
  }
};

inline const std::vector<Record>& Records() {
  // A function-local static set by a lambda: built thread-safely on first call, then shared by
  // reference.
  static const std::vector<Record> records = [] {
    std::vector<Record> out;
    for (int i = 0; i < kRecords; ++i) {
      char buffer[64];
      Record r;
      r.id = 1000000ull + i;
      std::snprintf(buffer, sizeof buffer, "file-%05d.vmdk", i);
      r.name = buffer;
      // For i = 3: 3 * 7919 = 23757, below 100000, so size = 4096 * 23757 = 97308672; the int
      // product stays under 6.6 million.
      r.size = 4096ll * (i * 7919 % 100000);
      r.flag = i % 3 == 0;
      r.ratio = i / 7.0;
      r.kind = i % 5;
      std::snprintf(buffer, sizeof buffer, "/vmfs/volumes/datastore1/vm-%03d/", i % 97);
      r.path = buffer;
      std::snprintf(buffer, sizeof buffer, "tag-%d", i % 13);
      r.tags = {"backup", i % 2 ? "thin" : "thick", buffer};
      out.push_back(r);
    }
    return out;
  }();
  return records;
}

}  // namespace PorBench
