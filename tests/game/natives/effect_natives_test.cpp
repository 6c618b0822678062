// The effect natives through the VM's native-call path: requests queued for the frame, cancelled by
// the release of their object and flushed into records in order; a spawn at once.
#include "game/natives/effect_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/objects/object_release.h"
#include "game/render/effects/effect_spawn.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectFlagBits;
using render::EffectRecordPool;

// Starts with an empty request queue and a new effect pool. Requests wait in the queue until a
// test flushes them, and the records then appear in the pool.
class EffectNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // The spawn code's constants are filled in by this initialiser, so it runs before a test
    // spawns. The queue count, the random cursor and the pool pointer are globals and are reset so
    // that no earlier test's requests remain.
    render::EffectTitleConstantsStaticInit();
    *render::kEffectSpawnQueueCount = 0;
    *render::kEffectRandomCursor = 0;
    *render::g_effect_pool = 0;
    // Creating the pool also sets the global pointer that Pool() reads.
    ASSERT_NE(render::EffectRecordPoolCreate(0), 0u);
    scale_ = NewVec({1.0f, 1.0f, 1.0f});
    params_ = NewVec({1.0f, 1.0f, 1.0f});
  }
  void TearDown() override {
    *render::g_effect_pool = 0;
    NativeTest::TearDown();
  }
  EffectRecordPool& Pool() { return At<EffectRecordPool>(*render::g_effect_pool); }
  // The value becomes the owner of the spawned records, which lets the tests tell afterwards which
  // request made which record.
  void Queue(uint32_t kind, uint32_t count, uint32_t value) {
    Call(TARN_GUEST_ADDRESS(NativeQueueEffectSpawn), {kind, count, value, scale_, params_});
  }
  uint32_t scale_ = 0, params_ = 0;
};

// The queue holds 128 requests, so the last two, 0x3080 and 0x3081, are dropped and the earlier
// ones stay in place. With a count of 1, a request makes one record, and record i belongs to
// request i.
TEST_F(EffectNativesTest, OneHundredThirtyRequestsSpawnTheFirst128InOrder) {
  for (uint32_t i = 0; i < 130; ++i) Queue(0, 1, 0x3000 + i);
  EXPECT_EQ(*render::kEffectSpawnQueueCount, 128u);
  const render::EffectSpawnRequest& first = render::kEffectSpawnQueue->requests[0];
  EXPECT_EQ(first.object, current_);
  EXPECT_EQ(first.value, 0x3000u);
  EXPECT_EQ(first.scale[1], 1.0f);
  render::EffectSpawnQueueFlush(0);
  EXPECT_EQ(*render::kEffectSpawnQueueCount, 0u);
  EXPECT_EQ(Pool().live_count, 128u);
  for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(Pool().owners[i], 0x3000u + i) << i;
}

TEST_F(EffectNativesTest, AFullQueueCountsItsDropsAndTheFlushStartsAgainAtEntryZero) {
  // The drop counter may be non-zero from an earlier test, so the check is on the difference: 129
  // requests lose one.
  const uint32_t before = render::EffectSpawnQueueDrops();
  for (uint32_t i = 0; i < 129; ++i) Queue(0, 1, 0x4000 + i);
  EXPECT_EQ(*render::kEffectSpawnQueueCount, 128u);
  // The last entry holds 0x407F, the 128th request, so the 129th did not overwrite it.
  EXPECT_EQ(render::kEffectSpawnQueue->requests[127].value, 0x4000u + 127);
  EXPECT_EQ(render::EffectSpawnQueueDrops(), before + 1);
  render::EffectSpawnQueueFlush(0);
  EXPECT_EQ(render::EffectSpawnQueueDrops(), 0u) << "the flush reports and forgets the frame's drops";
  Queue(0, 1, 0x5000);
  EXPECT_EQ(*render::kEffectSpawnQueueCount, 1u);
  EXPECT_EQ(render::kEffectSpawnQueue->requests[0].value, 0x5000u);
}

// The attachment is a setting that lasts until it is changed, and queueing copies it into the
// request. The second call must therefore leave the first request as it is.
TEST_F(EffectNativesTest, EachRequestKeepsTheAttachmentOfTheMomentItWasQueued) {
  // The second word packs two values: its high half, 1, is the attach mode and its low half, 5,
  // the axis code. The node 0x1203 is cut to 3.
  Call(TARN_GUEST_ADDRESS(NativeSetSpawnAttachment), {0x1203u, 0x00010005u});
  Queue(0, 1, 0);
  // An axis code of 0x102 shows that the full low half is kept and not just its low byte.
  Call(TARN_GUEST_ADDRESS(NativeSetSpawnAttachment), {7u, 0x00000102u});
  Queue(0, 1, 0);
  const render::EffectSpawnRequest& a = render::kEffectSpawnQueue->requests[0];
  const render::EffectSpawnRequest& b = render::kEffectSpawnQueue->requests[1];
  EXPECT_EQ(a.node, 3u) << "only the low byte of the node counts";
  EXPECT_EQ(a.attach_mode, 1u);
  EXPECT_EQ(uint16_t(a.axis_code), 5u);
  EXPECT_EQ(b.node, 7u);
  EXPECT_EQ(b.attach_mode, 0u);
  EXPECT_EQ(uint16_t(b.axis_code), 0x102u);
}

