/*
 * Exercises the driven-body record one entry point at a time: creation, the post-step, the frame
 * update, release and the slot-mode switch. A test puts a record straight into a chosen state
 * byte, calls one routine and reads back the record, the actor records or the posted commands, so
 * no physics step runs between calls. The state byte ties the routines together: the post-step
 * takes requests for simulation and may itself ask for the settled state, while the frame update
 * takes the requests for settling and settled.
 */
#include "game/physics/driven_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "game/characters/playback/anim_record.h"
#include "game/core/byte_array.h"
#include "game/core/game_clock.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/report_blocks.h"
#include "tests/game/physics/body_fixture.h"

namespace tarn::physics {
namespace {

using objects::ObjectTypeBits;
using Id = PhysicsCommandId;

// Adds to the body fixture what a record needs around it: a forced state, element actors linked to
// their pool records, and a game clock that exists only once a test sets it.
class DrivenBodyTest : public BodyTest {
 protected:
  // The clock pointer is a global that outlives the test. Left set, it would make the next test's
  // Clock() skip its allocation and write through an address from this test's heap.
  void TearDown() override {
    *core::g_game_clock = 0;
    BodyTest::TearDown();
  }
  DrivenBodyRecord& R(uint32_t record) { return At<DrivenBodyRecord>(record); }
  // Overwrites the initial 0x40 that creation leaves, so a test can start in a state without
  // running the transitions leading to it.
  uint32_t Record(uint8_t state) {
    const uint32_t record = DrivenBodyCreate(0);
    R(record).state = state;
    return record;
  }
  // An element actor: a dynamic kit actor whose user data is its actor record.
  uint32_t ElementActor() {
    const uint32_t actor = test::AddKitDynamicActor(scene_, 1.0f, false);
    const uint32_t record = PoolAlloc24(System().actor_pool);
    EXPECT_NE(record, 0u);
    // The link goes both ways: the record names the actor, and the actor's user data names the
    // record. Tests use the second to find the record, and read the first as 0 once the record is
    // freed.
    Rec(record).actor = actor;
    kit::KitActorSetUserData(actor, record);
    return actor;
  }
  // Allocates the clock on first use and afterwards changes only the seconds, so the stamps of
  // successive updates come from one block.
  void Clock(double seconds) {
    if (*core::g_game_clock == 0) *core::g_game_clock = NewZeroed(sizeof(core::GameClock));
    At<core::GameClock>(*core::g_game_clock).accumulated_seconds = seconds;
  }
  // Joins the two stored words, high word first: 0x80000000 and 0 give the bit pattern of the
  // smallest int64_t.
  uint64_t Stamp(uint32_t record) { return (uint64_t(uint32_t(R(record).last_stamp[0])) << 32) | R(record).last_stamp[1]; }
};

// Creation. --------------------------------------------------------------------------------------

TEST_F(DrivenBodyTest, ANewRecordStartsInitialWithNothingNamedEvenFromADirtyBlock) {
  // A freed block full of set bits, which the heap hands out again for the same size.
  const uint32_t dirty = core::NewLocked(sizeof(DrivenBodyRecord));
  // With all bits set, a field that creation forgets to write shows up as nonzero in the checks
  // below.
  std::memset(&At<uint8_t>(dirty), 0xFF, sizeof(DrivenBodyRecord));
  core::HeapFreeLocked(dirty);
  const uint32_t record = DrivenBodyCreate(7);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(record, dirty) << "the fixture needs the dirty block back";
  const DrivenBodyRecord& r = R(record);
  // The high digit is the current state, 4, and the low digit the requested one, 0.
  EXPECT_EQ(r.state, 0x40);
  EXPECT_EQ(r.flags, 0) << "no creation option is left over from the block";
  EXPECT_EQ(r.kind_index, 7);
  EXPECT_EQ(r.element_count, 0);
  EXPECT_EQ(r.carrier, kDrivenNone);
  EXPECT_EQ(r.pending_carrier_id, kDrivenNone);
  EXPECT_EQ(r.spare534, 0);
  EXPECT_EQ(Stamp(record), 0u);
  // Runs over the full capacity, not the element count, which is 0 here. Or-ing the five fields
  // gives 0 only if each is 0.
  for (uint32_t i = 0; i < kDrivenElementCount; ++i) {
    EXPECT_EQ(r.kit_shapes[i] | r.shape_holders[i] | r.nodes[i] | r.joints[i] | r.actors[i], 0u) << i;
  }
  EXPECT_EQ(math::Load(r.impulse_vector).x, 0.0f);
  EXPECT_EQ(math::Load(r.impulse_point).z, 0.0f);
  // Only the sign is pinned for these two, so their starting values may be tuned without touching
  // the test.
  EXPECT_GT(float(r.step_time), 0.0f);
  EXPECT_GT(float(r.settle_factor), 0.0f);
}

// The post-step dispatch: state byte and flags before and after, for bodies without elements (the
// per-element routines do nothing; the transitions still happen).

struct PostStepCase {
  const char* name;
  // A request that is taken copies the low digit into the high one: 0x31, settled and asked to
  // simulate, becomes 0x11. One left pending keeps its byte, as 0x02 does.
  uint8_t state, flags;
  uint8_t state_after, flags_after;
};

TEST_F(DrivenBodyTest, PostStepTakesRequestsForSimulationOnlyAndKeepsTheOthersPending) {
  // The object has no physics body, so what changes in the record comes from the dispatch alone.
  const uint32_t object = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kFullTransform);
  const PostStepCase cases[] = {
      {"simulated and asked for nothing else", 0x11, 0, 0x11, 0},
      {"animated, asked to simulate: built", 0x01, 0, 0x11, 0},
      {"settled, asked to simulate: built again", 0x31, 0, 0x11, 0},
      {"animated, asked to settle: the frame update's", 0x02, 0, 0x02, 0},
      {"animated, asked for the settled state", 0x03, 0, 0x03, 0},
      {"initial", 0x40, 0, 0x40, 0},
      {"an unused state", 0x51, 0, 0x11, 0},
      {"settling with nothing left moving asks for 3", 0x22, 0, 0x23, 0},
      {"settling asked to simulate: the settle test wins, no build", 0x21, 0, 0x23, 0},
      {"overlap wanted, none found: bit 1 cleared", 0x00, 0x06, 0x00, 0x04},
      {"overlap not wanted: bit 1 untouched", 0x00, 0x02, 0x00, 0x02},
      {"the other flags stay", 0x00, 0xFC, 0x00, 0xFC},
  };
  // In the settling rows only the low digit changes, 0x21 to 0x23: the post-step asks for state 3
  // and the frame update makes the move. In the overlap rows bit 2 is the wish and bit 1 the
  // result, so 0x06 loses bit 1 while 0x02, without the wish, keeps it.
  for (const PostStepCase& c : cases) {
    const uint32_t record = Record(c.state);
    R(record).flags = c.flags;
    DrivenBodyPostStep(record, object);
    EXPECT_EQ(R(record).state, c.state_after) << c.name;
    // The joint build marks its joints built whenever it runs.
    EXPECT_EQ(R(record).flags & ~DrivenBodyFlags::kJointsBuilt, c.flags_after & ~DrivenBodyFlags::kJointsBuilt) << c.name;
  }
}

// The frame update. ------------------------------------------------------------------------------

TEST_F(DrivenBodyTest, UpdateTakesRequestsForSettlingAndTheSettledState) {
  const uint32_t object = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kFullTransform);
  struct Case {
    const char* name;
    uint8_t state, state_after;
  } const cases[] = {
      {"settling follows simulation", 0x12, 0x22},
      {"settling from animated turns into a request for 4", 0x02, 0x04},
      {"settling from settled likewise", 0x32, 0x34},
      {"settled from animated", 0x03, 0x33},
      {"settled from settling", 0x23, 0x33},
      {"simulation is the post-step's", 0x01, 0x01},
      {"a request for 4 is nobody's", 0x14, 0x14},
      {"nothing asked", 0x11, 0x11},
  };
  // One update makes one move: 0x12 stops at 0x22, since the settle test that would ask for 3
  // belongs to the post-step. Settling is entered only from state 1; from 0 or 3 the current state
  // stays and the request becomes 4, which a further update leaves alone, as the 0x14 row shows.
  for (const Case& c : cases) {
    const uint32_t record = Record(c.state);
    DrivenBodyUpdate(record, object);
    EXPECT_EQ(R(record).state, c.state_after) << c.name;
  }
}

