// The scene query natives over a small Bullet scene, called as the VM calls them: rays that hit,
// miss or meet a shape without a game record, scans with ignore lists by address and by script
// array, hits and entries read back from the value stack (past the count: a zero record), a dead
// handle, and a stack without room for a record.
#include "game/natives/scene_query_natives.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/static_globals.h"
#include "game/physics/overlap_collector.h"
#include "game/physics/physics_reports.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "game/physics/scene_raycasts.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "game/script/script_vm.h"
#include "orvix/physics/kit.h"
#include "tests/support/kit_scene.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;
using physics::RaycastResult;

// The stack holds 512 bytes. Nothing pops between checks, so a test's pushes add up: the longest
// run here is six hit records, 6 * 68 = 408 bytes.
constexpr uint32_t kStackWords = 128;

class SceneQueryNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // A fatal failure in the base `SetUp` returns from that function alone, so it has to be
    // checked here before its state is used.
    if (HasFatalFailure()) return;
    app::PhysicsLockTableStaticInit();
    kit::KitReset();
    scene_ = test::NewKitScene();
    // Together with the filter bool, these operators let query words of 0xFF meet the shapes made
    // by `AddBox`, while words of 0 meet none, which the sphere test relies on.
    kit::KitSceneSetFilterOps(scene_, kit::KitFilterOp::kOr, kit::KitFilterOp::kOr, kit::KitFilterOp::kSwapAnd);
    kit::KitSceneSetFilterBool(scene_, true);
    system_ = NewZeroed(sizeof(physics::PhysicsSystem));
    At<physics::PhysicsSystem>(system_).scene = scene_;
    *physics::g_physics_system = system_;
    *physics::g_ray_report = physics::RayReportRecord{};
    *physics::g_sphere_report = physics::SphereReportRecord{};
    *physics::g_first_ray_result = RaycastResult{};
    *physics::g_last_ray_hit = kit::KitRaycastHitRecord{};
    physics::OverlapCollectorInstall();
    *script::g_handle_index_table = script::HandleIndexTableCreate();
    // The stack grows upward: the top starts at the base, and a push must end at or before
    // `stack_end`.
    stack_ = NewZeroed(4 * kStackWords);
    script::ScriptVm& v = At<script::ScriptVm>(vm_);
    v.stack_base = stack_;
    v.stack_end = stack_ + 4 * kStackWords;
    v.stack_top = stack_;
  }
  void TearDown() override {
    *physics::g_physics_system = 0;
    *script::g_handle_index_table = 0;
    // The reset in `SetUp` and this one bracket the test, so its scene and shapes do not reach the
    // next.
    kit::KitReset();
    NativeTest::TearDown();
  }

  // A static box whose kit shape passes every filter word; with a record of owner and tag unless
  // owner is 0.
  uint32_t AddBox(kit::KitVec3 min, kit::KitVec3 max, uint32_t owner, uint8_t tag = 0xFF) {
    const uint32_t shape = test::AddKitStaticBox(scene_, min, max, 0);
    EXPECT_NE(shape, 0u);
    kit::KitShapeSetGroupsMask(shape, {0xFF, 0xFF, 0xFF, 0xFF});
    // Returning here leaves the kit shape without user data. Queries can still hit it, but there
    // is no record to read an owner or a tag from.
    if (owner == 0) return shape;
    const uint32_t record = NewZeroed(sizeof(physics::PhysicsShapeRecord));
    physics::PhysicsShapeRecord& r = At<physics::PhysicsShapeRecord>(record);
    r.kit_shape = shape;
    r.object = owner;
    // The record has filter masks of its own, apart from the kit shape's groups mask; both are
    // opened fully so that the query's words decide.
    for (auto& m : r.masks) m = 0xFF;
    r.list_entry = tag;
    r.mesh_index = 0xFF;
    // Links the kit shape to its record, the direction a hit is resolved in; `kit_shape` in the
    // record is the way back.
    kit::KitShapeSetUserData(shape, record);
    return shape;
  }

  uint32_t Top() { return At<script::ScriptVm>(vm_).stack_top; }
  // Moves the top so that this many words remain below the end; `SetTop(2)` leaves 8 bytes.
  void SetTop(uint32_t words_free) { At<script::ScriptVm>(vm_).stack_top = stack_ + 4 * (kStackWords - words_free); }
  // The record the last push left at the top: bytes before the stack top.
  const RaycastResult& PushedHit() { return At<RaycastResult>(Top() - 68); }
  // Like `PushedHit`, this looks back from the present top, so it must be read before anything
  // else is pushed.
  const physics::OverlapItem& PushedEntry() { return At<physics::OverlapItem>(Top() - 8); }
  // Walks in 32-bit words, so the byte count must be a multiple of 4: 68 bytes are 17 words.
  bool AllZero(uint32_t address, uint32_t bytes) {
    for (uint32_t k = 0; k < bytes; k += 4) {
      if (At<orvix::be<uint32_t>>(address + k) != 0) return false;
    }
    return true;
  }

  // Returns just the number of hits. The hits themselves stay in the shared ray report until the
  // next scan, and `ScanHit` pushes them from there.
  uint32_t RayScan(math::Vec3f a, math::Vec3f b, uint32_t list = 0, uint32_t count = 0) {
    return Call(TARN_GUEST_ADDRESS(NativeRayScan), {NewVec(a), NewVec(b), 0xFFu, 0xFFu, list, count});
  }
  uint32_t ScanHit(uint32_t i) { return Call(TARN_GUEST_ADDRESS(NativeRayScanHit), {i}); }

  // A script array of words holding these objects.
  uint32_t NewObjectArray(const std::vector<uint32_t>& objects) {
    // The capacity is one more than the number of objects, so an empty list still asks for a
    // non-zero capacity.
    const uint32_t handle = script::ScriptArrayCreate(4, uint32_t(objects.size()) + 1, 0, 0);
    script::ScriptArray& a = script::ArrayRecord(script::HandleToEntry(handle));
    for (size_t k = 0; k < objects.size(); ++k) At<orvix::be<uint32_t>>(a.data + uint32_t(4 * k)) = objects[k];
    // The words are written straight into the array's data, so the count has to be set by hand;
    // without it the array would still count as empty.
    a.count = int32_t(objects.size());
    return handle;
  }

  uint32_t scene_ = 0, system_ = 0, stack_ = 0;
};