TEST_F(EffectNativesTest, ASpawnNowWithoutMatrixOrOfNoRecordsMakesNone) {
  const uint32_t matrix = NewZeroed(sizeof(math::Matrix44));
  struct Case {
    uint32_t count, matrix;
  };
  // One case has a matrix but a count of 0, the other a count of 3 but no matrix. Either lack is
  // enough to spawn nothing.
  for (const Case c : {Case{0u, matrix}, Case{3u, 0u}}) {
    Call(TARN_GUEST_ADDRESS(NativeSpawnEffectNow), {6u, c.count, 0x77u, c.matrix, scale_, params_});
    EXPECT_EQ(Pool().live_count, 0u) << c.count << " " << c.matrix;
  }
}

// Null scale and parameter pointers do not reject the request. It is queued with zeros in their
// place and still makes its record on the flush.
TEST_F(EffectNativesTest, ARequestWithoutVectorsQueuesZeros) {
  Call(TARN_GUEST_ADDRESS(NativeQueueEffectSpawn), {6u, 1u, 0u, 0u, 0u});
  ASSERT_EQ(*render::kEffectSpawnQueueCount, 1u);
  EXPECT_EQ(render::kEffectSpawnQueue->requests[0].scale[0], 0.0f);
  EXPECT_EQ(render::kEffectSpawnQueue->requests[0].params[2], 0.0f);
  render::EffectSpawnQueueFlush(0);
  EXPECT_EQ(Pool().live_count, 1u);
}

TEST_F(EffectNativesTest, AMarkedObjectQueuesNothing) {
  for (const uint8_t bit : {ObjectFlagBits::kMarked, ObjectFlagBits::kMarkedToo}) {
    // Assigns the whole flag byte, so the two bits are tested one at a time and each must be
    // enough.
    Object(current_).flags8 = bit;
    Queue(6, 1, 0);
    EXPECT_EQ(*render::kEffectSpawnQueueCount, 0u) << int(bit);
  }
}

TEST_F(EffectNativesTest, ARequestOfAnObjectReleasedInTheFrameSpawnsNothing) {
  const uint32_t other = NewObject(objects::ObjectTypeBits::kPlaced);
  // A count of 1 makes the release below the last one, so the object really goes.
  Object(other).count = 1;
  Queue(0, 1, 0x11);
  SetCurrent(other);
  Queue(0, 1, 0x22);
  Queue(0, 1, 0x23);
  // The fixture's own object becomes current again, which puts a request that must survive behind
  // the two that will be cancelled.
  SetCurrent(current_);
  Queue(0, 1, 0x33);
  objects::GameObjectRelease(other, 0);
  // Cancelling clears the entry's object and leaves the entry in the queue. The flush passes over
  // it, so owners 0x11 and 0x33 end up in records 0 and 1 without a gap.
  EXPECT_EQ(render::kEffectSpawnQueue->requests[1].object, 0u) << "cancelled before the object went";
  render::EffectSpawnQueueFlush(0);
  EXPECT_EQ(Pool().live_count, 2u);
  EXPECT_EQ(Pool().owners[0], 0x11u);
  EXPECT_EQ(Pool().owners[1], 0x33u);
}

// The cursor starts at 5 and not at 0, so both a draw and a reset by the empty flush would show.
TEST_F(EffectNativesTest, AFrameWithoutRequestsCallsNothing) {
  *render::kEffectRandomCursor = 5;
  render::EffectSpawnQueueFlush(0);
  EXPECT_EQ(*render::kEffectSpawnQueueCount, 0u);
  EXPECT_EQ(Pool().live_count, 0u);
  EXPECT_EQ(*render::kEffectRandomCursor, 5u);
}

TEST_F(EffectNativesTest, TwoRequestsOfOneKindDrawConsecutiveEntries) {
  Queue(6, 2, 0);
  Queue(6, 3, 0);
  render::EffectSpawnQueueFlush(0);
  // A record of this kind takes nine random entries, so 2 + 3 records move the cursor by 45. The
  // second request continues where the first stopped.
  EXPECT_EQ(*render::kEffectRandomCursor, 5u * 9);
}

TEST_F(EffectNativesTest, SpawnNowFillsThePoolAtOnce) {
  const uint32_t matrix = NewZeroed(sizeof(math::Matrix44));
  // Row 3 of the matrix is the translation, so a height of 4 must turn up in the y of the sphere
  // centre, here checked on the last of the three records.
  At<math::Matrix44>(matrix).m[3][1] = 4.0f;
  Call(TARN_GUEST_ADDRESS(NativeSpawnEffectNow), {6u, 3u, 0x77u, matrix, scale_, params_});
  EXPECT_EQ(Pool().live_count, 3u);
  EXPECT_EQ(Pool().owners[2], 0x77u);
  EXPECT_EQ(Pool().records[2].sphere_centre[1], 4.0f);
}

}  // namespace
}  // namespace tarn::natives