TEST_F(DrivenBodyTest, SettlingReleasesTheKitObjectsAndMarksTheOwnersAnimation) {
  const uint32_t object = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kFullTransform);
  const uint32_t anim = NewZeroed(sizeof(characters::AnimRecord));
  At<objects::GameObject>(object).anim = anim;
  // A bit already set beforehand shows that the mark is or-ed in: 0x20 becomes 0x28, not 0x08.
  At<characters::AnimRecord>(anim).skeleton_flags = 0x20;
  const uint32_t record = Record(0x03);
  R(record).element_count = 2;
  R(record).actors[0] = ElementActor();  // element 1 has none
  // Read before the update, because afterwards the actor slot is 0 and the record can no longer be
  // reached through it.
  const uint32_t record0 = kit::KitActorGetUserData(R(record).actors[0]);
  R(record).actors[5] = 1234;  // past the element count: cleared, not released
  DrivenBodyUpdate(record, object);
  EXPECT_EQ(R(record).state, 0x33);
  EXPECT_EQ(At<characters::AnimRecord>(anim).skeleton_flags, 0x28);
  for (uint32_t i = 0; i < kDrivenElementCount; ++i) EXPECT_EQ(R(record).actors[i], 0u) << i;
  EXPECT_EQ(Rec(record0).actor, 0u) << "the element's actor record was freed";
}

