// The targeting queries over a small kit scene, called as the VM calls them: the pass rule of the
// hit codes, a wall or the target first on the segment, the filter masks, the self word ignored,
// a segment too short to cast, aiming at shape slots of the linked body with fallbacks to slots 2
// and 3, candidates without a usable body or slot, and a slot past the count turning the sight
// tests on for the candidates after it.
#include "game/natives/target_query_natives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/static_globals.h"
#include "game/math/object_transform.h"
#include "game/physics/body_definitions.h"
#include "game/physics/overlap_collector.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_reports.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "game/physics/scene_raycasts.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "game/script/string_cell_pool.h"
#include "orvix/physics/kit.h"
#include "tests/support/kit_scene.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;
using objects::ObjectTypeBits;
using F = TargetQueryFlags;
// Used in two ways: as the mark for a slot record without a kit shape, and as an origin that fails
// every comparison.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// codeB is looked at before codeA, so 96 with 156 passes even on the target, where 96 alone would
// stop. After that comes 96, then the three codes that depend on permissive, then the pass list.
// Codes in none of these, such as 0 and 112, stop the ray even when permissive is set.
TEST(RayHitPassesTest, TheFirstRuleThatAppliesDecides) {
  struct Case {
    uint16_t a, b;
    bool permissive, target;
    uint32_t passes;
  };
  const Case cases[] = {
      {0, 156, false, false, 1},    // codeB 156 passes whatever codeA
      {96, 156, false, true, 1},    // even before the target rule
      {111, 157, true, false, 0},   // codeB 157 stops a pass-list code
      {96, 0, false, true, 0},      // 96 on the target stops
      {96, 0, false, false, 1},     // and on anything else passes
      {109, 0, false, false, 0},    // 109, 110, 117 only when permissive
      {110, 0, true, false, 1},     {117, 0, true, true, 1},
      {111, 0, false, true, 1},     {116, 0, false, false, 1}, {118, 0, false, false, 1},
      {119, 0, false, false, 1},    {120, 0, false, false, 1}, {125, 0, false, false, 1},
      {130, 0, false, false, 1},    {140, 0, false, false, 1},
      {0, 0, true, false, 0},       {112, 0, true, false, 0},  {0xFFFF, 0xFFFF, true, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RayHitPasses(c.a, c.b, c.permissive, c.target), c.passes)
        << c.a << "/" << c.b << " permissive " << c.permissive << " target " << c.target;
  }
}

class TargetQueryTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so this one has to check for
    // it before using guest memory.
    if (HasFatalFailure()) return;
    app::PhysicsLockTableStaticInit();
    kit::KitReset();
    kit::KitCallsRecord(true);
    scene_ = test::NewKitScene();
    kit::KitSceneSetFilterOps(scene_, kit::KitFilterOp::kOr, kit::KitFilterOp::kOr, kit::KitFilterOp::kSwapAnd);
    kit::KitSceneSetFilterBool(scene_, true);
    system_ = NewZeroed(sizeof(physics::PhysicsSystem));
    At<physics::PhysicsSystem>(system_).scene = scene_;
    *physics::g_physics_system = system_;
    *physics::g_ray_report = physics::RayReportRecord{};
    *script::g_string_cell_pool = script::StringCellPoolCreate();
    *script::g_handle_index_table = script::HandleIndexTableCreate();
    candidates_ = NewArray();
    objects_ = NewArray();
    distances_ = NewArray();
    scores_ = NewArray();
    query_ = NewZeroed(sizeof(QueryRecord));
    QueryRecord& q = Q();
    // The default query starts at the origin, which is zero from the allocation, and looks along x
    // with a range of 100. Tests change only the fields they are about.
    q.direction[0] = 1.0f;
    q.range = 100.0f;
    q.cone_slope = 0.5f;
    q.self = 0xDEAD0000u;
    q.candidates = candidates_;
    q.out_objects = objects_;
    q.out_distances = distances_;
    q.out_scores = scores_;
    // Aims at the object's position, so a target needs no body. Tests that use GiveBody put slot
    // indexes here.
    q.slot1 = q.slot2 = q.slot3 = QueryRecord::kOwnPosition;
  }
  // Some tests call this and SetUp themselves to begin each case anew, so the pair has to work
  // more than once within one test.
  void TearDown() override {
    *physics::g_physics_system = 0;
    *script::g_handle_index_table = 0;
    *script::g_string_cell_pool = 0;
    kit::KitReset();
    NativeTest::TearDown();
  }

  uint32_t NewArray() { return script::ScriptArrayCreate(4, 4, 0, 0); }
  QueryRecord& Q() { return At<QueryRecord>(query_); }
  std::vector<uint32_t> Words(uint32_t handle) {
    const uint32_t a = script::HandleToEntry(handle);
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < script::ArrayRecord(a).count; ++i) out.push_back(script::ArrayGet(a, i));
    return out;
  }
  // Sorted by word, for tests that care which objects were found but not in what order.
  std::vector<uint32_t> Found() {
    std::vector<uint32_t> w = Words(objects_);
    std::sort(w.begin(), w.end());
    return w;
  }
  void Add(uint32_t word) {
    const uint32_t a = script::HandleToEntry(candidates_);
    // Inserting at the current count appends, so candidates are visited in the order the test
    // added them.
    script::ArrayPush(a, script::ArrayRecord(a).count, word);
  }
  void Sphere() { Call(TARN_GUEST_ADDRESS(NativeTargetObjectsInSphere), {query_}); }
  void Cone() { Call(TARN_GUEST_ADDRESS(NativeTargetObjectsInCone), {query_}); }
  // Counts all rays recorded so far; a test that wants those of one call takes the difference.
  size_t Rays() {
    size_t n = 0;
    for (const test::KitSceneQuery& k : test::KitSceneQueries()) n += k.kind == test::KitSceneQuery::Kind::kRay;
    return n;
  }

  // A placed object at p whose shape-list entry 0 carries the two hit codes.
  uint32_t NewTarget(math::Vec3f p, uint16_t code_a = 0, uint16_t code_b = 0) {
    const uint32_t o = NewObject(ObjectTypeBits::kPlaced);
    math::Store(At<math::Vec3>(math::ObjectPositionPtr(o)), p);
    const uint32_t entry = NewZeroed(sizeof(physics::ShapeEntry));
    At<physics::ShapeEntry>(entry).ids[0] = code_a;
    At<physics::ShapeEntry>(entry).ids[1] = code_b;
    const uint32_t list = NewZeroed(sizeof(physics::ShapeList));
    At<physics::ShapeList>(list).entry_count = 1;
    At<physics::ShapeList>(list).entries = NewZeroed(4);
    // The list holds addresses of entries, not the entries themselves. The way to the hit codes is
    // object, extension, list, entry.
    At<orvix::be<uint32_t>>(At<physics::ShapeList>(list).entries) = entry;
    const uint32_t ext = NewZeroed(sizeof(objects::ObjectExtension));
    At<objects::ObjectExtension>(ext).physics_side = list;
    Object(o).ext = ext;
    // The type bit is set together with the extension, so that the object is marked as having a
    // physics side.
    Object(o).type = Object(o).type | ObjectTypeBits::kPhysicsSide;
    return o;
  }
  // A box of half size h around c, the shape record of owner, tag 0, with mask word 0.
  uint32_t AddBox(uint32_t owner, math::Vec3f c, float h = 0.5f, uint32_t mask0 = 0xFFFF) {
    const uint32_t shape = test::AddKitStaticBox(scene_, {c.x - h, c.y - h, c.z - h}, {c.x + h, c.y + h, c.z + h}, 0);
    EXPECT_NE(shape, 0u);
    // The kit's own groups are all open. What a test narrows is the mask in the shape record
    // below.
    kit::KitShapeSetGroupsMask(shape, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
    const uint32_t record = NewZeroed(sizeof(physics::PhysicsShapeRecord));
    physics::PhysicsShapeRecord& r = At<physics::PhysicsShapeRecord>(record);
    r.kit_shape = shape;
    r.object = owner;
    r.masks[0] = mask0;
    r.masks[1] = 0xFFFF;
    // Entry 0 is where NewTarget put the two codes, so a hit on this box yields the codes of its
    // owner.
    r.list_entry = 0;
    r.mesh_index = 0xFF;
    // The way back from a kit hit: the shape leads to the record, and the record to the owner and
    // its entry.
    kit::KitShapeSetUserData(shape, record);
    return record;
  }
  // A candidate at p with its own box.
  uint32_t Target(math::Vec3f p, uint16_t code_a = 0, uint16_t code_b = 0) {
    const uint32_t o = NewTarget(p, code_a, code_b);
    AddBox(o, p);
    Add(o);
    return o;
  }
  // A wall object of its own on the way, at c.
  uint32_t Wall(math::Vec3f c, uint16_t code_a = 0, uint16_t code_b = 0, uint32_t mask0 = 0xFFFF) {
    // Built like a target but not added to the candidates, so it can hide others without being
    // found itself.
    const uint32_t o = NewTarget(c, code_a, code_b);
    AddBox(o, c, 0.5f, mask0);
    return o;
  }
  // A linked body for o whose current variant has these shape slots (0 for a slot without a record,
  // a point with a NaN x for a record without a kit shape).
  uint32_t GiveBody(uint32_t o, const std::vector<math::Vec3f>& slots) {
    const uint32_t body = NewZeroed(sizeof(physics::PhysicsBody));
    const uint32_t definition = NewZeroed(sizeof(physics::BodyDefinition));
    const uint32_t variant = NewZeroed(sizeof(physics::BodyVariant));
    At<physics::BodyDefinition>(definition).variant_count = 1;
    At<physics::BodyDefinition>(definition).variants = variant;
    At<physics::BodyVariant>(variant).shape_count = uint8_t(slots.size());
    physics::PhysicsBody& b = At<physics::PhysicsBody>(body);
    b.definition = definition;
    // One word more than there are slots, so even an empty slot list has storage and the word
    // after the last slot is 0.
    b.shape_slots = NewZeroed(uint32_t(4 * slots.size() + 4));
    for (size_t i = 0; i < slots.size(); ++i) {
      uint32_t record = 0;
      if (!std::isnan(slots[i].x)) {
        // Half the size of the other boxes, so that slots near each other can be told apart and a
        // wall covers them fully.
        record = AddBox(o, slots[i], 0.25f);
      } else {
        // The record exists but its kit shape is 0, which is a different case from a slot word of
        // 0.
        record = NewZeroed(sizeof(physics::PhysicsShapeRecord));
      }
      At<orvix::be<uint32_t>>(b.shape_slots + uint32_t(4 * i)) = record;
    }
    Object(o).physics = body;
    Object(o).type = Object(o).type | ObjectTypeBits::kPhysicsRep;
    return body;
  }

  uint32_t scene_ = 0, system_ = 0;
  uint32_t candidates_ = 0, objects_ = 0, distances_ = 0, scores_ = 0, query_ = 0;
};

