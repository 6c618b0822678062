// The controller natives through the VM's native-call path over the real command list, the
// controller records and the kit: creation (kind 1 made as 2, none without a body or past the
// table, the old controller released before a second one), position, sizes, reference point,
// move modes, the record fields, and the results without a body, controller or element.
#include "game/natives/controller_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/natives/current_body.h"
#include "game/physics/controllers.h"
#include "game/physics/physics_command_list.h"
#include "orvix/physics/kit.h"
#include "tests/game/natives/current_body_fixture.h"

namespace tarn::natives {
namespace {

using physics::ControllerRecord;
using physics::PhysicsCommandId;

// The fixture gives the current object one body and a position, and the natives are then called as
// a script would call them. With Recording(true) commands wait in the list until Replay; otherwise
// they run at once and the list stays empty. Record fields change during the call in both modes,
// which is why many tests read the record and the posted words side by side.
class ControllerNativesTest : public test::CurrentBodyTest {
 protected:
  // The table pointer is global, so it is cleared before a test and again in TearDown, and no test
  // starts from another's table. A fatal failure in the base SetUp returns from that function
  // alone, hence the check before the body is made.
  void SetUp() override {
    CurrentBodyTest::SetUp();
    if (HasFatalFailure()) return;
    *physics::g_controller_table = 0;
    body_ = NewBody(current_, {{}}, {{}});
    math::Store(At<math::Vec3>(Object(current_).transform), {4, 5, 6});
    size_ = NewVec({1, 2, 3});
  }
  void TearDown() override {
    *physics::g_controller_table = 0;
    CurrentBodyTest::TearDown();
  }
  // The last two arguments are floats; the first of them, 0.25, ends up in base_step_offset.
  void Create(uint32_t kind) { Call(TARN_GUEST_ADDRESS(NativeControllerCreate), {size_, 0u, 0u, kind, 0.25f, 0.5f}); }
  uint32_t BodyController() { return At<physics::PhysicsBody>(body_).controller; }
  // The body is read again on every use, so after a second Create this names the new record. It
  // needs a body that holds a controller: after a release, or a create that made nothing, the
  // address is 0.
  ControllerRecord& Record() { return At<ControllerRecord>(BodyController()); }
  // Goes through the table instead of the body, so it also reaches records that have been
  // released.
  ControllerRecord& RecordAt(uint32_t i) {
    return At<ControllerRecord>(State().record_table + i * uint32_t(sizeof(ControllerRecord)));
  }