TEST_F(SceneQueryNativesTest, RaysAnswerHitMissAndAShapeWithoutARecord) {
  const uint32_t owner = NewObject(objects::ObjectTypeBits::kPlaced);
  AddBox({4, -1, -1}, {5, 1, 1}, owner, 7);
  AddBox({-1, 4, -1}, {1, 5, 1}, 0);  // on the y axis: a kit shape without user data
  // Starts at a point no ray here reaches, so both a written hit point and a zeroed one can be
  // told from an untouched one.
  const uint32_t hit = NewVec({9, 9, 9});
  const struct {
    const char* name;
    math::Vec3f to;
    uint32_t any, owner, tag;
  } cases[] = {
      {"hits the box on x", {10, 0, 0}, 1, owner, 7},
      {"misses along z", {0, 0, 10}, 0, 0, 0},
      {"meets only the shape without a record", {0, 10, 0}, 1, 0, 0},
      {"a zero direction", {0, 0, 0}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t from = NewVec({0, 0, 0}), to = NewVec(c.to);
    // Reduced to a yes or no on both sides, because only zero or non-zero matters in this answer.
    // The shape without a record counts as a hit here, though the owner and tag checks below
    // expect 0 for it.
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRayHitAny), {from, to}) != 0, c.any != 0);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRayClosestOwner), {from, to, 0u, hit}), c.owner);
    if (c.owner != 0) {
      // The ray runs along +X from the origin and meets the box at its near face, x = 4.
      EXPECT_NEAR(Vec(hit).x, 4.0f, 1e-3f);
    } else {
      EXPECT_EQ(Vec(hit), (math::Vec3f{0, 0, 0})) << "the hit point is zeroed first";
    }
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRayClosestTag), {from, to, 0u, 0u}), c.tag);
  }
  // An unreadable point or hit pointer casts nothing, or writes nothing.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRayHitAny), {0u, NewVec({10, 0, 0})}), 0u);
  // Address 8 stands for a hit pointer that cannot be used: the owner is still answered, just
  // without a point.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRayClosestOwner), {NewVec({0, 0, 0}), NewVec({10, 0, 0}), 0u, 8u}), owner);
}

TEST_F(SceneQueryNativesTest, TheLastHitsTagNeedsAShapeAndItsRecord) {
  const uint32_t tagged = AddBox({4, -1, -1}, {5, 1, 1}, NewObject(objects::ObjectTypeBits::kPlaced), 3);
  const uint32_t bare = AddBox({-1, 4, -1}, {1, 5, 1}, 0);
  // This cast fills the shared last hit that `NativeLastRayHitTag` reads, so it has to come first.
  ASSERT_NE(Call(TARN_GUEST_ADDRESS(NativeRayClosestTag), {NewVec({0, 0, 0}), NewVec({10, 0, 0}), 0u, 0u}), 0u);
  EXPECT_EQ(uint32_t(physics::g_last_ray_hit->shape), tagged);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeLastRayHitTag), {}), 3u);
  // The shape is replaced in the shared record without a new cast, which isolates the lookup: a
  // shape with no user data answers 0, and so does no shape at all.
  physics::g_last_ray_hit->shape = bare;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeLastRayHitTag), {}), 0u);
  physics::g_last_ray_hit->shape = 0;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeLastRayHitTag), {}), 0u);
}

