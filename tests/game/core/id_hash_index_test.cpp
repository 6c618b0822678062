#include "game/core/id_hash_index.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::core {
namespace {

using orvix::be;

// An index of 16-byte elements keyed by their word at offset 12, over its own bucket array.
class IdHashIndexTest : public test::GameHeapTest {
 protected:
  static constexpr uint32_t kStride = 16;
  static constexpr uint32_t kKeyOffset = 12;

  void SetUp() override {
    GameHeapTest::SetUp();
    Build(2048, 4096);
  }
  void Build(uint32_t bucket_count, uint32_t element_count) {
    index_ = orvix::console::GuestMalloc(sizeof(IdHashIndex));
    elements_ = orvix::console::GuestMalloc(element_count * kStride);
    buckets_ = orvix::console::GuestMalloc(bucket_count * sizeof(IdHashBucket));
    IdHashIndex& index = At<IdHashIndex>(index_);
    index.element_base = elements_;
    index.element_stride = kStride;
    index.key_offset = kKeyOffset;
    index.bucket_shift = uint32_t(std::countr_zero(bucket_count));
    index.bucket_count = bucket_count;
    index.buckets = buckets_;
    index.external_buckets = 1;
    for (uint32_t b = 0; b < bucket_count; ++b) {
      Bucket(b).home_count = 0;
      for (auto& slot : Bucket(b).slots) slot = IdHashSlot{};
    }
  }
  IdHashBucket& Bucket(uint32_t b) { return At<IdHashBucket>(buckets_ + b * sizeof(IdHashBucket)); }
  be<uint32_t>& Key(uint32_t element) { return At<be<uint32_t>>(elements_ + element * kStride + kKeyOffset); }
  uint32_t Home(uint32_t key) { return IdHashWang(key) & (At<IdHashIndex>(index_).bucket_count - 1); }
  // Keys whose home bucket is home, found by search.
  std::vector<uint32_t> KeysWithHome(uint32_t home, size_t count) {
    std::vector<uint32_t> keys;
    for (uint32_t key = 1; keys.size() < count; ++key) {
      if (Home(key) == home) keys.push_back(key);
    }
    return keys;
  }
  void Insert(uint32_t element, uint32_t key) {
    Key(element) = key;
    IdHashInsert(index_, element, key);
  }