// Each case: a target at (6, 0, 0) behind an optional wall at (3, 0, 0), from the origin.
TEST_F(TargetQueryTest, TheFirstStoppingHitDecidesWhetherTheTargetIsSeen) {
  struct Case {
    const char* what;
    bool wall;
    uint16_t wall_a, wall_b, target_a, target_b;
    uint8_t flags;
    // The wall's mask is 0x200. The plain test uses 513, which is 0x201 and shares that bit, so
    // the wall is met. The permissive test uses 1, which shares none, and the ray goes through.
    uint32_t wall_mask0;
    bool seen;
  };
  const uint8_t sight = F::kSightTest1, permissive = F::kSightTest1 | F::kPermissive;
  const Case cases[] = {
      {"nothing in between", false, 0, 0, 0, 0, sight, 0xFFFF, true},
      {"a stopping wall", true, 0, 0, 0, 0, sight, 0xFFFF, false},
      {"a wall of a pass-list code", true, 111, 0, 0, 0, sight, 0xFFFF, true},
      {"a wall of code 96", true, 96, 0, 0, 0, sight, 0xFFFF, true},
      {"a target of code 96 behind it", true, 96, 0, 96, 0, sight, 0xFFFF, true},
      {"a target the ray passes", false, 0, 0, 111, 0, sight, 0xFFFF, false},
      {"codeB 157 on a pass-list wall", true, 111, 157, 0, 0, sight, 0xFFFF, false},
      {"codeB 156 on a stopping wall", true, 0, 156, 0, 0, sight, 0xFFFF, true},
      {"code 109 strict", true, 109, 0, 0, 0, sight, 0xFFFF, false},
      {"code 109 permissive", true, 109, 0, 0, 0, permissive, 0xFFFF, true},
      {"a wall only mask 513 meets", true, 0, 0, 0, 0, sight, 0x200, false},
      {"the same wall under mask 1", true, 0, 0, 0, 0, permissive, 0x200, true},
      {"no sight test", true, 0, 0, 0, 0, 0, 0xFFFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Boxes stay in the scene once added, so each case needs a new one or it would be hidden by
    // the walls of the case before.
    TearDown();
    SetUp();
    const uint32_t target = Target({6, 0, 0}, c.target_a, c.target_b);
    if (c.wall) Wall({3, 0, 0}, c.wall_a, c.wall_b, c.wall_mask0);
    Q().flags = c.flags;
    Sphere();
    // Being seen takes a stopping hit on the target itself. A target with code 111 lets the ray
    // through, nothing else stops it, and the target counts as unseen.
    EXPECT_EQ(Found(), c.seen ? std::vector<uint32_t>{target} : std::vector<uint32_t>{});
  }
}

TEST_F(TargetQueryTest, TheSelfWordIsIgnoredAndATooShortSegmentSeesNothing) {
  // The self box spans x from 1.5 to 2.5, right across the ray to the target at 5, and it is a
  // candidate as well.
  const uint32_t self = Wall({2, 0, 0});
  Q().self = self;
  Add(self);
  const uint32_t target = Target({5, 0, 0});
  // The segment from the origin to this target has no length, so there is no ray that could see
  // it.
  const uint32_t at_origin = Target({0, 0, 0});
  Q().flags = F::kSightTest1;
  Sphere();
  EXPECT_EQ(Words(objects_), std::vector<uint32_t>{target}) << "the self box passed, the one at the origin unseen";
  Q().flags = 0;
  Sphere();
  // The output arrays are not emptied between calls, so the target of the first call is still
  // there. New entries go in by distance: the one at 0 lands in front and the second entry for the
  // target joins the one at 5. Self is left out even without a sight test.
  EXPECT_EQ(Words(objects_), (std::vector<uint32_t>{at_origin, target, target}));
}

TEST_F(TargetQueryTest, TheConeUsesThePlainRadiusAndScoresTheSeenOnly) {
  const uint32_t o = Target({4, 2, 0});  // off-axis 2, along 4
  Target({8, 0, 0});  // on the axis, behind the wall
  Wall({6, 0, 0});
  Q().radius = 1.0f;
  Q().flags = F::kSightTest1;
  Cone();
  EXPECT_EQ(Words(objects_), std::vector<uint32_t>{o});
  // The arrays hold raw words, so the score is turned back into a float by its bits. The radius is
  // taken off the distance from the axis: (2 - 1) / 4 = 0.25, which is below the slope of 0.5.
  EXPECT_NEAR(std::bit_cast<float>(Words(scores_).at(0)), (2.0f - 1.0f) / 4.0f, 1e-5f);
}

// Aim at slot 1 of the body: blocked; slots 2 and 3 are tried as the flags ask.
TEST_F(TargetQueryTest, SlotsTwoAndThreeAreTriedWhenTheSlotBeforeIsHidden) {
  struct Case {
    uint8_t flags;
    bool blocked2;
    bool seen;
  };
  // The slot 1 wall stands in every case. With tests 1 and 3 but not 2, the query goes straight on
  // to the third slot, which no wall covers.
  const Case cases[] = {
      {F::kSightTest1, false, false},
      {F::kSightTest1 | F::kSightTest2, false, true},
      {F::kSightTest1 | F::kSightTest3, false, true},
      {F::kSightTest1 | F::kSightTest2, true, false},
      {F::kSightTest1 | F::kSightTest2 | F::kSightTest3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags) * 10 + c.blocked2);
    TearDown();
    SetUp();
    // The object itself stands far off: distance and aim come from the slots.
    const uint32_t o = NewTarget({50, 50, 50});
    // One slot on each axis, all at distance 6, so a wall halfway along one axis hides that slot
    // alone.
    GiveBody(o, {{6, 0, 0}, {0, 6, 0}, {0, 0, 6}});
    Add(o);
    Wall({3, 0, 0});
    if (c.blocked2) Wall({0, 3, 0});
    // The fields are named from 1 but hold indexes from 0.
    Q().slot1 = 0;
    Q().slot2 = 1;
    Q().slot3 = 2;
    Q().flags = c.flags;
    Sphere();
    EXPECT_EQ(Found(), c.seen ? std::vector<uint32_t>{o} : std::vector<uint32_t>{});
    if (c.seen) {
      // From the object's own position the distance would be about 86.6, so 6 can only come from a
      // slot. It is read only in the seen cases, because the array is empty in the others.
      EXPECT_EQ(std::bit_cast<float>(Words(distances_).at(0)), 6.0f);
    }
  }
}