TEST_F(SceneQueryNativesTest, ScansIgnoreTheListsObjectsAndPushHitsByIndex) {
  const uint32_t near = NewObject(objects::ObjectTypeBits::kPlaced), far = NewObject(objects::ObjectTypeBits::kPlaced);
  AddBox({2, -1, -1}, {3, 1, 1}, near, 1);
  AddBox({6, -1, -1}, {7, 1, 1}, far, 2);
  // Two words, with the near object in the first and 0 in the second, so a count of 1 covers the
  // near object alone.
  const uint32_t list = NewZeroed(8);
  At<orvix::be<uint32_t>>(list) = near;
  const struct {
    const char* name;
    uint32_t list, count;
    uint32_t hits;
  } cases[] = {
      {"no list", 0, 0, 2},
      {"the near object ignored", list, 1, 1},
      {"a list of none", list, 0, 2},
      {"without a list the byte counts nothing", 0, 5, 2},
      {"a list that cannot be read is none", 0x10, 1, 2},
      {"only the low byte counts", list, 0x101, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RayScan({0, 0, 0}, {10, 0, 0}, c.list, c.count), c.hits);
  }
  // Scans again because the last case of the loop ignored the near object and left a single hit in
  // the report.
  ASSERT_EQ(RayScan({0, 0, 0}, {10, 0, 0}), 2u);
  const uint32_t base = Top();
  EXPECT_EQ(ScanHit(0), 68u);
  EXPECT_EQ(Top(), base + 68);
  EXPECT_EQ(uint32_t(PushedHit().object), near);
  // The near box's face is at x = 2 and the ray starts at the origin, so index 0 has distance 2.
  EXPECT_NEAR(float(PushedHit().distance), 2.0f, 1e-3f);
  EXPECT_EQ(ScanHit(1), 68u);
  EXPECT_EQ(uint32_t(PushedHit().object), far);
  // 2 is the first index past the two hits; the large values check that neither a narrowed nor a
  // signed reading of the index, where 0xFFFFFFFF is -1, gets past the bound.
  for (uint32_t past : {2u, 0xFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(past);
    EXPECT_EQ(ScanHit(past), 68u);
    EXPECT_TRUE(AllZero(Top() - 68, 68)) << "past the hits a zero record";
  }
  // Two hits and three zero records: an index past the end still pushes a full record, so the
  // stack moves by the same 68 bytes either way.
  EXPECT_EQ(Top(), base + 5 * 68);
  EXPECT_EQ(At<script::ScriptVm>(vm_).stop_flag, 0);
  // A miss empties the report; its old hits are not read back.
  EXPECT_EQ(RayScan({0, 0, 0}, {0, 0, 10}), 0u);
  EXPECT_EQ(ScanHit(0), 68u);
  EXPECT_TRUE(AllZero(Top() - 68, 68));
}

TEST_F(SceneQueryNativesTest, ForScansTakeTheirListFromAScriptArrayAndADeadHandleFiltersNothing) {
  const uint32_t near = NewObject(objects::ObjectTypeBits::kPlaced), far = NewObject(objects::ObjectTypeBits::kPlaced);
  AddBox({2, -1, -1}, {3, 1, 1}, near);
  AddBox({6, -1, -1}, {7, 1, 1}, far);
  const uint32_t from = NewVec({0, 0, 0}), to = NewVec({10, 0, 0});
  const uint32_t ignore_near = NewObjectArray({near});
  // The array to be destroyed lists the near object too. Were it still read after its destruction,
  // the scan below would answer 1 instead of 2.
  const uint32_t dead = NewObjectArray({near});
  ASSERT_EQ(script::ScriptArrayDestroy(*script::g_handle_index_table, dead), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRayScanFor), {from, to, 0xFFu, 0xFFu, ignore_near}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRayScanFor), {from, to, 0xFFu, 0xFFu, NewObjectArray({})}), 2u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRayScanFor), {from, to, 0xFFu, 0xFFu, dead}), 2u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRayScanFor), {from, to, 0xFFu, 0xFFu, 0u}), 2u);

  const uint32_t base = Top();
  // The answer is the number of bytes pushed, not a hit count. With the near object ignored, the
  // far one becomes the nearest.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRayScanNearestFor), {from, to, 0xFFu, 0xFFu, ignore_near}), 68u);
  EXPECT_EQ(Top(), base + 68);
  EXPECT_EQ(uint32_t(PushedHit().object), far);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRayScanNearestFor), {from, to, 0xFFu, 0xFFu, dead}), 68u);
  EXPECT_EQ(uint32_t(PushedHit().object), near);
  // A count of 1 without a list must leave the near object in, as it does in the plain scan.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRayScanNearest), {from, to, 0xFFu, 0xFFu, 0u, 1u}), 68u);
  EXPECT_EQ(uint32_t(PushedHit().object), near) << "without a list the filter byte is 0";
  // A scan that keeps nothing pushes the nearest record with its object and flags cleared.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRayScanNearest), {from, NewVec({0, 0, 10}), 0xFFu, 0xFFu, 0u, 0u}), 68u);
  EXPECT_EQ(uint32_t(PushedHit().object), 0u);
  EXPECT_EQ(PushedHit().flags, 0);
  // The value 2 comes from the scan before, which kept the near box at x = 2, so a caller has to
  // test the object before using the other fields.
  EXPECT_NEAR(float(PushedHit().distance), 2.0f, 1e-3f) << "the rest as the last kept hit left it";
  EXPECT_EQ(Top(), base + 4 * 68);
}

