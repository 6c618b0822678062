// The effect record pool's creation and reset, record allocation, and spawning by kind: the frame's
// count rules, the shared cursor, the default record and the kinds' fields.
#include "game/render/effects/effect_spawn.h"

#include <bit>
#include <cmath>

#include "tests/support/effect_pool_filler.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// Exercises the effect record pool on a test heap: creating it, taking records from it and
// spawning kinds whose random draws come from one table through one shared cursor. The first
// fixture clears the global pool pointer and the cursor, fills the table with known fractions and
// builds a matrix, so an expected field can be worked out by hand. Tests change title constants by
// guest address, spawn, then read the records, mask, live count and cursor back. The second
// fixture runs the collector over a full pool and checks which owner slots it follows.
constexpr uint32_t kNone = 0xFFFFFFFF;

class EffectSpawnTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    EffectTitleConstantsStaticInit();
    // Entry i holds (i + 1) / 2048, exact in a float, so a draw's value follows from the cursor:
    // entry 0x7FD is 2046/2048.
    for (uint32_t i = 0; i < core::kRandomFloatCount; ++i) core::g_random_float_table->entries[i] = float(i + 1) / 2048.0f;
    *kEffectRandomCursor = 0;
    *g_effect_pool = 0;
    // The pointer has to be 0 at this point, since creation returns an existing pool instead of
    // making one.
    ASSERT_NE(EffectRecordPoolCreate(0), 0u);
    pool_ = *g_effect_pool;
    matrix_ = core::NewLockedZeroed(sizeof(math::Matrix44));
    math::Matrix44& m = At<math::Matrix44>(matrix_);
    // An identity rotation with translation (10, 20, 30): directions pass through unchanged, while
    // positions show the offset.
    for (int r = 0; r < 3; ++r) m.m[r][r] = 1.0f;
    m.m[3][0] = 10.0f;
    m.m[3][1] = 20.0f;
    m.m[3][2] = 30.0f;
    m.m[3][3] = 1.0f;
  }
  EffectRecordPool& Pool() { return At<EffectRecordPool>(pool_); }
  void SetK(uint32_t address, float v) { At<orvix::be<float>>(address) = v; }
  // A scale or params of 0 means no vector, which leaves the defaults in force. The value ends up
  // in the record's owners entry.
  void Spawn(uint32_t kind, uint32_t count, uint32_t value = 0, uint32_t scale = 0, uint32_t params = 0) {
    EffectSpawnByKind(pool_, kind, count, value, matrix_, scale, params);
  }
  uint32_t Vec(float x, float y, float z) {
    const uint32_t v = core::NewLockedZeroed(sizeof(math::Vec3));
    At<math::Vec3>(v) = math::Vec3{x, y, z};
    return v;
  }
  // Mask and count are set together because allocation decides "full" by the count and finds holes
  // by the mask. The records keep their old contents, so a test that depends on age sets
  // animation_start itself.
  void FillPool() {
    for (uint32_t w = 0; w < kEffectScannedMaskWords; ++w) Pool().live_mask[w] = ~0u;
    Pool().live_count = kEffectRecordCount;
  }
  uint32_t pool_ = 0, matrix_ = 0;
};

TEST_F(EffectSpawnTest, CreationIsOnceAndAFreshPoolIsEmptyWithItsClockAtTheTitlesZero) {
  // A value other than 0 tells a clock copied from the constant from one that was merely zeroed.
  SetK(0x8209A474, 0.75f);
  EXPECT_EQ(EffectRecordPoolCreate(0), pool_) << "the second call allocates nothing";
  *g_effect_pool = 0;
  // With the pointer cleared this builds a second pool, which picks up the 0.75 set after SetUp
  // made the first.
  const uint32_t fresh = EffectRecordPoolCreate(0);
  ASSERT_NE(fresh, 0u);
  const EffectRecordPool& p = At<EffectRecordPool>(fresh);
  EXPECT_EQ(p.live_count, 0u);
  EXPECT_EQ(p.frame_counter, 0u);
  EXPECT_EQ(p.last_time, 0.75f);
  EXPECT_EQ(p.step, 0.75f);
  for (uint32_t w = 0; w < kEffectMaskWords; ++w) EXPECT_EQ(p.live_mask[w], 0u) << w;
}

