// The radix sorts against std::stable_sort, the string copies, the CRC-32 table against zlib's, and
// guest arrays taken as one host span.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/crc32_table.h"
#include "game/core/guest_array.h"
#include "game/core/guest_ref.h"
#include "game/core/radix_sort.h"
#include "game/core/string_widening.h"
#include "orvix/console/heaps.h"
#include "tests/support/guest_program.h"

namespace tarn::core {

// The key of a test record: its first word.
uint32_t TestRecordKey(uint32_t record) { return GuestRef<orvix::be<uint32_t>>(record); }
TARN_GUEST_FUNCTION(TestRecordKey);

// A key routine that breaks its contract: it answers 0 and 0xFFFFFFFF by turns, whatever the record.
uint32_t g_fickle_key_calls = 0;
uint32_t FickleRecordKey(uint32_t /*record*/) { return (g_fickle_key_calls++ & 1) != 0 ? 0xFFFFFFFFu : 0u; }
TARN_GUEST_FUNCTION(FickleRecordKey);

namespace {

using orvix::be;

// A record: its key, then its input position, then filler up to the record size.
constexpr uint32_t kRecordSize = 12;

class CoreUtilitiesTest : public ::testing::Test {
 protected:
  uint32_t Records(const std::vector<uint32_t>& keys) {
    const uint32_t data = orvix::console::GuestMalloc(uint32_t(keys.size()) * kRecordSize + 4);
    for (size_t i = 0; i < keys.size(); ++i) {
      const uint32_t r = data + uint32_t(i) * kRecordSize;
      GuestRef<be<uint32_t>>(r) = keys[i];
      GuestRef<be<uint32_t>>(r + 4) = uint32_t(i);
      GuestRef<be<uint32_t>>(r + 8) = ~uint32_t(i);
    }
    return data;
  }
  // (key, input position) of each record, checking the filler came along.
  std::vector<std::pair<uint32_t, uint32_t>> Read(uint32_t data, size_t n) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t r = data + uint32_t(i) * kRecordSize;
      EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(r + 8)), ~uint32_t(GuestRef<be<uint32_t>>(r + 4)));
      out.emplace_back(GuestRef<be<uint32_t>>(r), GuestRef<be<uint32_t>>(r + 4));
    }
    return out;
  }

  test::GuestProgram program_{"core utilities test"};
};

using SortRoutine = void (*)(uint32_t, uint32_t, uint32_t, uint32_t);

TEST_F(CoreUtilitiesTest, SortsMatchStableSortOnTheKeyBitsTheyUse) {
  struct Case {
    const char* name;
    SortRoutine sort;
    uint32_t mask;
  } cases[] = {
      {"32-bit", ArraySortCopy, 0xFFFFFFFF}, {"16-bit", ArraySortCopy16, 0xFFFF}, {"8-bit", ArraySortCopy8, 0xFF}};
  std::mt19937 random(34);
  for (const Case& c : cases) {
    for (size_t n : {size_t(1), size_t(2), size_t(37), size_t(1000)}) {
      std::vector<uint32_t> keys(n);
      // Few distinct bytes, so that equal digits and equal keys are common.
      for (uint32_t& k : keys) k = (random() % 4) << 24 | (random() % 3) << 16 | (random() % 4) << 8 | (random() % 5);
      const uint32_t data = Records(keys);
      c.sort(data, kRecordSize, uint32_t(n), TARN_GUEST_ADDRESS(TestRecordKey));
      std::vector<std::pair<uint32_t, uint32_t>> expected;
      for (size_t i = 0; i < n; ++i) expected.emplace_back(keys[i], uint32_t(i));
      std::stable_sort(expected.begin(), expected.end(),
                       [&](const auto& a, const auto& b) { return (a.first & c.mask) < (b.first & c.mask); });
      EXPECT_EQ(Read(data, n), expected) << c.name << ", " << n << " records";
    }
  }
}

TEST_F(CoreUtilitiesTest, SortsThatCannotRunLeaveTheRecordsAlone) {
  const std::vector<uint32_t> keys = {3, 1, 2};
  const uint32_t data = Records(keys);
  const auto unsorted = Read(data, keys.size());
  ArraySortCopy(data, kRecordSize, 0, TARN_GUEST_ADDRESS(TestRecordKey));
  EXPECT_EQ(Read(data, keys.size()), unsorted) << "count 0";
  ArraySortCopy(data, 0x10000, 0x10001, TARN_GUEST_ADDRESS(TestRecordKey));
  EXPECT_EQ(Read(data, keys.size()), unsorted) << "count × size beyond 4 GiB";
  constexpr uint32_t kNeverCommitted = 0x100;
  ArraySortCopy(kNeverCommitted, kRecordSize, 3, TARN_GUEST_ADDRESS(TestRecordKey));  // refused, not a fault
}