  uint32_t body_ = 0;
  uint32_t size_ = 0;
};

TEST_F(ControllerNativesTest, CreateMakesKindOneAsTwoAtTheObjectsPosition) {
  Recording(true);
  // The kind is taken from the low byte: 0x101 counts as 1, which becomes the capsule kind, 2.
  Create(0x101u);
  ASSERT_NE(BodyController(), 0u);
  EXPECT_EQ(Record().kind, physics::ControllerKind::kCapsule);
  EXPECT_EQ(uint32_t(Record().game_object), current_);
  EXPECT_EQ(float(Record().base_step_offset), 0.25f);
  // No position is passed to Create; (4, 5, 6) is the object's own, set in SetUp.
  EXPECT_EQ(math::Load(Record().reference_position), (math::Vec3f{4, 5, 6}));
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, PhysicsCommandId::kControllerCreate);
  EXPECT_EQ(posted[0].words[0], uint32_t(Record().index));
  Replay();
  EXPECT_NE(physics::ControllerTableEntry(Record().index), 0u);
}

TEST_F(ControllerNativesTest, WithoutABodyNoControllerIsMade) {
  // A body record of kind 1 does not count as a body for these natives, although the object still
  // refers to it.
  At<physics::PhysicsBody>(body_).kind = 1;
  Recording(true);
  Create(2u);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(uint32_t(State().record_count), 0u);
  EXPECT_EQ(BodyController(), 0u);
}

TEST_F(ControllerNativesTest, ASecondCreateReleasesTheFirstController) {
  for (bool recording : {true, false}) {
    Recording(recording);
    Create(2u);
    const uint32_t first = BodyController();
    const uint32_t first_index = Record().index;
    // Emptying the list here leaves just the second Create's commands to compare.
    At<physics::PhysicsCommandList>(list_).words.count = 0;
    Create(0u);
    // Command 1 is the release and 0 the create, so the old controller goes first. Run at once,
    // nothing is left in the list.
    EXPECT_EQ(PostedIds(), (recording ? std::vector<uint32_t>{1, 0} : std::vector<uint32_t>{})) << recording;
    const auto posted = Posted();
    if (recording) {
      EXPECT_EQ(posted[0].words[0], first_index);
      EXPECT_NE(BodyController(), first) << "the old record is live until the replay";
      Replay();
    }
    // The first record is free again; the body holds the new one, the only live record it made.
    EXPECT_EQ(Record().kind, physics::ControllerKind::kBox);
    EXPECT_EQ(uint32_t(Record().game_object), current_);
    // A record is in use while its game_object is nonzero, so released ones drop out of this sum
    // even though record_count still covers them.
    uint32_t live = 0;
    for (uint32_t i = 0; i < State().record_count; ++i) live += RecordAt(i).game_object != 0 ? 1 : 0;
    EXPECT_EQ(live, 1u) << recording;
    Call(TARN_GUEST_ADDRESS(NativeControllerRelease), {});
    // While recording, the released record stays in use until this replay, and would otherwise
    // still be live in the next round.
    if (recording) Replay();
  }
}

TEST_F(ControllerNativesTest, TheTwoHundredFiftySeventhIsNotMade) {
  Recording(true);
  // RecordAt writes through record_table, so one controller is made, released and replayed before
  // the records are filled by hand.
  Create(0u);
  Call(TARN_GUEST_ADDRESS(NativeControllerRelease), {});
  Replay();
  State().record_count = physics::kControllerCount;
  // Any nonzero owner marks a record as used; 1 is not a real object. With the count at its limit
  // and no record free, Create can neither reuse one nor add one.
  for (uint32_t i = 0; i < physics::kControllerCount; ++i) RecordAt(i).game_object = 1;
  At<physics::PhysicsCommandList>(list_).words.count = 0;
  Create(0u);
  EXPECT_EQ(BodyController(), 0u);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(uint32_t(State().record_count), physics::kControllerCount);
}

TEST_F(ControllerNativesTest, ReleaseTwiceReleasesOnce) {
  Recording(true);
  Create(0u);
  // The index has to be read before the release, because Record() finds the record through the
  // body's controller, which the release clears.
  const uint32_t index = Record().index;
  At<physics::PhysicsCommandList>(list_).words.count = 0;
  Call(TARN_GUEST_ADDRESS(NativeControllerRelease), {});
  // The first call clears the body's controller without waiting for a replay, so this one finds
  // nothing to release and posts nothing.
  Call(TARN_GUEST_ADDRESS(NativeControllerRelease), {});
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, PhysicsCommandId::kControllerRelease);
  EXPECT_EQ(posted[0].words[0], index);
  EXPECT_EQ(BodyController(), 0u);
}

TEST_F(ControllerNativesTest, PositionIsStoredTwiceAndPostedRaisedByTheHeight) {
  Recording(true);
  Create(0u);
  // The height is planted in size.z so that it shows in the command: z is posted as 3 + 0.9, while
  // both stored positions keep 3.
  Record().size.z = 0.9f;
  At<physics::PhysicsCommandList>(list_).words.count = 0;
  Call(TARN_GUEST_ADDRESS(NativeControllerSetPosition), {NewVec({1, 2, 3})});
  EXPECT_EQ(math::Load(Record().reference_position), (math::Vec3f{1, 2, 3}));
  EXPECT_EQ(math::Load(Record().controller_position), (math::Vec3f{1, 2, 3}));
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, PhysicsCommandId::kControllerSetPosition);
  EXPECT_EQ(posted[0].words[0], uint32_t(Record().index));
  EXPECT_EQ(posted[0].VecAt(1), (math::Vec3f{1, 2, 3 + 0.9f}));
  const uint32_t out = NewVec({0, 0, 0});
  Call(TARN_GUEST_ADDRESS(NativeControllerGetPosition), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{1, 2, 3}));
  Call(TARN_GUEST_ADDRESS(NativeControllerGetPositionCopy), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{1, 2, 3}));
}

