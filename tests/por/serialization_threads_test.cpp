// Serializers and deserializers on several threads at once: the lazily
// built node tables are made under contention on first use, and one source
// tree is read by all threads together.

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "por/serialize/por_deserializer.h"
#include "por/serialize/por_serializer.h"
#include "por/unit_builders.h"
#include "serialization/codec.h"

namespace {

struct Payload {
  std::map<std::string, std::vector<int>> groups;
  std::optional<std::shared_ptr<std::string>> owner;
  // Set owners are compared by the strings they point to, because reading creates a fresh string
  // at a new address.
  bool operator==(const Payload& o) const {
    return groups == o.groups && owner.has_value() == o.owner.has_value() &&
           (!owner || **owner == **o.owner);
  }
  void Serialize(Serialization::Serializer& s) const {
    Serialization::Write(s, "groups", groups);
    Serialization::Write(s, "owner", owner);
  }
  void Deserialize(Serialization::Deserializer& d) {
    Serialization::Read(d, "groups", groups);
    Serialization::Read(d, "owner", owner);
  }
};

TEST(SerializationThreadsTest, ThreadsShareTablesAndOneSourceTree) {
  Payload payload;
  payload.groups = {{"a", {1, 2}}, {"b", {}}};
  payload.owner = std::make_shared<std::string>("me");

  // The same payload is serialized by four threads at once.
  constexpr int kThreads = 4;
  std::atomic<int> ready{0};
  // Each thread writes only its own slot, so no lock is needed; join makes those writes visible
  // before the comparison.
  std::vector<PorTest::UnitPtr> written(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      Por::Construction::InMemoryUnitFactory factory;
      // ready acts as a start barrier: each thread increments it and then busy-waits until all
      // kThreads have arrived, so the serializer calls start together.
      ++ready;
      while (ready.load() < kThreads) {
      }
      written[i] = Por::Serialization::SerializeToUnit(payload, factory);
    });
  }
  for (auto& t : threads) t.join();
  threads.clear();
  // Every thread's tree is compared with the first; all of them must be equal.
  for (int i = 1; i < kThreads; ++i) EXPECT_EQ(Por::Util::CompareUnits(*written[0], *written[i]), 0);

  // DeserializeFromUnit receives the tree by const reference, and all threads read it at the same
  // time.
  const Por::View::Unit& shared = *written[0];
  std::vector<Payload> read(kThreads);
  // The counter is reset so it can serve as the barrier for the read phase.
  ready = 0;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      Por::Construction::InMemoryUnitFactory factory;
      ++ready;
      while (ready.load() < kThreads) {
      }
      Por::Serialization::DeserializeFromUnit(shared, read[i], factory);
    });
  }
  for (auto& t : threads) t.join();
  for (const Payload& p : read) EXPECT_EQ(p, payload);
}

}  // namespace