TEST_F(SceneQueryNativesTest, SphereScansCountTheirObjectsAndPushEntries) {
  const uint32_t inside = NewObject(objects::ObjectTypeBits::kPlaced);
  AddBox({-1, -1, -1}, {1, 1, 1}, inside, 4);
  AddBox({20, -1, -1}, {21, 1, 1}, NewObject(objects::ObjectTypeBits::kPlaced));
  const uint32_t centre = NewVec({0, 0, 0});
  // A radius of 2 around the origin overlaps the first box, while the second begins at x = 20 and
  // stays out of the count.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSphereScan), {centre, 2.0f, 0xFFu, 0xFFu, 0u}), 1u);
  const uint32_t base = Top();
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSphereScanEntry), {0u}), 8u);
  EXPECT_EQ(Top(), base + 8);
  EXPECT_EQ(uint32_t(PushedEntry().object), inside);
  EXPECT_EQ(PushedEntry().tag, 4);
  // One past the single entry, and the largest index; both push a zero entry of the full 8 bytes.
  for (uint32_t past : {1u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSphereScanEntry), {past}), 8u);
    EXPECT_TRUE(AllZero(Top() - 8, 8));
  }
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSphereScan), {centre, 2.0f, 0u, 0u, 0u}), 0u) << "no filter word passes";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSphereScan), {0u, 2.0f, 0xFFu, 0xFFu, 0u}), 0u) << "no centre";
}

TEST_F(SceneQueryNativesTest, ARecordThatDoesNotFitIsRefusedWholeAndStopsTheRun) {
  AddBox({2, -1, -1}, {3, 1, 1}, NewObject(objects::ObjectTypeBits::kPlaced));
  ASSERT_EQ(RayScan({0, 0, 0}, {10, 0, 0}), 1u);
  // Leaves 8 bytes, too few for a 68-byte hit but exactly enough for an 8-byte entry, so both
  // outcomes are tested from one stack position.
  SetTop(2);
  const uint32_t top = Top();
  // Marks the last word of the stack. Together with the zero word at the top, it shows that a
  // refused push did not fill even the part that would have fitted.
  At<orvix::be<uint32_t>>(stack_ + 4 * kStackWords - 4) = 0xA5A5A5A5;
  EXPECT_EQ(ScanHit(0), 0u);
  EXPECT_EQ(Top(), top);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(top)), 0u) << "nothing written";
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(stack_ + 4 * kStackWords - 4)), 0xA5A5A5A5u);
  // The refusal is also signalled through the VM's stop flag, which the test of pushes that fit
  // finds still 0.
  EXPECT_NE(At<script::ScriptVm>(vm_).stop_flag, 0);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRayScanNearest), {NewVec({0, 0, 0}), NewVec({10, 0, 0}), 1u, 1u, 0u, 0u}),
            0u);
  // The nearest-hit native is refused in the same way, so the top has not moved after the second
  // attempt either.
  EXPECT_EQ(Top(), top);
  // Eight bytes still fit in the two words.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSphereScanEntry), {0u}), 8u);
  // The entry ends exactly at `stack_end`, so a push that uses up the last byte is accepted.
  EXPECT_EQ(Top(), stack_ + 4 * kStackWords);
}

}  // namespace
}  // namespace tarn::natives
