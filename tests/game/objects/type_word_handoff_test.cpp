// The type word's animation playback record, the hand-offs of a replaced transform record to the
// physics body's actors and to the parts object, the links' refile when the area query comes, and
// a busy object's last release.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "game/app/grow_vector.h"
#include "game/characters/anim_playback.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/objects/anim_sets.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_links.h"
#include "game/objects/object_release.h"
#include "game/objects/object_services.h"
#include "game/physics/object_id_list.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/render/effects/parts_object.h"
#include "game/render/render_object.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;
using characters::AnimRecord;
using core::StepOrderEntry;

// Follows what GameObjectApplyTypeWord passes on to an object's dependents when a word builds,
// replaces or frees one of its records. The physics cases install a recording command list, attach
// a handmade body, change the word and compare the posted commands as one flat run of words. Other
// cases look at the addresses kept by the parts object, the link count in the extension, or
// reference counts. Heap use before and after shows whether a teardown gave everything back.
class TypeWordHandOffTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    test::GameObjectTest::SetUp();
    previous_ = core::StepOrderLogInstall(&calls_);
    // Allocated once in advance, so that taking a reading does not itself change the number of
    // bytes in use.
    summary_ = NewZeroed(sizeof(core::HeapSummaryRecord));
  }
  void TearDown() override {
    core::StepOrderLogInstall(previous_);
    test::GameObjectTest::TearDown();
  }
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  size_t CallsOf(std::string_view routine) const {
    size_t n = 0;
    for (const core::StepOrderEntry& c : calls_) n += c.step == routine ? 1 : 0;
    return n;
  }
  // The reference points into the record in the heap, so it must not be used once the animation
  // bit has been cleared.
  AnimRecord& Playback(uint32_t object) { return At<AnimRecord>(Object(object).anim); }

  // A command list that records what is posted to it.
  void RecordCommands() {
    list_ = NewZeroed(sizeof(physics::PhysicsCommandList));
    // Install the list before creating the object whose commands matter, since only what is posted
    // from here on can be read back.
    At<physics::PhysicsCommandList>(list_).recording = 1;
    *physics::g_physics_command_list = list_;
  }
  std::vector<uint32_t> Recorded() {
    std::vector<uint32_t> out;
    const physics::PhysicsCommandList& l = At<physics::PhysicsCommandList>(list_);
    // Entries are big-endian 32-bit words, 4 bytes apart. Commands follow one another without
    // separators, so an expected list spells out each command id and its operands in order.
    for (int32_t i = 0; i < l.words.count; ++i) out.push_back(At<be<uint32_t>>(l.words.data + 4 * uint32_t(i)));
    return out;
  }
  // Floats are compared by bit pattern, which makes the match exact: 1.0f is 0x3F800000, and -0.0f
  // would not equal 0.0f.
  static uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

  // An idle body whose current variant has actor slots {empty, an actor record holding kit actor}.
  uint32_t NewBody(uint32_t kit_actor) {
    const uint32_t body = NewZeroed(sizeof(physics::PhysicsBody));
    const uint32_t definition = NewZeroed(sizeof(physics::BodyDefinition));
    const uint32_t variant = NewZeroed(sizeof(physics::BodyVariant));
    const uint32_t slots = NewZeroed(8);
    const uint32_t actor = NewZeroed(sizeof(physics::PhysicsActorRecord));
    At<physics::PhysicsActorRecord>(actor).actor = kit_actor;
    // Slot 0 stays zero from the allocation and the actor goes into slot 1, at byte 4. The count
    // of 2 covers both, so a walk over the slots has to skip the empty one.
    At<be<uint32_t>>(slots + 4) = actor;
    At<physics::BodyVariant>(variant).actor_count = 2;
    At<physics::BodyDefinition>(definition).variant_count = 1;
    At<physics::BodyDefinition>(definition).variants = variant;
    physics::PhysicsBody& b = At<physics::PhysicsBody>(body);
    b.definition = definition;
    b.actor_slots = slots;
    return body;
  }

  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_ = nullptr;
  uint32_t summary_ = 0;
  uint32_t list_ = 0;
};