TEST_F(EffectSpawnTest, WithoutAPoolNothingIsSpawnedOrFlushed) {
  *kEffectSpawnQueueCount = 3;
  *g_effect_pool = 0;
  // The three queued requests are dropped, not kept for a later pool.
  EffectSpawnQueueFlush(0);
  EXPECT_EQ(*kEffectSpawnQueueCount, 0u);
  EffectSpawnByKind(0, 6, 4, 0, matrix_, 0, 0);
  EXPECT_EQ(*kEffectRandomCursor, 0u);
}

TEST_F(EffectSpawnTest, AllocationTakesTheLowestFreeRecordAndAFullPoolItsOldest) {
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(EffectRecordAlloc(pool_), k);
  // Record k is bit k % 32 of word k / 32, counted from the lowest bit, so this frees record 5.
  // The count goes down with it to stay in step.
  Pool().live_mask[0] = uint32_t(Pool().live_mask[0]) & ~(1u << 5);
  Pool().live_count = 7;
  EXPECT_EQ(EffectRecordAlloc(pool_), 5u) << "a hole comes before the higher free records";
  // Only the top bit of word 3 is free and the words below are full, so the scan has to reach bit
  // 31: 3 * 32 + 31 = 127.
  Pool().live_mask[3] = 0x7FFFFFFF;
  for (uint32_t w = 0; w < 3; ++w) Pool().live_mask[w] = ~0u;
  EXPECT_EQ(EffectRecordAlloc(pool_), 3 * 32 + 31u);

  FillPool();
  for (uint32_t k = 0; k < kEffectRecordCount; ++k) Pool().records[k].animation_start = 4.0f;
  Pool().records[9].flags = 0x1234;
  EXPECT_EQ(EffectRecordAlloc(pool_), 0u) << "equal keys: the lowest index";
  // Two records tie for the smallest start time, 1.0 against 4.0 elsewhere; the lower index, 90,
  // is reused.
  Pool().records[700].animation_start = 1.0f;
  Pool().records[90].animation_start = 1.0f;
  EXPECT_EQ(EffectRecordAlloc(pool_), 90u);
  EXPECT_EQ(Pool().live_count, kEffectRecordCount);
  EXPECT_EQ(Pool().live_mask[2], ~0u) << "a reused record stays live";

  // An inconsistent pool: the count says not full, the mask says full.
  Pool().live_count = 12;
  EXPECT_EQ(EffectRecordAlloc(pool_), kNone);
  EXPECT_EQ(Pool().live_count, 12u);
}

TEST_F(EffectSpawnTest, SpawningIntoAFullPoolReplacesTheOldestInAgeOrder) {
  FillPool();
  // Start times repeat every 50 records, so 0, 50, 100 and 150 share the oldest one. Each reused
  // record takes last_time, 500, and becomes the youngest, so three spawns move on through 0, 50
  // and 100 and leave 150 alone.
  for (uint32_t k = 0; k < kEffectRecordCount; ++k) Pool().records[k].animation_start = 100.0f + float(k % 50);
  Pool().last_time = 500.0f;
  Spawn(0, 3);
  EXPECT_EQ(Pool().records[0].animation_start, 500.0f);
  EXPECT_EQ(Pool().records[50].animation_start, 500.0f);
  EXPECT_EQ(Pool().records[100].animation_start, 500.0f);
  EXPECT_EQ(Pool().records[150].animation_start, 100.0f);
}