TEST_F(DrivenBodyTest, StepTimeIsMeasuredFromTheLastStampAndAFirstUpdateFromZero) {
  const uint32_t object = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kFullTransform);
  // Simulated with the same state requested, so the updates change no state and only the timing
  // moves.
  const uint32_t record = Record(0x11);
  Clock(2.5);
  DrivenBodyUpdate(record, object);
  EXPECT_FLOAT_EQ(R(record).step_time, 2.5f) << "the whole clock so far";
  Clock(2.75);
  DrivenBodyUpdate(record, object);
  // 2.75 less the 2.5 stamped by the previous update; the stamp must therefore be rewritten on
  // every update.
  EXPECT_FLOAT_EQ(R(record).step_time, 0.25f);
  const uint64_t before = Stamp(record);
  // Converting a NaN or an out-of-range double to an integer is undefined in C++, so the results
  // are pinned here: NaN gives the smallest stamp, 1.0e300 the largest.
  Clock(std::numeric_limits<double>::quiet_NaN());
  DrivenBodyUpdate(record, object);
  EXPECT_EQ(Stamp(record), uint64_t(std::numeric_limits<int64_t>::min()));
  EXPECT_NE(Stamp(record), before);
  Clock(1.0e300);
  DrivenBodyUpdate(record, object);
  EXPECT_EQ(Stamp(record), uint64_t(std::numeric_limits<int64_t>::max())) << "saturated";
  // The previous stamp is the minimum and the new one the maximum, a difference too large for
  // int64_t. Only a finite step time is required, not a particular value.
  EXPECT_TRUE(std::isfinite(float(R(record).step_time)));
}

// Release. ---------------------------------------------------------------------------------------

TEST_F(DrivenBodyTest, FreeReleasesTheElementActorsAndTheirShapeRecords) {
  const uint32_t record = Record(0x11);
  R(record).element_count = 1;
  R(record).actors[0] = ElementActor();
  // Fetched first, since the free takes both the actor and the driven record with it.
  const uint32_t actor_record = kit::KitActorGetUserData(R(record).actors[0]);
  // Recording is on only around the free, so the words searched below include the commands it
  // posts.
  List().recording = 1;
  DrivenBodyFree(record);
  List().recording = 0;
  EXPECT_EQ(Rec(actor_record).actor, 0u);
  bool released = false;
  // Looks for the command id among all recorded words without splitting them into commands.
  for (uint32_t i = 0; i < uint32_t(List().words.count); ++i) {
    released |= At<be<uint32_t>>(List().words.data + 4 * i) == Id::kActorRelease;
  }
  EXPECT_TRUE(released) << "the kit release is posted";
}

// The slot mode switch. --------------------------------------------------------------------------