TEST_F(TypeWordHandOffTest, ThePlaybackRecordComesWithBit10AndStartsEmpty) {
  const uint32_t object = NewObject(Bits::kPlaced);
  calls_.clear();
  GameObjectApplyTypeWord(object, Bits::kPlaced | Bits::kAnimation);
  EXPECT_EQ(Object(object).type, Bits::kPlaced | Bits::kAnimation);
  ASSERT_NE(Object(object).anim, 0u);
  const AnimRecord& a = Playback(object);
  EXPECT_EQ(a.bank, 0u);
  EXPECT_EQ(a.bank_set, 0u);
  EXPECT_EQ(a.id, 0u);
  // An empty record is not an all-zero one: the entry slot starts at 0xFFFF and the rate at 1, so
  // both have to be written after allocation.
  EXPECT_EQ(a.playback.entry_slot, 0xFFFF);
  EXPECT_EQ(a.rate, 1.0f);
}

TEST_F(TypeWordHandOffTest, ClearingBit10GivesBackWhatThePlaybackRecordHolds) {
  const uint32_t object = NewObject(Bits::kAnimation);
  // The sequence and the set are held elsewhere too: each loses exactly one count.
  const uint32_t sequence = NewZeroed(sizeof(AnimSequence));
  At<AnimSequence>(sequence).count = 2;
  const uint32_t set = NewZeroed(sizeof(AnimSet));
  At<AnimSet>(set).count = 2;
  AnimRecord& a = Playback(object);
  a.bank = sequence;
  a.bank_set = set;
  a.id = 0x51;
  // The id list is global, so it is reset before use and its counters are zeroed again at the end,
  // keeping this id out of later cases.
  physics::IdList& ids = *physics::g_object_id_list;
  ids = physics::IdList{};
  ids.growth = 2.0f;
  // The same id as in the playback record, so that the teardown has an entry to find.
  ASSERT_TRUE(app::GrowVectorPush(physics::g_object_id_list.address(), 0x51));
  GameObjectApplyTypeWord(object, 0);
  EXPECT_EQ(Object(object).type, 0u);
  EXPECT_EQ(Object(object).anim, 0u);
  EXPECT_EQ(At<AnimSequence>(sequence).count, 1);
  EXPECT_EQ(At<AnimSet>(set).count, 1);
  // The removal is seen through the tagged counter, which goes from 0 to 1.
  EXPECT_EQ(uint32_t(ids.tagged), 1u) << "the id left the object id list";
  ids.count = 0;
  ids.tagged = 0;
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(TypeWordHandOffTest, AnEmptyPlaybackRecordGoesWithNothingElseReleased) {
  const uint32_t object = NewObject(0);
  // The object is already allocated and survives to the end, so it counts in both readings and
  // only the playback record and its blocks can make a difference.
  const uint32_t used = UsedBytes();
  GameObjectApplyTypeWord(object, Bits::kAnimation);
  // The playback record's lists are its own blocks: the teardown clears them with the record.
  characters::CompactArrayInit24(
      characters::AnimRecordPlayback(Object(object).anim) + uint32_t(offsetof(characters::AnimPlaybackRecord, node_states)), 4);
  physics::IdList& ids = *physics::g_object_id_list;
  ids = physics::IdList{};
  ids.growth = 2.0f;
  GameObjectApplyTypeWord(object, 0);
  EXPECT_EQ(uint32_t(ids.tagged), 0u) << "an unlisted record leaves the id list alone";
  ids.count = 0;
  EXPECT_EQ(UsedBytes(), used);
}

TEST_F(TypeWordHandOffTest, AReplacedMatrixMovesEveryActorOfAnIdleBody) {
  RecordCommands();
  const uint32_t object = NewObject(Bits::kPhysicsRep);
  EXPECT_EQ(Recorded(), std::vector<uint32_t>{}) << "a fresh transform has nobody to tell";
  Object(object).physics = NewBody(0x777);
  math::Matrix44& m = Matrix(object);
  // An off-diagonal value exposes a transposed matrix. The columns are (1, 0, 0), (5, 1, 0) and
  // (0, 0, 1), which puts the 5 fourth among the posted floats; by rows it would be second.
  m.m[0][1] = 5.0f;  // row 0 (1, 5, 0)
  m.m[3][0] = 1.0f;
  m.m[3][1] = 2.0f;
  m.m[3][2] = 3.0f;
  // Or-ing with the current type keeps the physics bit and whatever came with it, so the transform
  // record is replaced while the body stays attached.
  GameObjectApplyTypeWord(object, Object(object).type | Bits::kSavedTransform);
  // The kit's pose: the 3 × 3 block by columns, then the position; only the occupied slot posts.
  EXPECT_EQ(Recorded(), (std::vector<uint32_t>{physics::PhysicsCommandId::kActorSetPose, 0x777, F(1), F(0), F(0), F(5),
                                               F(1), F(0), F(0), F(0), F(1), F(1), F(2), F(3)}));
}

TEST_F(TypeWordHandOffTest, ALostMatrixMovesTheBodyToThePositionBeforeTheBodyGoes) {
  RecordCommands();
  const uint32_t object = NewObject(Bits::kPhysicsRep);
  const uint32_t body = NewBody(0x777);
  Object(object).physics = body;
  Matrix(object).m[3][2] = 4.0f;
  calls_.clear();
  // This one word reduces the matrix to a position and also drops the physics bit. The move has to
  // be posted while the body still exists, because its actor is reached through it.
  GameObjectApplyTypeWord(object, Bits::kPlaced);
  // The translation in row 3 of the matrix survives as the bare position, and the same z of 4
  // appears in the posted command.
  EXPECT_EQ(Position(object).z, 4.0f);
  EXPECT_EQ(Object(object).physics, 0u);
  // Moved first, then the body's actor released with it.
  EXPECT_EQ(Recorded(), (std::vector<uint32_t>{physics::PhysicsCommandId::kActorSetPosition, 0x777, F(0), F(0), F(4),
                                               physics::PhysicsCommandId::kActorRelease, 0x777}));
}

TEST_F(TypeWordHandOffTest, ABusyBodyIsNotMoved) {
  RecordCommands();
  const uint32_t object = NewObject(Bits::kPhysicsRep);
  Object(object).physics = NewBody(0x777);
  // The busy mark is set through the record head that the body begins with. NewBody leaves it
  // zero, which is what makes the bodies in the other cases idle.
  At<LinkedRecordHead>(Object(object).physics).busy = 1;
  calls_.clear();
  GameObjectApplyTypeWord(object, Object(object).type | Bits::kSavedTransform);
  GameObjectApplyTypeWord(object, Bits::kPlaced);
  // Both transitions of the idle cases ran, a replaced matrix and then a lost one. The whole list
  // is compared, so the actor release that an idle body posts must be absent as well.
  EXPECT_EQ(Recorded(), std::vector<uint32_t>{}) << "no position was posted";
}

TEST_F(TypeWordHandOffTest, ThePartsObjectFollowsEveryTransformRecord) {
  const uint32_t object = NewObject(Bits::kPlaced);
  const uint32_t parts = render::PartsObjectCreate(1);
  ASSERT_NE(parts, 0u);
  Extension(object).parts = parts;
  // Written straight into the type, so that the following words find the parts object already
  // present and carry it over.
  Object(object).type = Object(object).type | Bits::kPartsObject | Bits::kExtension;
  // Repeated in each word below. Leaving these bits out would ask for the parts object and the
  // extension to go, and p and part refer to records that must stay alive.
  const uint32_t carried = Bits::kPartsObject | Bits::kExtension;
  const render::PartsObject& p = At<render::PartsObject>(parts);
  const render::PartRecord& part = At<render::PartRecord>(render::PartsObjectPart(parts, 0));

  GameObjectApplyTypeWord(object, carried | Bits::kPlaced | Bits::kFullTransform);
  EXPECT_EQ(p.owner_transform, Object(object).transform);
  // The parts object and its part each store the transform address, so both copies have to change
  // whenever the record is replaced.
  EXPECT_EQ(part.owner_transform, Object(object).transform);
  EXPECT_NE(p.flags & render::PartsObjectFlagBits::kFullMatrix, 0u);

  GameObjectApplyTypeWord(object, carried | Bits::kPlaced);
  EXPECT_EQ(p.owner_transform, Object(object).transform);
  EXPECT_EQ(p.flags & render::PartsObjectFlagBits::kFullMatrix, 0u) << "a bare position now";

  // Without a successor the parts object must not keep the freed record.
  GameObjectApplyTypeWord(object, carried);
  EXPECT_EQ(Object(object).transform, 0u);
  EXPECT_EQ(p.owner_transform, 0u);
  EXPECT_EQ(part.owner_transform, 0u);
}

TEST_F(TypeWordHandOffTest, GainingTheAreaQueryRebuildsTheLinksFromTheBoundsManager) {
  // The manager has to exist before the objects are made, because the helper below inserts each of
  // them into it.
  ASSERT_NE(BoundsManagerCreate(kBoundsGrowthFactor), 0u);
  constexpr uint32_t kListed = Bits::kBoundsBox | Bits::kExtension | Bits::kObjectArray;
  // A render-list object links the light-carrying objects it overlaps.
  constexpr uint32_t kLinking = kListed | Bits::kRenderObject | Bits::kAttachable;
  const auto in_manager = [&](uint32_t type) {
    const uint32_t o = NewObject(0);
    Object(o).type = type;
    Extension(o).object_array = NewZeroed(4 * kObjectLinksInitialCapacity);
    Extension(o).object_capacity = kObjectLinksInitialCapacity;
    if (type & Bits::kRenderObject) {
      Object(o).render = NewZeroed(sizeof(render::RenderObject));
      At<render::RenderObject>(Object(o).render).light_mask = 0xFFFF;
    }
    Object(o).bounds = NewZeroed(kBoundsBoxBytes);
    // Every object gets the same unit box, so the second one inserted overlaps the first.
    At<ObjectBounds>(Object(o).bounds).world = {{0, 0, 0}, {1, 1, 1}};
    BoundsManagerInsert(*g_bounds_manager, o, 0);
    return o;
  };
  const uint32_t object = in_manager(kLinking);
  // Inserted second, and it is this insertion that gives the first object its link.
  const uint32_t partner = in_manager(kListed | Bits::kLoadedRecord);
  const auto links = [&] { return uint32_t(Extension(object).object_count); };
  ASSERT_EQ(links(), 1u) << "the overlap links them";
  // Only the count is cleared and the manager still holds both objects, so a link that reappears
  // must have been found again through the manager.
  Extension(object).object_count = 0;
  GameObjectApplyTypeWord(object, kLinking | Bits::kAreaQuery);
  ASSERT_EQ(links(), 1u);
  EXPECT_EQ(At<be<uint32_t>>(Extension(object).object_array), partner);
  // With every bit that comes with the area query already there, nothing is refiled.
  Extension(object).object_count = 0;
  // The 8-byte record is the only new bit. The count stays at 0, which shows that a change of word
  // does not refile the links by itself.
  GameObjectApplyTypeWord(object, kLinking | Bits::kAreaQuery | Bits::kRecord8);
  EXPECT_EQ(links(), 0u);
}

TEST_F(TypeWordHandOffTest, TheLastReleaseOfABusyObjectLeavesTheHeapAsItWas) {
  // Read before the object record is allocated, because the last release is expected to free that
  // record along with its parts.
  const uint32_t used = UsedBytes();
  const uint32_t object = AllocObjectRecord();
  ASSERT_NE(object, 0u);
  constexpr uint32_t kBusy = Bits::kPlaced | Bits::kFullTransform | Bits::kSavedTransform | Bits::kRenderObject |
                             Bits::kAnimation | Bits::kOwnerLink | Bits::kPhysicsRep | Bits::kRecord8 |
                             Bits::kBoundsBox | Bits::kOrientedBounds;
  GameObjectApplyTypeWord(object, kBusy);
  // The mask allows for further bits that these bring along. The list of slots below leaves out
  // physics and owner, which this case never attaches.
  EXPECT_EQ(Object(object).type & kBusy, kBusy);
  for (uint32_t slot : {uint32_t(Object(object).transform), uint32_t(Object(object).render),
                        uint32_t(Object(object).anim), uint32_t(Object(object).record8), uint32_t(Object(object).bounds)}) {
    EXPECT_NE(slot, 0u);
  }
  EXPECT_GT(UsedBytes(), used);
  // A count of 1 makes the next release the last one, which tears down the whole object.
  Object(object).count = 1;
  GameObjectRelease(object, 0);
  EXPECT_EQ(UsedBytes(), used);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::objects