TEST_F(EffectSpawnTest, AnyOtherKindSpawnsTheTenTickRecordWithTheCommonFieldsAndNoDraw) {
  // Values unlike the usual 1 show which fields copy this constant: the lifetime and position[3]
  // both come out as 1.5.
  SetK(0x8209A484, 1.5f);
  SetK(0x82043FAC, 0.25f);
  Pool().last_time = 3.0f;
  Pool().frame_counter = 17;
  // Two records for each of three kinds give the six live records checked at the end.
  for (const uint32_t kind : {0u, 48u, 0xFFFFFFFFu}) {
    *kEffectRandomCursor = 40;
    Spawn(kind, 2, 0x5000);
    EXPECT_EQ(*kEffectRandomCursor, 40u) << kind;
  }
  const EffectRecord& r = Pool().records[0];
  EXPECT_EQ(r.flags, EffectFlagBits::kFrameLifetime);
  EXPECT_EQ(r.frame_lifetime, 10u);
  EXPECT_EQ(r.lifetime, 1.5f);
  EXPECT_EQ(r.animation_start, 3.0f);
  EXPECT_EQ(r.birth_frame, 17u);
  EXPECT_EQ(r.size[0], 0.25f);
  EXPECT_EQ(r.position[0], 10.0f);
  EXPECT_EQ(r.position[3], 1.5f);
  EXPECT_EQ(r.sphere_centre[2], 30.0f);
  EXPECT_EQ(r.sphere_radius, 0.0f) << "the direction length of kinds other than 2 and 3 is the title's zero";
  EXPECT_EQ(r.frame_count, 1);
  EXPECT_EQ(Pool().owners[0], 0x5000u);
  EXPECT_EQ(Pool().live_count, 6u);
}

TEST_F(EffectSpawnTest, NoMatrixOrNoCountSpawnsNothingAndLeavesTheCursor) {
  *kEffectRandomCursor = 7;
  // The matrix address is 0 here and the count is 0 in the next call; either alone must stop the
  // spawn before the first draw.
  EffectSpawnByKind(pool_, 6, 5, 0, 0, 0, 0);
  Spawn(6, 0);
  EXPECT_EQ(*kEffectRandomCursor, 7u);
  EXPECT_EQ(Pool().live_count, 0u);
}

TEST_F(EffectSpawnTest, EachKindAdvancesTheCursorByItsDraws) {
  struct Case {
    uint32_t kind, draws;
  };
  const Case cases[] = {{2, 7}, {4, 10}, {5, 9}, {6, 9}, {7, 9}, {8, 9}, {9, 9}};
  for (const Case& c : cases) {
    // The cursor is a free-running 32-bit number that is not cut to the table size. Kind 2 makes
    // 21 draws for three records: 0x7FE becomes 0x813, and 0xFFFFFFFF wraps to 20.
    for (const uint32_t start : {0u, 0x7FEu, 0xFFFFFFFFu}) {
      *kEffectRandomCursor = start;
      Spawn(c.kind, 3);
      EXPECT_EQ(*kEffectRandomCursor, start + 3 * c.draws) << "kind " << c.kind << " from " << start;
    }
  }
  At<math::Matrix44>(matrix_).m[1][1] = 100.0f;  // room for three laid records
  SetK(0x8209B4E4, 1.0f);
  SetK(0x8209B54C, 0.03f);
  *kEffectRandomCursor = 0xFFFFFFFF;
  // Kinds 3 and 1 work out their own number of records, so a count of 0 still spawns: 3 records of
  // 6 draws here, 90 of 5 below.
  Spawn(3, 0);
  EXPECT_EQ(*kEffectRandomCursor, 0xFFFFFFFFu + 3 * 6);
  *kEffectRandomCursor = 0x7FF;
  Spawn(1, 0);
  EXPECT_EQ(*kEffectRandomCursor, 0x7FFu + 90 * 5);
}

TEST_F(EffectSpawnTest, AKindsDrawsWrapAtTheTableEndAndTheNextCallGoesOn) {
  *kEffectRandomCursor = 0x7FD;
  SetK(0x8209B484, 1.0f);
  SetK(0x8209A484, 1.0f);
  Spawn(6, 1);
  // life = K_8209B484 × (SZ × (one + R0)); R0 is entry 0x7FD.
  EXPECT_EQ(float(Pool().records[0].lifetime), 1.0f + float(0x7FE) / 2048.0f);
  // The first call's nine draws took entries 0x7FD to 0x7FF and then 0 to 5, so this one starts at
  // entry 6, which holds 7/2048.
  Spawn(6, 1);
  EXPECT_EQ(float(Pool().records[1].lifetime), 1.0f + float(0x7FD + 9 - 0x800 + 1) / 2048.0f);
}