TEST_F(TargetQueryTest, CandidatesWithoutAUsableBodyOrSlotOneAreSkippedEvenWithoutSightTests) {
  Target({5, 0, 0});  // no body
  const uint32_t busy = NewTarget({5, 1, 0});
  // A 1 in the first byte of the body is all that sets this object apart from a usable one.
  At<uint8_t>(GiveBody(busy, {{5, 1, 0}})) = 1;
  Add(busy);
  const uint32_t short_body = NewTarget({5, 2, 0});
  // With one slot, index 1 is past the count.
  GiveBody(short_body, {{5, 2, 0}});
  Add(short_body);
  const uint32_t no_actor = NewTarget({5, 3, 0});
  // Slot 1 is within the count and has a record, but the record has no kit shape.
  GiveBody(no_actor, {{5, 3, 0}, {kNaN, 0, 0}});
  Add(no_actor);
  const uint32_t good = NewTarget({5, 4, 0});
  GiveBody(good, {{5, 4, 0}, {5, 4, 1}});
  Add(good);
  Add(0x00000010u);  // no object
  Q().slot1 = 1;
  // Index 0 exists in every body here, so what decides is slot 1 and not the fallbacks.
  Q().slot2 = Q().slot3 = 0;
  Q().flags = 0;
  Sphere();
  EXPECT_EQ(Words(objects_), std::vector<uint32_t>{good});
}

