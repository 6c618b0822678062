// The runtime library's in-place sort: it agrees with std::sort, and whatever the comparator
// answers it hands the comparator only elements of the array and stays inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "orvix/console/search.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::console {
namespace {

constexpr uint32_t kCompare = ppc::kCodeBase + ppc::kCodeSize;  // a synthetic slot
constexpr uint32_t kArena = 0x40000000;
constexpr uint32_t kArenaSize = 0x40000;
constexpr uint32_t kStackLimit = 0x7E000000;
constexpr uint32_t kStackSize = 0x10000;

class GuestQsortTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kArena, kArenaSize);
    CommitOrFail(kStackLimit, kStackSize);
    const PPCImageInfo image{ppc::kCodeBase, ppc::kCodeSize, ppc::kImageBase, ppc::kImageSize, nullptr, 0, nullptr};
    ASSERT_TRUE(table_.Initialize(memory(), image));
    table_.RegisterFunction(kCompare, &CompareTrampoline);
    thread_ = std::make_unique<runtime::ThreadState>(memory(), 1, kStackLimit, kStackSize);
    runtime::ThreadState::Bind(thread_.get());
  }
  void TearDown() override {
    runtime::ThreadState::Bind(nullptr);
    Comparator() = nullptr;
  }

  // The array ends where the committed arena ends, so a step past it faults.
  uint32_t Place(const std::vector<uint32_t>& values, uint32_t width) {
    const uint32_t size = uint32_t(values.size()) * width;
    base_ = kArena + kArenaSize - size;
    width_ = width;
    count_ = uint32_t(values.size());
    for (uint32_t i = 0; i < count_; ++i) {
      uint8_t* element = memory().TranslateVirtual(base_ + i * width);
      std::memset(element, int(i & 0xFF), width);
      store_be<uint32_t>(element, values[i]);
    }
    return base_;
  }
  uint32_t Key(uint32_t address) { return load_be<uint32_t>(memory().TranslateVirtual(address)); }
  std::vector<uint32_t> Keys() {
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < count_; ++i) keys.push_back(Key(base_ + i * width_));
    return keys;
  }
  // Compares the keys, checking first that both addresses name elements of the array.
  int32_t CheckedCompare(uint32_t a, uint32_t b, const std::function<int32_t(uint32_t, uint32_t)>& order) {
    for (const uint32_t address : {a, b}) {
      const bool inside = address >= base_ && address - base_ < count_ * width_ && (address - base_) % width_ == 0;
      EXPECT_TRUE(inside) << std::hex << address;
      if (!inside) return 0;
    }
    ++calls_;
    return order(Key(a), Key(b));
  }

  static std::function<int32_t(uint32_t, uint32_t)>& Comparator() {
    static std::function<int32_t(uint32_t, uint32_t)> comparator;
    return comparator;
  }
  static void CompareTrampoline(PPCContext& ctx, uint8_t*) {
    ctx.r3.u64 = uint64_t(int64_t(Comparator()(ctx.r3.u32, ctx.r4.u32)));
  }

  runtime::FunctionTable table_;
  std::unique_ptr<runtime::ThreadState> thread_;
  uint32_t base_ = 0, width_ = 0, count_ = 0;
  uint64_t calls_ = 0;
};

int32_t Ascending(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

TEST_F(GuestQsortTest, AgreesWithStdSortAndKeepsEachElementWhole) {
  std::mt19937 random(62);
  for (const uint32_t width : {4u, 7u, 12u, 300u}) {
    for (const uint32_t count : {0u, 1u, 2u, 3u, 17u, 200u}) {
      std::vector<uint32_t> values(count);
      for (uint32_t& v : values) v = random() % 50;  // duplicates
      Place(values, width);
      Comparator() = [this](uint32_t a, uint32_t b) { return CheckedCompare(a, b, Ascending); };
      GuestQsort(base_, count, width, kCompare);
      std::vector<uint32_t> expected = values;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Keys(), expected) << width << " x " << count;
      // Each element's payload bytes travelled with its key: the multiset of (key, fill) pairs holds.
      std::vector<std::pair<uint32_t, uint8_t>> before, after;
      for (uint32_t i = 0; i < count; ++i) {
        before.push_back({values[i], uint8_t(width > 4 ? i & 0xFF : 0)});
        const uint8_t* element = memory().TranslateVirtual(base_ + i * width);
        after.push_back({Key(base_ + i * width), width > 4 ? element[width - 1] : uint8_t(0)});
      }
      std::sort(before.begin(), before.end());
      std::sort(after.begin(), after.end());
      EXPECT_EQ(after, before) << width << " x " << count;
    }
  }
}