TEST_F(EffectSpawnTest, KindOneMakesNinetyOrThirtyAndItsArmsLeaveAlongFourDiagonals) {
  Spawn(1, 5);
  EXPECT_EQ(Pool().live_count, 90u);
  // A params vector whose y is 0 brings the number down from 90 to 30; the count of 5 is ignored
  // both times.
  const uint32_t zero_y = Vec(2.0f, 0.0f, 2.0f);
  Spawn(1, 5, 0, 0, zero_y);
  EXPECT_EQ(Pool().live_count, 120u);
  for (uint32_t k = 0; k < 90; ++k) {
    const EffectRecord& r = Pool().records[k];
    EXPECT_EQ(r.flags, 0x50000000u | EffectFlagBits::kFrameLifetime) << k;
    EXPECT_EQ(r.frame_lifetime, 1u);
    EXPECT_EQ(r.velocity[0], 0.0f);
    EXPECT_EQ(r.velocity[1], 0.0f);
  }
}

TEST_F(EffectSpawnTest, KindThreeEndsTheCallWhenItsLengthIsUsedUp) {
  SetK(0x8209B4E4, 2.0f);
  SetK(0x8209B54C, 10.0f);  // the count allows 500
  struct Case {
    float length;
    uint32_t records;
  };
  // d starts at 0 and grows by 2 per record; the call ends once d + 2 exceeds the length.
  const Case cases[] = {{0.0f, 1}, {3.0f, 1}, {4.0f, 2}, {9.0f, 4}, {1000.0f, 500}};
  uint32_t total = 0;
  // With length 9, d is 2, 4, 6 and 8 after each record, and 8 + 2 > 9 ends the call at four. The
  // check follows the record, so length 0 still makes one.
  for (const Case& c : cases) {
    At<math::Matrix44>(matrix_).m[1][0] = 0.0f;
    At<math::Matrix44>(matrix_).m[1][1] = c.length;
    At<math::Matrix44>(matrix_).m[1][2] = 0.0f;
    Spawn(3, 1);
    total += c.records;
    EXPECT_EQ(Pool().live_count, total) << c.length;
  }
}

TEST_F(EffectSpawnTest, ACountPastThePoolIsCutToOnePoolOfRecords) {
  *kEffectRandomCursor = 0;
  // The cursor check matters as much as the live count: a full pool reuses records, so only the
  // draws show that the loop itself was cut short.
  Spawn(6, 0x80000000u);
  EXPECT_EQ(Pool().live_count, kEffectRecordCount);
  EXPECT_EQ(*kEffectRandomCursor, kEffectRecordCount * 9);
}

TEST_F(EffectSpawnTest, VectorComponentsAtTheThresholdKeepTheDefault) {
  SetK(0x82044CC0, 0.5f);
  SetK(0x8209A484, 1.0f);
  SetK(0x8209B484, 1.0f);
  *kEffectRandomCursor = 0;
  // x equals the threshold and z is NaN, for which a comparison is false. The lifetime uses the
  // third component alone, so a NaN let through would show there.
  const uint32_t scale = Vec(0.5f, 2.0f, NAN);
  Spawn(6, 1, 0, scale);
  const float r0 = 1.0f / 2048.0f;
  EXPECT_EQ(float(Pool().records[0].lifetime), 1.0f + r0) << "SZ: NaN keeps the default";
}