  uint32_t index_ = 0, elements_ = 0, buckets_ = 0;
};

TEST(IdHashWangTest, KnownValues) {
  struct Case {
    uint32_t key, hash;
  };
  for (const Case c : {Case{0, 0x4636B9C9}, Case{1, 0x62BAF5A0}, Case{2, 0xFF4D1170}}) {
    EXPECT_EQ(IdHashWang(c.key), c.hash) << c.key;
  }
}

TEST_F(IdHashIndexTest, AgreesWithAMultimapModel) {
  std::mt19937 rng(3);
  std::multimap<uint32_t, uint32_t> model;  // key -> element
  std::map<uint32_t, uint32_t> key_of;      // element -> key, for live elements
  auto random_key = [&] { return std::uniform_int_distribution<uint32_t>(0, 3000)(rng) * 0x9E3779B1u; };
  for (int op = 0; op < 20000; ++op) {
    const uint32_t choice = std::uniform_int_distribution<uint32_t>(0, 9)(rng);
    if (choice < 5 && key_of.size() < 3000) {
      uint32_t element;
      do element = std::uniform_int_distribution<uint32_t>(0, 4095)(rng);
      while (key_of.count(element));
      const uint32_t key = random_key();
      Insert(element, key);
      model.emplace(key, element);
      key_of[element] = key;
    } else if (choice < 8 && !key_of.empty()) {
      auto it = key_of.begin();
      std::advance(it, std::uniform_int_distribution<size_t>(0, key_of.size() - 1)(rng));
      const auto [element, key] = *it;
      IdHashRemove(index_, element, key);
      for (auto m = model.lower_bound(key); m != model.upper_bound(key); ++m) {
        if (m->second == element) {
          model.erase(m);
          break;
        }
      }
      key_of.erase(it);
    } else {
      const uint32_t key = choice == 9 && !key_of.empty() ? key_of.begin()->second : random_key();
      const int32_t found = IdHashFind(index_, key);
      if (model.count(key) == 0) {
        EXPECT_EQ(found, kIdHashNotFound) << key;
      } else {
        ASSERT_GE(found, 0) << key;
        EXPECT_EQ(Key(uint32_t(found)), key);
        EXPECT_TRUE(key_of.count(uint32_t(found)));
      }
    }
  }
  // Every bucket's home count is the number of live keys at home there.
  std::map<uint32_t, uint32_t> homes;
  for (const auto& [element, key] : key_of) ++homes[Home(key)];
  for (uint32_t b = 0; b < 2048; ++b) ASSERT_EQ(Bucket(b).home_count, homes[b]) << b;
}

TEST_F(IdHashIndexTest, AKeyWithoutKeysAtHomeReadsNoElement) {
  // Poison every element's key: a find that read one would see a match.
  for (uint32_t e = 0; e < 4096; ++e) Key(e) = 77;
  EXPECT_EQ(IdHashFind(index_, 77), kIdHashNotFound);
  EXPECT_EQ(Bucket(Home(77)).home_count, 0u);
}

TEST_F(IdHashIndexTest, SharedHomesDuplicatesAndZero) {
  const std::vector<uint32_t> keys = KeysWithHome(5, 10);
  for (uint32_t i = 0; i < keys.size(); ++i) Insert(i, keys[i]);
  EXPECT_EQ(Bucket(5).home_count, 10u);
  EXPECT_EQ(IdHashSlot(Bucket(6).slots[2]).displacement(), 1u) << "the eighth to tenth keys spill into bucket 6";
  for (uint32_t i = 0; i < keys.size(); ++i) EXPECT_EQ(IdHashFind(index_, keys[i]), int32_t(i));

  // Element 0 and key 0 are ordinary.
  Key(100) = 0;
  IdHashInsert(index_, 100, 0);
  EXPECT_EQ(IdHashFind(index_, 0), 100);

  // Two elements under one key: the first met is found; a remove takes the one it names.
  Insert(200, keys[0]);
  EXPECT_EQ(IdHashFind(index_, keys[0]), 0);
  IdHashRemove(index_, 0, keys[0]);
  EXPECT_EQ(IdHashFind(index_, keys[0]), 200);
  // The freed slot is taken by the next insert whose window reaches it.
  Insert(300, keys[1]);  // a second element of keys[1]: lands in the freed first slot of bucket 5
  EXPECT_EQ(IdHashSlot(Bucket(5).slots[0]).element(), 300u);
  EXPECT_EQ(IdHashFind(index_, keys[1]), 300) << "earliest bucket, then slot order";

  // A key changed in place is no longer found; remove with the old key, insert with the new.
  Key(5) = 0xDEAD;
  EXPECT_EQ(IdHashFind(index_, keys[5]), kIdHashNotFound);
  IdHashRemove(index_, 5, keys[5]);
  IdHashInsert(index_, 5, 0xDEAD);
  EXPECT_EQ(IdHashFind(index_, 0xDEAD), 5);
}

TEST_F(IdHashIndexTest, TheProbeWindowWrapsAroundTheEnd) {
  const std::vector<uint32_t> keys = KeysWithHome(2047, 9);
  for (uint32_t i = 0; i < keys.size(); ++i) Insert(i, keys[i]);
  EXPECT_EQ(IdHashSlot(Bucket(0).slots[0]).displacement(), 1u);
  for (uint32_t i = 0; i < keys.size(); ++i) EXPECT_EQ(IdHashFind(index_, keys[i]), int32_t(i));
}

TEST_F(IdHashIndexTest, AFullWindowDropsTheElementButCountsIt) {
  // Fill the 224 slots of the window of bucket 40 with keys at home there.
  const std::vector<uint32_t> keys = KeysWithHome(40, 225);
  for (uint32_t i = 0; i < 224; ++i) Insert(i, keys[i]);
  for (uint32_t p = 0; p < kIdHashProbeWindow; ++p) {
    for (const auto& slot : Bucket(40 + p).slots) ASSERT_FALSE(IdHashSlot(slot).empty());
  }
  Insert(224, keys[224]);
  EXPECT_EQ(Bucket(40).home_count, 225u);
  EXPECT_EQ(IdHashFind(index_, keys[224]), kIdHashNotFound);
  IdHashRemove(index_, 224, keys[224]);
  EXPECT_EQ(Bucket(40).home_count, 225u) << "nothing to remove";
  for (uint32_t i = 0; i < 224; ++i) ASSERT_EQ(IdHashFind(index_, keys[i]), int32_t(i));
}

TEST_F(IdHashIndexTest, ElementsPastTwentyThreeBitsAreRefused) {
  orvix::test::LogCapture log;
  IdHashInsert(index_, 1u << 23, 1234);
  EXPECT_EQ(Bucket(Home(1234)).home_count, 0u);
  EXPECT_EQ(IdHashFind(index_, 1234), kIdHashNotFound);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_NE(log.lines()[0].find("IdHashInsert"), std::string::npos);
  Key(4095) = 1234;
  IdHashInsert(index_, 4095, 1234);
  EXPECT_EQ(IdHashFind(index_, 1234), 4095);
}

// An index whose buckets could not be had (IdHashInit leaves 0 buckets at address 0) or whose
// record is damaged is refused by every use, logged, instead of reading buckets at address 0. In a
// child process: the fault this guards against is a crash.
TEST_F(IdHashIndexTest, AnIndexWithoutBucketsIsRefused) {
  struct Case {
    const char* what;
    bool no_address;
    uint32_t count;
  } cases[] = {
      {"no buckets at all", true, 0},
      {"a count without buckets", true, 2048},
      {"buckets without a count", false, 0},
      {"a count that is no power of two", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IdHashIndex& index = At<IdHashIndex>(index_);
    index.buckets = c.no_address ? 0 : buckets_;
    index.bucket_count = c.count;
    Key(5) = 77;
    EXPECT_EXIT(
        {
          orvix::test::LogCapture log;
          IdHashInsert(index_, 5, 77);
          const bool found = IdHashFind(index_, 77) != kIdHashNotFound;
          IdHashRemove(index_, 5, 77);
          std::_Exit(!found && log.Count("has no buckets") >= 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

// Buckets for 2^31 elements need 2^34 bytes: refused, not sized in 32 bits (a block of 0 bytes
// whose 2^29 buckets would be written), and the index left refuses lookups. In a child process.
TEST_F(IdHashIndexTest, AnIndexTooLargeForItsBucketsIsRefusedAtInit) {
  IdHashIndex& index = At<IdHashIndex>(index_);
  index.buckets = 0;
  index.external_buckets = 0;
  EXPECT_EXIT(
      {
        orvix::test::LogCapture log;
        const bool made = IdHashInit(index_, elements_, 0x7FFFFFFF, kStride, kKeyOffset);
        const bool refused = !made && index.buckets == 0u && IdHashFind(index_, 77) == kIdHashNotFound;
        std::_Exit(refused && log.Count("has no buckets") >= 1 && log.Count("IdHashInit: no memory") == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarn::core