TEST_F(GuestQsortTest, ComparatorsThatNeverAnswerZeroStayInsideTheArray) {
  std::mt19937 random(7);
  struct Case {
    const char* name;
    std::function<int32_t(uint32_t, uint32_t)> order;
  };
  const Case cases[] = {
      {"always less", [](uint32_t, uint32_t) { return -1; }},
      {"always greater", [](uint32_t, uint32_t) { return 1; }},
      {"less or equal as less", [](uint32_t a, uint32_t b) { return a <= b ? -1 : 1; }},
      {"random", [&random](uint32_t, uint32_t) { return random() % 2 ? -1 : 1; }},
      {"extremes", [&random](uint32_t, uint32_t) { return random() % 2 ? INT32_MIN : INT32_MAX; }},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> values(257);
    for (uint32_t& v : values) v = random() % 8;
    Place(values, 8);
    calls_ = 0;
    Comparator() = [this, &c](uint32_t a, uint32_t b) { return CheckedCompare(a, b, c.order); };
    GuestQsort(base_, count_, width_, kCompare);
    std::vector<uint32_t> keys = Keys();
    std::sort(keys.begin(), keys.end());
    std::sort(values.begin(), values.end());
    EXPECT_EQ(keys, values) << c.name << ": the elements are only permuted";
    EXPECT_LE(calls_, 2u * 257 * 9) << c.name << ": the calls stay within n log n";
  }
}

// The draw lists' comparison is no order for ties and for values that are not numbers: 1 both
// ways for equal keys, -1 both ways when either key is "not a number" (here: a key of 7).
TEST_F(GuestQsortTest, TenThousandElementsUnderComparisonsThatAreNoOrderStayInsideTheArray) {
  constexpr uint32_t kCount = 10000;
  constexpr uint32_t kWidth = 24;  // a draw record
  constexpr uint32_t kNotANumber = 7;
  std::mt19937 random(94);
  struct Case {
    const char* name;
    std::function<int32_t(uint32_t, uint32_t)> order;
    bool sorted;  // the answers are consistent for a descending order
  };
  const Case cases[] = {
      {"ties answer 1 both ways", [](uint32_t a, uint32_t b) { return a <= b ? 1 : -1; }, true},
      {"not a number answers -1 both ways",
       [](uint32_t a, uint32_t b) { return a == kNotANumber || b == kNotANumber ? -1 : a <= b ? 1 : -1; }, false},
      {"ties 1, not a number -1, extremes otherwise",
       [](uint32_t a, uint32_t b) {
         if (a == kNotANumber || b == kNotANumber) return -1;
         return a == b ? 1 : a < b ? INT32_MAX : INT32_MIN;
       },
       false},
      {"every answer -1", [](uint32_t, uint32_t) { return -1; }, false},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> values(kCount);
    for (uint32_t& v : values) v = random() % 16;  // many ties, about one in sixteen "not a number"
    Place(values, kWidth);
    // Guard words before the array; the array itself ends where the committed arena ends.
    constexpr uint32_t kGuard = 0x5AA5F00D;
    for (uint32_t i = 1; i <= 16; ++i) store_be<uint32_t>(memory().TranslateVirtual(base_ - 4 * i), kGuard);
    calls_ = 0;
    Comparator() = [this, &c](uint32_t a, uint32_t b) { return CheckedCompare(a, b, c.order); };
    GuestQsort(base_, count_, width_, kCompare);
    for (uint32_t i = 1; i <= 16; ++i) {
      ASSERT_EQ(load_be<uint32_t>(memory().TranslateVirtual(base_ - 4 * i)), kGuard) << c.name;
    }
    std::vector<uint32_t> keys = Keys();
    if (c.sorted) {
      EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend())) << c.name << ": farthest first";
    }
    std::sort(keys.begin(), keys.end());
    std::sort(values.begin(), values.end());
    EXPECT_EQ(keys, values) << c.name << ": the elements are only permuted";
    EXPECT_LE(calls_, 2u * kCount * 14) << c.name << ": the calls stay within n log n";
  }
}

TEST_F(GuestQsortTest, RefusesWhatItCannotSort) {
  Place({3, 1, 2}, 4);
  Comparator() = [this](uint32_t a, uint32_t b) { return CheckedCompare(a, b, Ascending); };
  GuestQsort(base_, 3, 0, kCompare);
  GuestQsort(0xFFFFFFF0u, 8, 4, kCompare);  // runs past 4 GiB
  runtime::ThreadState::Bind(nullptr);
  GuestQsort(base_, 3, 4, kCompare);  // no guest context to call on
  runtime::ThreadState::Bind(thread_.get());
  EXPECT_EQ(calls_, 0u);
  EXPECT_EQ(Keys(), (std::vector<uint32_t>{3, 1, 2}));
}

// The swaps reach each element through one host pointer, so an array that runs into the high view
// (one page further on in host memory) is refused whole, though both pages are committed. In a
// child process: a swap of an element across would crash it.
TEST_F(GuestQsortTest, RefusesAnArrayAcrossTheStartOfTheHighView) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CommitOrFail(0xDFFFF000, 0x1000);
  CommitOrFail(0xE0000000, 0x1000);
  constexpr uint32_t kBase = 0xDFFFFFF4;  // the second of four 8-byte elements lies across
  EXPECT_EXIT(
      {
        for (uint32_t i = 0; i < 4; ++i) {
          for (uint32_t b = 0; b < 8; ++b) *memory().At<uint8_t>(kBase + i * 8 + b) = uint8_t(8 - i);
        }
        Comparator() = [](uint32_t, uint32_t) { return 1; };
        GuestQsort(kBase, 4, 8, kCompare);
        bool untouched = true;
        for (uint32_t i = 0; i < 4; ++i) untouched = untouched && *memory().At<uint8_t>(kBase + i * 8) == 8 - i;
        std::_Exit(untouched ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvix::console