// Kind 6's fields against the formulas, with constants where a fused step and a rounded one differ.
TEST_F(EffectSpawnTest, KindSixFieldsBitForBit) {
  const float third = 1.0f / 3.0f;
  // Nine neighbouring constants get a third plus their byte offset, so each differs and none is
  // exact in binary: 0x8209B468 holds about 4.333.
  for (uint32_t a = 0x8209B464; a <= 0x8209B484; a += 4) SetK(a, third + float(a - 0x8209B464));
  SetK(0x8209A474, 0.0f);
  SetK(0x8209A484, 1.0f);
  SetK(0x82043FAC, 0.1f);
  SetK(0x8209AE90, 0.7f);
  SetK(0x8209B180, 1.3f);
  SetK(0x8209B548, 0.9f);
  SetK(0x820427A4, 0.6f);
  SetK(0x8209B128, 1.0f);
  // Replaces the fixture's exact fractions with multiples of 1/21, which make the products round.
  for (uint32_t i = 0; i < 9; ++i) core::g_random_float_table->entries[i] = third * float(i + 1) / 7.0f;
  *kEffectRandomCursor = 0;
  Spawn(6, 1);
  const auto K = [this](uint32_t a) { return float(At<orvix::be<float>>(a)); };
  const auto R = [](int k) { return float(core::g_random_float_table->entries[k]); };
  const EffectRecord& r = Pool().records[0];
  const float life = K(0x8209B484) * (1.0f * (1.0f + R(0)));
  const float inv = 1.0f / life;
  EXPECT_EQ(float(r.lifetime), life);
  EXPECT_EQ(float(r.size[0]), 1.0f * (0.7f + 0.0f * R(1)));
  // Growth is the end size less the start size, divided by the life, so the record reaches its end
  // size as it expires.
  EXPECT_EQ(float(r.growth[0]), inv * (1.0f * (1.3f + R(1)) - float(r.size[0])));
  EXPECT_EQ(float(r.colour[1]), std::fma(R(2), K(0x8209B478), K(0x8209B474)) * std::fma(R(3), 0.0f, 0.1f));
  const float vy = std::fma(-R(5), K(0x8209B468), K(0x8209B464));
  EXPECT_EQ(float(r.velocity[1]), vy) << "the identity matrix leaves the velocity";
  EXPECT_NE(vy, K(0x8209B464) - R(5) * K(0x8209B468)) << "the constants must tell fused from rounded";
  EXPECT_EQ(r.damping, 0.7f);
  EXPECT_EQ(r.flags, 0x00010211u);
  EXPECT_EQ(r.angle_cosine, 1.0f);
}

}  // namespace
}  // namespace tarn::render

namespace tarn::render {
namespace {

class EffectPoolMarkTest : public test::CollectorTest {};

TEST_F(EffectPoolMarkTest, AFullPoolKeepsItsSlotObjectsMarkedAndRelocated) {
  *g_effect_pool = 0;
  // Allocated before the object, so that freeing it leaves room at a lower address for the
  // collector to move the object into.
  const uint32_t hole = core::NewLocked(0x1000);
  const uint32_t object = core::NewLockedZeroed(16);
  At<orvix::be<uint32_t>>(object) = 0xCAFE;
  ASSERT_NE(EffectRecordPoolCreate(0), 0u);
  EffectRecordPool& pool = At<EffectRecordPool>(*g_effect_pool);
  for (uint32_t w = 0; w < kEffectScannedMaskWords; ++w) pool.live_mask[w] = ~0u;
  pool.live_count = kEffectRecordCount;
  pool.owners[4991] = object;
  pool.owners[10] = 8191;  // a number, never a pointer
  pool.owners[11] = 0;
  // The count still says full while this word has one live bit. Record 37 is 32 + 5, and its
  // neighbour 38 must be passed over by its bit.
  pool.live_mask[1] = 1u << 5;  // only record 37 of this word is live
  pool.owners[37] = object;
  pool.owners[38] = object;  // free: not visited
  core::HeapFreeLocked(hole);
  // The object is reached only through the pool's owner slots, so its survival and the updated
  // addresses are the marking function's work.
  SetRoots([] { GcMarkEffectRecordPool(*g_effect_pool); });
  core::GcCollect();
  const uint32_t moved = pool.owners[4991];
  EXPECT_LT(moved, object) << "the object of a full pool's record moved into the hole";
  EXPECT_EQ(At<orvix::be<uint32_t>>(moved), 0xCAFEu);
  EXPECT_EQ(pool.owners[37], moved);
  EXPECT_EQ(pool.owners[38], object);
  EXPECT_EQ(pool.owners[10], 8191u);
  *g_effect_pool = 0;
}

}  // namespace
}  // namespace tarn::render