TEST_F(ControllerNativesTest, BoxSizeHalvesXAndZAndPostsTheKind) {
  Recording(true);
  Create(0u);
  At<physics::PhysicsCommandList>(list_).words.count = 0;
  Call(TARN_GUEST_ADDRESS(NativeControllerSetBoxSize), {NewVec({2, 100, 6})});
  // From (2, 100, 6), x gives 2 / 2 = 1 and z gives 6 / 2 = 3, stored in second place. The 100
  // passed as y must not appear anywhere.
  EXPECT_EQ(math::Load(Record().size), (math::Vec3f{1, 3, 1}));
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, PhysicsCommandId::kControllerSetSize);
  // The words are the record index, the kind (0, a box) and the three halved sizes as float bits.
  EXPECT_EQ(posted[0].words, (std::vector<uint32_t>{uint32_t(Record().index), 0u, Bits(1), Bits(3), Bits(1)}));
  At<physics::PhysicsCommandList>(list_).words.count = 0;
  Call(TARN_GUEST_ADDRESS(NativeControllerSetStepOffset), {0.75f});
  ASSERT_EQ(Posted().size(), 1u);
  EXPECT_EQ(Posted()[0].words, (std::vector<uint32_t>{uint32_t(Record().index), Bits(0.75f)}));
}

TEST_F(ControllerNativesTest, ReferencePointMovesTheOwnerByTheChange) {
  Create(0u);
  Object(current_).type = Object(current_).type | objects::ObjectTypeBits::kPlaced;
  const uint32_t v = NewVec({1, 0, 0});
  Call(TARN_GUEST_ADDRESS(NativeControllerSetReferencePoint), {v});
  // The owner moves by the old reference point minus the new one: x goes from 4 to 4 + (0 - 1) =
  // 3. Setting the same point again is a change of zero, so the second call must leave it at 3.
  EXPECT_EQ(math::Load(At<math::Vec3>(Object(current_).transform)), (math::Vec3f{3, 5, 6}));
  Call(TARN_GUEST_ADDRESS(NativeControllerSetReferencePoint), {v});
  EXPECT_EQ(math::Load(At<math::Vec3>(Object(current_).transform)), (math::Vec3f{3, 5, 6}));
  const uint32_t out = NewVec({0, 0, 0});
  Call(TARN_GUEST_ADDRESS(NativeControllerGetReferencePoint), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{1, 0, 0}));
}

TEST_F(ControllerNativesTest, ModeTargetsSetTheTwoModeBits) {
  Create(0u);
  // An unrelated flag is set first to show that changing the mode keeps the bits outside the mask.
  Record().flags = Record().flags | 0x1u;
  Call(TARN_GUEST_ADDRESS(NativeControllerSetModeTarget1), {NewVec({1, 2, 3})});
  EXPECT_EQ(Record().flags & physics::ControllerFlags::kTargetModeMask, 0x04000000u);
  Call(TARN_GUEST_ADDRESS(NativeControllerSetModeTarget2), {NewVec({4, 5, 6})});
  // The mode is a two-bit number at bits 26 and 27 and is replaced, not merged: or-ing mode 2 into
  // mode 1 would give 0x0C000000, which is mode 3.
  EXPECT_EQ(Record().flags & physics::ControllerFlags::kTargetModeMask, 0x08000000u);
  EXPECT_EQ(math::Load(Record().target), (math::Vec3f{4, 5, 6}));
  Call(TARN_GUEST_ADDRESS(NativeControllerSetModeTarget3), {NewVec({4, 5, 6})});
  EXPECT_EQ(Record().flags & physics::ControllerFlags::kTargetModeMask, 0x0C000000u);
  EXPECT_EQ(Record().flags & 0x1u, 0x1u);
}

TEST_F(ControllerNativesTest, RecordFieldsAreReadAndWrittenAtOnce) {
  Create(0u);
  Call(TARN_GUEST_ADDRESS(NativeControllerSetScalar128), {3.5f});
  Call(TARN_GUEST_ADDRESS(NativeControllerSetScalar32), {0.5f});
  Call(TARN_GUEST_ADDRESS(NativeControllerSetMaskWord), {0x12u});
  // These two fields are written straight into the record, so the getters below are checked
  // without relying on a setter.
  Record().word48 = 0x77;
  math::Store(Record().velocity, {7, 8, 9});
  EXPECT_EQ(float(Record().push_limit), 3.5f);
  EXPECT_EQ(float(Record().fall_factor), 0.5f);
  EXPECT_EQ(uint32_t(Record().groups), 0x12u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeControllerGetStateWord), {}), 0x77u);
  const uint32_t out = NewVec({0, 0, 0});
  Call(TARN_GUEST_ADDRESS(NativeControllerGetVector80), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{7, 8, 9}));
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeControllerOverlaps), {}), 0u) << "a box controller";
}