TEST_F(DrivenBodyTest, SlotModeSwitchesTheReportBlockAndPostsCommand45) {
  // The empty middle slot must be skipped: the expected posts name the actors of slots 0 and 2
  // only.
  const uint32_t body = NewBody({{}, {.empty_slot = true}, {}});
  const uint32_t object = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kFullTransform | ObjectTypeBits::kPhysicsRep);
  At<objects::GameObject>(object).physics = body;
  PhysicsBody& b = At<PhysicsBody>(body);
  b.word32 = NewZeroed(sizeof(core::ByteArray));  // list B in use: freed by switching on
  At<core::ByteArray>(b.word32).data = NewZeroed(8);
  const uint32_t record = Record(0x11);
  R(record).element_count = 1;
  const uint32_t element = ElementActor();
  R(record).actors[0] = element;
  const uint32_t a0 = ActorOf(body, 0), a2 = ActorOf(body, 2);

  // Switching on posts group 2 and switching off group 1, first for the body's own actors in slot
  // order, then for the element actors.
  EXPECT_EQ(PostedBy([&] { DrivenBodySetSlotMode(record, object, 1); }),
            (std::vector<Posted>{{Id::kActorSetGroup, {a0, 2}}, {Id::kActorSetGroup, {a2, 2}},
                                 {Id::kActorSetGroup, {element, 2}}}));
  EXPECT_EQ(b.contact_kind, ReportMode::kListA);
  EXPECT_NE(b.contacts, 0u);
  EXPECT_EQ(At<core::ByteArray>(b.contacts).data | At<core::ByteArray>(b.contacts).count, 0u);
  EXPECT_EQ(b.word32, 0u);
  // Any nonzero value means on. The body is already in list A mode, so its own actors get nothing,
  // but the element actors are told on every call.
  EXPECT_EQ(PostedBy([&] { DrivenBodySetSlotMode(record, object, 7); }),
            (std::vector<Posted>{{Id::kActorSetGroup, {element, 2}}}))
      << "on again: only the element actors";

  EXPECT_EQ(PostedBy([&] { DrivenBodySetSlotMode(record, object, 0); }),
            (std::vector<Posted>{{Id::kActorSetGroup, {a0, 1}}, {Id::kActorSetGroup, {a2, 1}},
                                 {Id::kActorSetGroup, {element, 1}}}));
  EXPECT_EQ(b.contact_kind, ReportMode::kNone);
  EXPECT_EQ(b.contacts | b.word32, 0u);
  EXPECT_EQ(PostedBy([&] { DrivenBodySetSlotMode(record, object, 0); }),
            (std::vector<Posted>{{Id::kActorSetGroup, {element, 1}}}));

  // The actor handle stays in slot 0; the count alone decides that it is no longer visited.
  R(record).element_count = 0;
  EXPECT_EQ(PostedBy([&] { DrivenBodySetSlotMode(record, object, 1); }),
            (std::vector<Posted>{{Id::kActorSetGroup, {a0, 2}}, {Id::kActorSetGroup, {a2, 2}}}))
      << "no elements: the body's own actors still hear of the change";
}

// Covers three ways to have no usable body: the type bit missing although a body is attached, the
// bit set with no body given, and a rep of kind 1.
TEST_F(DrivenBodyTest, SlotModeLeavesObjectsWithoutABodyAlone) {
  const uint32_t body = NewBody({{}});
  const uint32_t untyped = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kFullTransform);
  At<objects::GameObject>(untyped).physics = body;
  const uint32_t no_body = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kFullTransform | ObjectTypeBits::kPhysicsRep);
  const uint32_t controller = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kFullTransform | ObjectTypeBits::kPhysicsRep);
  const uint32_t controller_rep = NewZeroed(sizeof(PhysicsBody));
  At<PhysicsBody>(controller_rep).kind = 1;
  At<objects::GameObject>(controller).physics = controller_rep;
  const uint32_t record = Record(0x11);
  R(record).element_count = 1;
  // A live element actor is there to be told, so an empty command list means the call stopped
  // before the elements too.
  R(record).actors[0] = ElementActor();
  for (uint32_t object : {untyped, no_body, controller}) {
    for (uint8_t on : {1, 0}) {
      EXPECT_TRUE(PostedBy([&] { DrivenBodySetSlotMode(record, object, on); }).empty()) << object << " " << int(on);
    }
  }
  // The first object does point at this body; without the type bit, the switch must not reach
  // through that pointer.
  EXPECT_EQ(At<PhysicsBody>(body).contact_kind, ReportMode::kNone);
  EXPECT_EQ(At<PhysicsBody>(body).contacts, 0u);
}

}  // namespace
}  // namespace tarn::physics