TEST_F(CoreUtilitiesTest, AKeyRoutineThatChangesItsAnswerStillLeavesEveryRecordOnce) {
  // The second reading of a key lands in a digit whose slots the first reading did not count: the
  // records must still come out as a permutation of the input, nothing written past the buffers.
  for (SortRoutine sort : {ArraySortCopy8, ArraySortCopy16, ArraySortCopy}) {
    for (size_t n : {size_t(3), size_t(5), size_t(64)}) {
      g_fickle_key_calls = 0;
      const uint32_t data = Records(std::vector<uint32_t>(n, 7));
      sort(data, kRecordSize, uint32_t(n), TARN_GUEST_ADDRESS(FickleRecordKey));
      std::vector<uint32_t> positions;
      for (const auto& [key, position] : Read(data, n)) {
        EXPECT_EQ(key, 7u);
        positions.push_back(position);
      }
      std::sort(positions.begin(), positions.end());
      std::vector<uint32_t> all(n);
      for (size_t i = 0; i < n; ++i) all[i] = uint32_t(i);
      EXPECT_EQ(positions, all) << n << " records";
    }
  }
}

TEST_F(CoreUtilitiesTest, StringCopies) {
  const uint32_t narrow = orvix::console::GuestMalloc(16);
  const uint32_t wide = orvix::console::GuestMalloc(32);
  std::memcpy(&GuestRef<char>(narrow), "a\xE9z", 4);
  NarrowToWideCopy(wide, narrow);
  const std::vector<uint16_t> widened = {GuestRef<be<uint16_t>>(wide), GuestRef<be<uint16_t>>(wide + 2),
                                         GuestRef<be<uint16_t>>(wide + 4), GuestRef<be<uint16_t>>(wide + 6)};
  EXPECT_EQ(widened, (std::vector<uint16_t>{'a', 0x00E9, 'z', 0}));

  GuestRef<char>(narrow) = 0;
  GuestRef<be<uint16_t>>(wide + 2) = 0x7777;
  NarrowToWideCopy(wide, narrow);
  EXPECT_EQ(uint16_t(GuestRef<be<uint16_t>>(wide)), 0);
  EXPECT_EQ(uint16_t(GuestRef<be<uint16_t>>(wide + 2)), 0x7777) << "an empty string writes one unit";

  const uint16_t units[] = {0x0141, 'b', 0x00E9, 0};
  for (uint32_t i = 0; i < 4; ++i) GuestRef<be<uint16_t>>(wide + i * 2) = units[i];
  WideToNarrowCopy(narrow, wide);
  EXPECT_EQ(std::memcmp(&GuestRef<char>(narrow), "Ab\xE9", 4), 0);
}

TEST_F(CoreUtilitiesTest, Crc32TableEqualsZlibs) {
  Crc32TableInit();
  const z_crc_t* zlib = get_crc_table();
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(uint32_t(g_crc32_table->entry[i]), uint32_t(zlib[i])) << "entry " << i;
  EXPECT_EQ(uint32_t(g_crc32_table->entry[1]), 0x77073096u);
}

// A walk takes an array as one host span only where guest addresses and host addresses run
// together: not across the high view's seam, not past the top of guest memory.
TEST_F(CoreUtilitiesTest, AGuestArrayIsOneHostSpanOnlyWithinOneView) {
  struct Record {
    uint8_t bytes[16];
  };
  constexpr uint32_t kSeam = 0xE0000000;
  const uint32_t heap = orvix::console::GuestMalloc(64 * sizeof(Record));
  ASSERT_NE(heap, 0u);
  struct Case {
    const char* name;
    uint32_t address, count;
    bool one_span;
  };
  const Case cases[] = {
      {"a heap array", heap, 64, true},
      {"an array that ends at the seam", kSeam - 64 * 16, 64, true},
      {"an array above the seam", kSeam, 4, true},
      {"an array across the seam", kSeam - 16, 2, false},
      {"an array past the top of guest memory", 0xFFFFFFF0, 2, false},
      {"the last record of guest memory", 0xFFFFFFF0, 1, true},
      {"no records", heap, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record* const array = GuestArrayInOneSpan<Record>(c.address, c.count);
    if (!c.one_span) {
      EXPECT_EQ(array, nullptr);
      continue;
    }
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array, &GuestRef<Record>(c.address));
    EXPECT_EQ(array + (c.count - 1), &GuestRef<Record>(c.address + 16 * (c.count - 1)));
  }
}

}  // namespace
}  // namespace tarn::core