TEST_F(ControllerNativesTest, ElementFieldsOfTheVariant) {
  // The element index is a low byte too: 0x100 selects element 0, which the next line reads back.
  // Element 1 is past the body's count and reads as kZero.
  Call(TARN_GUEST_ADDRESS(NativeBodyActorSetScalar), {0x100u, 2.5f});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBodyActorGetScalar), {0u}), 2.5f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBodyActorGetScalar), {1u}), kZero);
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetByte), {0u, 0x1ABu});
  // The value is cut to a byte, 0x1AB to 0xAB.
  EXPECT_EQ(At<physics::PhysicsShapeRecord>(shapes_[0]).node_tag, 0xAB);
  Call(TARN_GUEST_ADDRESS(NativeBodyShapeSetByte), {1u, 0x11u});  // past the count: nothing
}

TEST_F(ControllerNativesTest, SizeAndOverlapAskTheKitControllerAtOnce) {
  Create(0u);  // a box, run at once
  ASSERT_NE(physics::ControllerTableEntry(Record().index), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeControllerSetSize), {NewVec({2, 4, 6})}), 1u);
  // Unlike the box size call, this one keeps the order and halves each component: (2, 4, 6)
  // becomes (1, 2, 3).
  EXPECT_EQ(math::Load(Record().size), (math::Vec3f{1, 2, 3}));
  Call(TARN_GUEST_ADDRESS(NativeControllerRelease), {});

  Create(2u);  // a capsule standing at (4, 5, 6)
  ASSERT_NE(physics::ControllerTableEntry(Record().index), 0u);
  // Asked first with nothing in the way, so the 1 below can come only from the added box, whose
  // corners (3, 4, 5) and (5, 6, 9) enclose the capsule's position.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeControllerOverlaps), {}), 0u);
  const uint32_t box = test::AddKitStaticBox(scene_, {3, 4, 5}, {5, 6, 9}, 1);
  ASSERT_NE(box, 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeControllerOverlaps), {}), 1u);
}

TEST_F(ControllerNativesTest, WithoutAControllerNothingChanges) {
  // The first pass has a body without a controller, the second has no usable body at all.
  for (int without_body = 0; without_body < 2; ++without_body) {
    if (without_body) At<physics::PhysicsBody>(body_).kind = 1;
    At<physics::PhysicsActorRecord>(actors_[0]).push_limit = 2.0f;
    Recording(true);
    // The nines are a marker: a getter that finds no controller must leave the caller's vector
    // untouched rather than zero it.
    const uint32_t out = NewVec({9, 9, 9});
    for (uint32_t routine :
         {TARN_GUEST_ADDRESS(NativeControllerGetReferencePoint), TARN_GUEST_ADDRESS(NativeControllerGetPosition),
          TARN_GUEST_ADDRESS(NativeControllerGetPositionCopy), TARN_GUEST_ADDRESS(NativeControllerGetVector80)}) {
      Call(routine, {out});
      EXPECT_EQ(Vec(out), (math::Vec3f{9, 9, 9}));
    }
    const uint32_t v = NewVec({1, 1, 1});
    Call(TARN_GUEST_ADDRESS(NativeControllerRelease), {});
    Call(TARN_GUEST_ADDRESS(NativeControllerSetPosition), {v});
    Call(TARN_GUEST_ADDRESS(NativeControllerSetBoxSize), {v});
    Call(TARN_GUEST_ADDRESS(NativeControllerSetStepOffset), {1.0f});
    Call(TARN_GUEST_ADDRESS(NativeControllerSetModeTarget1), {v});
    Call(TARN_GUEST_ADDRESS(NativeControllerSetReferencePoint), {v});
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeControllerGetStateWord), {}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeControllerSetSize), {v}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeControllerOverlaps), {}), 0u);
    // This scalar belongs to the body's actor, not to a controller, so the first pass still reads
    // the planted 2.0 and only the second falls back to kZero.
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBodyActorGetScalar), {0u}), without_body ? kZero : 2.0f);
    EXPECT_TRUE(Posted().empty());
  }
}

}  // namespace
}  // namespace tarn::natives