TEST_F(TargetQueryTest, ASlotPastTheCountTurnsTheSightTestsOnForTheRemainingCandidates) {
  // before and after are hidden at every slot; first has one slot only, in clear view.
  auto hidden = [&](float y) {
    const uint32_t o = NewTarget({50, y, 0});
    GiveBody(o, {{6, y, 0}, {6, y, 0.1f}, {6, y, -0.1f}});
    // Stands halfway along the line to the slots. They differ by only 0.1 in z, so at this point
    // all three rays lie within the wall's half size of 0.5.
    Wall({3, y / 2, 0});
    return o;
  };
  const uint32_t before = hidden(0);
  Add(before);
  // Slots 2 and 3 ask for indexes 1 and 2, both past this body's count of one. That is what turns
  // the tests on.
  const uint32_t first = NewTarget({50, 20, 0});
  GiveBody(first, {{6, 20, 0}});
  Add(first);
  const uint32_t after = hidden(-20);
  Add(after);
  Q().slot1 = 0;
  Q().slot2 = 1;
  Q().slot3 = 2;
  // The order of the candidates matters: before is hidden but accepted, as no test is on yet. From
  // first on the tests run; first is in clear view and passes, after is hidden and drops out.
  Q().flags = 0;
  Sphere();
  // Found sorts by word, and which object has the lower address is not fixed, so the expected pair
  // is sorted as well.
  EXPECT_EQ(Found(), (std::vector<uint32_t>{std::min(before, first), std::max(before, first)}));
}

TEST_F(TargetQueryTest, NoRayGoesTowardsAMissingAimPoint) {
  Target({6, 0, 0});
  Wall({3, 0, 0});
  Q().flags = F::kSightTest1 | F::kSightTest2 | F::kSightTest3;
  // The recorder may already hold rays, so only the difference belongs to this call.
  const size_t before = Rays();
  Sphere();
  EXPECT_EQ(Rays() - before, 1u) << "aim points 2 and 3 are never set at the object's own position";
  EXPECT_TRUE(Words(objects_).empty());
}

TEST_F(TargetQueryTest, HostileRecordsChangeNothing) {
  Target({5, 0, 0});
  Call(TARN_GUEST_ADDRESS(NativeTargetObjectsInSphere), {0u});
  // So close to the top of the address space that a record starting here would run past its end.
  Call(TARN_GUEST_ADDRESS(NativeTargetObjectsInCone), {0xFFFFFFF0u});
  // A single bad output handle is enough for both queries to write nothing, not even to the other
  // two arrays, which are valid.
  Q().out_scores = 0x12345u;  // no array
  Sphere();
  Cone();
  EXPECT_TRUE(Words(objects_).empty());
  Q().out_scores = scores_;
  Q().origin[0] = kNaN;
  Q().flags = F::kSightTest1;
  Sphere();
  Cone();
  EXPECT_TRUE(Words(objects_).empty()) << "a NaN origin is in no range and casts no ray";
}

}  // namespace
}  // namespace tarn::natives
