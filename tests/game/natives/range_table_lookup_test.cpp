// The vector validity tests and the clip lookup by id through an animation record's bank or bank
// set, with every case that gives 0.
#include "game/natives/range_table_lookup.h"

#include <gtest/gtest.h>

#include <limits>

#include "bridge/guest_function.h"
#include "game/natives/vec3_checks.h"
#include "tests/game/natives/anim_native_fixture.h"

namespace tarn::natives {
namespace {

// Checks two vector predicates by guest call, and the clip lookup by direct call on an animation
// record that the fixture supplies. The lookup tests build banks of clip addresses, hang them on
// the record's bank or bank set, and change these between lookups, so each expectation depends on
// the assignments before it.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class RangeTableLookupTest : public test::AnimNativeTest {};

// The two answers are not opposites: a vector with an infinity but no NaN gives 0 for both.
TEST_F(RangeTableLookupTest, VectorTests) {
  struct Case {
    math::Vec3f v;
    uint32_t finite, nan;
  } cases[] = {{{kInf, kNaN, 0}, 0, 1},        {{1, 2, -kInf}, 0, 0},           {{-0.0f, 0x1p-140f, 3}, 1, 0},
               {{1, 2, kNaN}, 0, 1},           {{0, 0, 0}, 1, 0}};
  for (const Case& c : cases) {
    const uint32_t v = NewVec(c.v);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(Vec3IsFinite), {v}), c.finite) << c.v;
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(Vec3HasNan), {v}), c.nan) << c.v;
  }
}

TEST_F(RangeTableLookupTest, ABankCoversItsIdsAndHidesTheSet) {
  const uint32_t a = Clip(10), b = Clip(10), c = Clip(10);
  // The bank starts at id 10 and has three places, so it covers 10 to 12; id 11 is covered but its
  // clip is 0.
  Holder().bank = Bank(10, {a, 0, c});
  struct Case {
    uint32_t id, clip;
  } cases[] = {{10, a}, {11, 0}, {12, c}, {9, 0}, {13, 0}, {0xFFFF, 0}, {0x1000C, c}};
  // The cast keeps the low 16 bits, so 0x1000C is looked up as 12 and finds c.
  for (const Case& k : cases) EXPECT_EQ(RangeTableLookup(holder_, uint16_t(k.id)), k.clip) << k.id;
  Holder().bank_set = BankSet(0, {Bank(13, {b})});
  EXPECT_EQ(RangeTableLookup(holder_, 13), 0u) << "the bank hides the set";
  // A bank of 255 clips from 0xFF00 covers no id past 0xFFFF.
  Holder().bank = Bank(0xFF00, std::vector<uint32_t>(255, a));
  EXPECT_EQ(RangeTableLookup(holder_, 0xFFFE), a);
  // 0x00FE - 0xFF00 wraps to 0x01FE, whose low byte is 254, a filled place; the lookup must still
  // give 0.
  EXPECT_EQ(RangeTableLookup(holder_, 0x00FE), 0u);
}

TEST_F(RangeTableLookupTest, TheSetsFirstBankWithAClipWins) {
  const uint32_t a = Clip(10), b = Clip(10);
  const uint32_t first = Bank(20, {0, a}), second = Bank(20, {b, b});
  // No single bank is set here, so the set is searched. Its first place is 0 and must be passed
  // over; both banks hold id 21, and the earlier one decides.
  Holder().bank_set = BankSet(0, {0, first, second});
  EXPECT_EQ(RangeTableLookup(holder_, 21), a);
  EXPECT_EQ(RangeTableLookup(holder_, 20), b) << "a zero clip does not stop the search";
  EXPECT_EQ(RangeTableLookup(holder_, 22), 0u);
  // Only the count changes; the banks stay in their places, so the 0 comes from the count alone.
  At<objects::AnimSet>(Holder().bank_set).sequence_count = 0;
  EXPECT_EQ(RangeTableLookup(holder_, 21), 0u) << "count 0";
  At<objects::AnimSet>(Holder().bank_set).sequence_count = 255;
  EXPECT_EQ(RangeTableLookup(holder_, 21), a) << "a count past the 16 slots reads the 16";
  Holder().bank_set = BankSet(0, {0, 0});
  EXPECT_EQ(RangeTableLookup(holder_, 21), 0u) << "only empty places";
  Holder().bank_set = 0;
  EXPECT_EQ(RangeTableLookup(holder_, 21), 0u) << "neither";
}

}  // namespace
}  // namespace tarn::natives
