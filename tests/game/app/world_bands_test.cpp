/*
 * Drives the activity set and the view set of a world through insertion, removal, state changes,
 * sweeps and rebuilds, and checks in which list each object ends up. An object keeps one index per
 * set and owes one reference to each set that holds it; its code names the list, from bands 0 to 2
 * up to the top list or aside to the parking list. Tests file an object whole with
 * WorldInsertObject or into one chosen list with BandFile. BandFile leaves the reference count to
 * the test, so count and, where needed, base_refs_ are set by hand before ExpectBandInvariant
 * runs.
 */
#include "game/app/world.h"
#include "game/app/world_activation.h"
#include "game/app/world_range_lists.h"
#include "tests/game/app/world_bands_fixture.h"

#include "game/app/render_node.h"
#include "game/areas/area_agent.h"
#include "game/characters/playback/anim_record.h"
#include "game/objects/character_record.h"
#include "game/physics/object_id_list.h"

namespace tarn::app::test {
namespace {

using Flags = objects::ObjectFlagBits;
using NodeFlags = render::RenderObjectFlags;
using A = BandSet;

// In the activity set the top is the active list and parking the dormant list; in the view set
// they are the shown list and the hidden list.
constexpr uint8_t kTop = kBandCodeTop;
constexpr uint8_t kPark = kBandCodeParking;

struct InsertCase {
  const char* name;
  uint32_t type;
  uint16_t state;
  uint8_t activity_code;
  uint8_t view_code;  // 0xFF: not in the view set
  // Comes on top of the one reference a new object starts with, so 2 here means a count of 3.
  uint16_t references_added;
  bool activated;
};

// Dormant decides the activity list and hidden the view list, independently of each other: the
// hidden effect tree is parked in the view set yet active in the other. An object without a
// view-side kind gets no view index and no second reference.
TEST_F(WorldBandsTest, InsertFilesEachSetByStateAndTakesOneReferencePerSet) {
  const InsertCase cases[] = {
      {"no view-side kind", 0, 0, kTop, 0xFF, 1, true},
      {"dormant, no view side", 0, State::kDormant, kPark, 0xFF, 1, false},
      {"shown node", Bits::kRenderObject, 0, kTop, kTop, 2, true},
      {"dormant and hidden node", Bits::kRenderObject, State::kDormant | State::kHidden, kPark, kPark, 2, false},
      {"shown parts", Bits::kPartsObject, 0, kTop, kTop, 2, true},
      {"hidden effect tree", Bits::kEffectTree, State::kHidden, kTop, kPark, 2, true},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    const uint32_t object = NewBandObject(c.type, c.state);
    // The bits start set, even for objects about to be parked, so the dormant and hidden cases
    // prove that insertion clears them and does not merely leave them unset.
    Obj(object).flags8 = Flags::kActive | Flags::kShownBits | Flags::kListed;
    WorldInsertObject(world_, object);
    EXPECT_EQ(Obj(object).count, 1 + c.references_added);
    EXPECT_EQ(Code(object, A::kActivity), c.activity_code);
    EXPECT_EQ(bool(Obj(object).flags8 & Flags::kActive), c.activated);
    EXPECT_TRUE(Obj(object).flags8 & Flags::kListed);  // entering keeps the other flag bits
    if (c.view_code == 0xFF) {
      EXPECT_EQ(Obj(object).view_index, kNoBandIndex);
    } else {
      EXPECT_EQ(Code(object, A::kView), c.view_code);
      EXPECT_EQ((Obj(object).flags8 & Flags::kShownBits) != 0, c.view_code == kTop);
    }
    if (c.type & Bits::kRenderObject) {
      const bool hidden = c.state & State::kHidden;
      EXPECT_EQ(bool(Node(object).flags & NodeFlags::kCulled), hidden);
      EXPECT_EQ(Node(object).weight_scale, hidden ? 0 : 255);
    }
    if (c.type & Bits::kPartsObject) {
      EXPECT_NE(ParticleBlockOf(object), 0u) << "the parts' blocks were made";
    }
    ExpectBandInvariant(c.name);
  }
}

TEST_F(WorldBandsTest, InsertRunsTheMarkedUpdateOfABoxedObject) {
  const uint32_t object = NewBandObject(Bits::kBoundsBox, 0, 3.0f);
  // The bounds are attached before the insertion because the update runs inside it.
  Obj(object).bounds = NewZeroed(sizeof(objects::ObjectBounds));
  WorldInsertObject(world_, object);
  EXPECT_TRUE(Obj(object).box_written & objects::kBoxWritten);
  EXPECT_EQ(Obj(object).state, 0) << "the update request ends with the update";
}

// With a count of 3 the node goes 3, 5, 3 and the plain object 3, 4, 3, so no removal here drops
// the last reference. The second removal finds both indices at kNoBandIndex and must not drop
// references again.
TEST_F(WorldBandsTest, RemovalDropsWhatInsertAddedAndASecondRemovalChangesNothing) {
  for (const uint32_t type : {0u, uint32_t(Bits::kRenderObject), uint32_t(Bits::kPartsObject)}) {
    SCOPED_TRACE(type);
    calls_.clear();
    const uint32_t object = NewBandObject(type);
    Obj(object).count = 3;
    // base_refs_ is what the object owns apart from the sets, so it has to follow a count set by
    // hand.
    base_refs_[object] = 3;
    if (type & Bits::kRenderObject) Node(object).light_signature = 1;  // gone once its lights are flushed
    WorldInsertObject(world_, object);
    WorldRemoveObject(world_, object);
    EXPECT_EQ(Obj(object).count, 3);
    EXPECT_EQ(Obj(object).activity_index, kNoBandIndex);
    EXPECT_EQ(Obj(object).view_index, kNoBandIndex);
    EXPECT_FALSE(Obj(object).flags8 & (Flags::kActive | Flags::kShownBits));
    if (type & Bits::kRenderObject) {
      EXPECT_TRUE(Node(object).flags & NodeFlags::kCulled);
      EXPECT_EQ(uint32_t(Node(object).light_signature), 0u) << "its lights were flushed";
    }
    if (type & Bits::kPartsObject) {
      EXPECT_EQ(ParticleBlockOf(object), 0u) << "the parts' blocks were freed";
    }
    WorldRemoveObject(world_, object);
    EXPECT_EQ(Obj(object).count, 3);
    ExpectBandInvariant("after two removals");
  }
}

// All links are made by hand before the insertion. Removal must cut those that name this object
// and leave the neighbours alone: id 76, the source of object 5 and the second view.
TEST_F(WorldBandsTest, RemovalUndoesTheObjectsLinks) {
  const uint32_t object = NewBandObject(Bits::kFullTransform | Bits::kAnimation | Bits::kAreaQuery | Bits::kExtension);
  Obj(object).count = 2;
  base_refs_[object] = 2;
  // A character id in the global list, an active area record, a source entry and two views, one
  // following the object.
  objects::GameObject& o = Obj(object);
  o.anim = NewZeroed(sizeof(characters::AnimRecord));
  At<characters::AnimRecord>(o.anim).id = 77;
  physics::IdList& ids = *physics::g_object_id_list;
  ids = physics::IdList{};
  // The reset list gets its growth factor before the pushes, which have to make room in an empty
  // list.
  ids.growth = 2.0f;
  ASSERT_TRUE(GrowVectorPush(physics::g_object_id_list.address(), 76));
  ASSERT_TRUE(GrowVectorPush(physics::g_object_id_list.address(), 77));
  o.ext = NewZeroed(sizeof(objects::ObjectExtension));
  const uint32_t area = NewZeroed(sizeof(areas::AreaAgent));
  At<objects::ObjectExtension>(o.ext).area_side = area;
  At<areas::AreaAgent>(area).outline = NewZeroed(sizeof(areas::AreaOutline));
  At<areas::AreaAgent>(area).obstacle_active = 1;
  w().source_count = 2;
  w().sources[0].object = 5;
  w().sources[1].object = object;
  uint32_t cameras[2];
  for (uint32_t k = 0; k < 2; ++k) {
    const uint32_t view = NewZeroed(sizeof(render::ViewRecord));
    cameras[k] = NewZeroed(sizeof(render::ViewRenderRecord));
    View(view).render_record = cameras[k];
    Slot(k).view = view;
  }
  w().view_slots.count = 2;
  // The first view follows the object by pointing at its transform; the second holds an unrelated
  // value that must come through unchanged.
  At<render::ViewRenderRecord>(cameras[0]).inverse_target = o.transform;
  At<render::ViewRenderRecord>(cameras[1]).inverse_target = 0x1234;

  WorldInsertObject(world_, object);
  WorldRemoveObject(world_, object);

  EXPECT_EQ(At<areas::AreaAgent>(area).obstacle_active, 0);
  EXPECT_EQ(At<characters::AnimRecord>(o.anim).id, 0u);
  EXPECT_EQ(uint32_t(ids.tagged), 1u);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(ids.data)), 76u);
  // The removed id keeps its place with the free bit set and is counted in tagged, so the list is
  // not compacted at this point.
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(ids.data + 4)), 77u | physics::kIdListFreeBit);
  EXPECT_EQ(uint32_t(w().source_count), 1u);
  EXPECT_EQ(uint32_t(w().sources[0].object), 5u);
  // The view is turned back to the matrix in its own render record, so it no longer points into
  // the removed object.
  EXPECT_EQ(uint32_t(At<render::ViewRenderRecord>(cameras[0]).inverse_target),
            cameras[0] + offsetof(render::ViewRenderRecord, matrix));
  EXPECT_EQ(uint32_t(At<render::ViewRenderRecord>(cameras[1]).inverse_target), 0x1234u);
  EXPECT_EQ(Obj(object).count, 2);
}

// A call visits count * percent / 100 + 1 entries: 1000 at 2 percent gives 21 and 100 at 5 percent
// gives 6. The cycle then takes 48 and 17 calls, rounded up. The added one makes even a tiny
// budget advance.
TEST_F(WorldBandsTest, SweepSlicesFollowTheBudget) {
  struct Case {
    uint32_t entries;
    int32_t percent;
    uint32_t per_call;
    uint32_t calls;
  };
  for (const Case c : {Case{1000, 2, 21, 48}, Case{100, 5, 6, 17}, Case{0, 2, 1, 1}}) {
    SCOPED_TRACE(c.entries);
    // Entries of the previous case would otherwise count towards this one's slice.
    WorldListMakeEmpty(w().hidden_list);
    for (uint32_t i = 0; i < c.entries; ++i) {
      const uint32_t object = NewBandObject(Bits::kRenderObject, State::kHidden);
      BandFile(world_, A::kView, object, kPark);
    }
    for (uint32_t call = 1; call <= c.calls; ++call) {
      ViewHiddenSweep(world_, c.percent);
      const uint32_t read = w().hidden_list.sweep_read;
      if (call < c.calls) {
        EXPECT_EQ(read, call * c.per_call) << "call " << call;
      } else {
        // The last slice is cut short: 47 calls of 21 read 987 entries and call 48 takes the
        // remaining 13. The read index then returns to 0, and the count is unchanged because no
        // hidden object left.
        EXPECT_EQ(read, 0u) << "the cycle ends on call " << call;
        EXPECT_EQ(uint32_t(w().hidden_list.count), c.entries);
      }
    }
    ViewHiddenSweep(world_, c.percent);
    // The next cycle starts with a slice of the same size. For the empty list the expression is 0
    // % 1, so the index stays 0; the inner max only avoids a division by zero.
    EXPECT_EQ(uint32_t(w().hidden_list.sweep_read), std::min(c.per_call, c.entries) % std::max(c.entries, 1u));
  }
}

// The slice stays at six while entries leave the band, so it follows the 100 entries the cycle
// began with and not what remains. Sixteen calls move 96 objects and the seventeenth the last
// four.
TEST_F(WorldBandsTest, MiddleBandStepMovesSixOfAHundredPerCallAndWrapsAfterSeventeen) {
  for (uint32_t i = 0; i < 100; ++i) {
    const uint32_t object = NewBandObject(0, i % 2 ? State::kDormant : 0);
    // One reference of the object's own and one for the activity set, which BandFile does not
    // take.
    Obj(object).count = 2;
    base_refs_[object] = 1;
    BandFile(world_, A::kActivity, object, 1);
  }
  for (uint32_t call = 1; call <= 17; ++call) {
    BandListStep(world_, kMidBand, 5);
    const uint32_t moved = std::min(call * 6, 100u);
    EXPECT_EQ(Live(A::kActivity, 0).size() + Live(A::kActivity, 2).size(), moved) << call;
  }
  EXPECT_EQ(uint32_t(w().activity_bands[1].count), 0u);
  EXPECT_EQ(uint32_t(w().activity_bands[1].sweep_read), 0u);
  EXPECT_EQ(Live(A::kActivity, 0).size(), 50u);  // dormant ones sink, the others climb
  ExpectBandInvariant("after the cycle");
}

// A removal in mid-cycle only tags the entry. Entries ahead of the sweep are dropped when it
// reaches them, but one already compacted stays in its slot until another cycle, and its tag must
// be carried over into tagged_count.
TEST_F(WorldBandsTest, EntriesTaggedBelowTheWriteIndexBecomeTheTaggedCountAtTheCycleEnd) {
  std::vector<uint32_t> objects;
  for (uint32_t i = 0; i < 10; ++i) {
    objects.push_back(NewBandObject(0, State::kDormant));
    Obj(objects.back()).count = 2;
    base_refs_[objects.back()] = 1;
    BandFile(world_, A::kActivity, objects.back(), kPark);
  }
  WorldRemoveObject(world_, objects[0]);  // at or past the write index: gone at the cycle's end
  SimDormantSweep(world_, 50);            // visits 6: compacts five live ones to 0..4
  EXPECT_EQ(uint32_t(w().dormant_list.sweep_write), 5u);
  // Compaction moved this object from index 2 to 1, so the sweep must have written the new index
  // back; otherwise the removal would tag another object's entry.
  WorldRemoveObject(world_, objects[2]);  // now at index 1, below the write index
  EXPECT_EQ(uint32_t(w().dormant_list.tagged_below_write), 1u);
  base_refs_[objects[0]] = 1;
  base_refs_[objects[2]] = 1;
  ExpectBandInvariant("mid cycle");
  // Visits the last four entries and compacts them to 5 to 8. The count of 9 is ten less the
  // dropped first object, with the tagged slot of the third still included.
  SimDormantSweep(world_, 50);
  EXPECT_EQ(uint32_t(w().dormant_list.tagged_count), 1u);
  EXPECT_EQ(uint32_t(w().dormant_list.count), 9u);
  ExpectBandInvariant("cycle end");
}

// The first visit uses up the grace and keeps the object filed with its reference. The second
// finds it dying without grace and removes it, taking the count from 2 to 1.
TEST_F(WorldBandsTest, ADyingObjectWithGraceSurvivesExactlyOneMoreVisit) {
  const uint32_t object = NewBandObject(0, State::kDormant);
  WorldInsertObject(world_, object);
  Obj(object).flags8 |= Flags::kDying | Flags::kGrace;
  SimDormantSweep(world_, 100);
  EXPECT_EQ(Code(object, A::kActivity), kPark);
  EXPECT_EQ(Obj(object).count, 2);
  SimDormantSweep(world_, 100);
  EXPECT_EQ(Obj(object).activity_index, kNoBandIndex);
  EXPECT_EQ(Obj(object).count, 1);
  EXPECT_TRUE(Live(A::kActivity, kPark).empty());
  ExpectBandInvariant("after removal");
}

// A sweep moves an object by one band, so running the sweeps upwards carries it from 0 to the top
// in one round and running them downwards brings it back. Only entering and leaving the top list
// activates and deactivates, hence one add and one remove.
TEST_F(WorldBandsTest, ActivityLadderClimbsToActivationAndSinksToDeactivation) {
  const uint32_t object = NewBandObject(Bits::kBoundsBox);
  BandFile(world_, A::kActivity, object, 0);
  Obj(object).count = 2;
  SimBand0Sweep(world_, 100);
  BandListStep(world_, kMidBand, 100);
  EXPECT_EQ(Code(object, A::kActivity), 2);
  EXPECT_FALSE(Obj(object).flags8 & Flags::kActive);
  SimBand2Sweep(world_, 100);
  EXPECT_EQ(Code(object, A::kActivity), kTop);
  EXPECT_TRUE(Obj(object).flags8 & Flags::kActive);
  EXPECT_EQ(CallCount("UpdateManagerAdd"), 1u);
  // The state is written without ObjectStateChanged, which would park the object at once. Here the
  // sweep has to notice it, and the object sinks band by band without reaching the dormant list.
  Obj(object).state = State::kDormant;
  SimActiveSweep(world_, 100);
  EXPECT_EQ(Code(object, A::kActivity), 2);
  EXPECT_FALSE(Obj(object).flags8 & Flags::kActive);
  EXPECT_EQ(CallCount("UpdateManagerRemove"), 1u);
  SimBand2Sweep(world_, 100);
  BandListStep(world_, kMidBand, 100);
  SimBand0Sweep(world_, 100);
  EXPECT_EQ(Code(object, A::kActivity), 0);
  ExpectBandInvariant("sunk");
}

// At distance 100 with a range of 10 the node is culled on the first sweep, but it keeps its place
// and its lights while the fade is not at zero. The lights are flushed only when it really leaves
// the shown list.
TEST_F(WorldBandsTest, ShownNodeLeavesOnlyOnceItsFadeHasRunOut) {
  OneViewer(10.0f);
  const uint32_t object = NewBandObject(Bits::kRenderObject, 0, 100.0f);
  WorldInsertObject(world_, object);
  ASSERT_EQ(Code(object, A::kView), kTop);
  Node(object).light_signature = 1;  // gone once its lights are flushed
  ViewShownSweep(world_, 100);
  EXPECT_EQ(Code(object, A::kView), kTop);
  EXPECT_TRUE(Node(object).flags & NodeFlags::kCulled);
  EXPECT_EQ(uint32_t(Node(object).light_signature), 1u);
  RenderNodeFadeSet(Obj(object).render, kFadeZero);
  ViewShownSweep(world_, 100);
  EXPECT_EQ(Code(object, A::kView), 2);
  EXPECT_FALSE(Obj(object).flags8 & Flags::kShownBits);
  EXPECT_EQ(uint32_t(Node(object).light_signature), 0u);
  ExpectBandInvariant("faded out");
}

// Climbing uses the plain limits, sinking limits a quarter wider: 12.5 for the shown list and 25
// for band 2. So 11 stays shown and 13 does not, 22 stays in band 2 and 26 drops to band 1.
TEST_F(WorldBandsTest, ViewLadderFollowsTheScaledRangesWithHysteresis) {
  OneViewer(10.0f);  // band scales 4 and 2: band 1 from 40, band 2 from 20, shown from 10
  struct Step {
    float x;
    uint8_t code;
  };
  const uint32_t object = NewBandObject(Bits::kPartsObject, 0, 100.0f);
  BandFile(world_, A::kView, object, 0);
  Obj(object).count = 2;
  const Step steps[] = {{30.0f, 1}, {15.0f, 2}, {5.0f, kTop}, {11.0f, kTop}, {13.0f, 2}, {22.0f, 2}, {26.0f, 1}};
  for (const Step s : steps) {
    SCOPED_TRACE(s.x);
    math::Store(At<math::Vec3>(math::ObjectPositionPtr(object)), math::Vec3f{s.x, 0.0f, 0.0f});
    // From the shown list down to band 0, so an object climbs at most one band per round: one
    // filed into band 1 by the last sweep is not looked at again until the next step.
    ViewShownSweep(world_, 100);
    ViewBand2Sweep(world_, 100);
    ViewBandMidSweep(world_, kMidBand, 100);
    ViewBand0Sweep(world_, 100);
    EXPECT_EQ(Code(object, A::kView), s.code);
    EXPECT_EQ(ParticleBlockOf(object) != 0, s.code == kTop) << "the parts hold their blocks while shown";
  }
  ExpectBandInvariant("ladder");
}

TEST_F(WorldBandsTest, FullRefreshOnEmptyListsTouchesNoObject) {
  WorldBandsFullRefresh(world_);
  for (const BandSet set : {A::kActivity, A::kView}) {
    for (const uint8_t code : {uint8_t(0), uint8_t(1), uint8_t(2), kTop, kPark}) {
      EXPECT_EQ(uint32_t(Rec(set, code).count), 0u);
      EXPECT_EQ(uint32_t(Rec(set, code).sweep_read), 0u);
    }
  }
  EXPECT_TRUE(calls_.empty());
}

// One refresh takes the climber through all bands, yet it is activated once. Unlike a sweep, the
// refresh leaves the out-of-range node that is still fading un-culled at full weight. The faded
// one goes to band 2, as 15 lies between 12.5 and 25.
TEST_F(WorldBandsTest, FullRefreshActivatesOnceAndUnCullsEveryShownNode) {
  ActiveView(10.0f);  // band scales 4 and 2: shown up to 12.5, band 2 up to 25
  const uint32_t climber = NewBandObject(Bits::kBoundsBox);
  BandFile(world_, A::kActivity, climber, 0);
  Obj(climber).count = 2;
  // Out of range, one with its fade still running and one whose fade ran out.
  const uint32_t fading = NewBandObject(Bits::kRenderObject, 0, 15.0f);
  const uint32_t faded = NewBandObject(Bits::kRenderObject, 0, 15.0f);
  for (const uint32_t object : {fading, faded}) WorldInsertObject(world_, object);
  RenderNodeFadeSet(Obj(fading).render, 0.5f);
  RenderNodeFadeSet(Obj(faded).render, kFadeZero);
  // The two insertions must not count among the calls of the refresh.
  calls_.clear();
  WorldBandsFullRefresh(world_);
  EXPECT_EQ(Code(climber, A::kActivity), kTop);
  EXPECT_EQ(CallCount("UpdateManagerAdd"), 1u);
  EXPECT_EQ(Code(fading, A::kView), kTop);
  EXPECT_FALSE(Node(fading).flags & NodeFlags::kCulled);
  EXPECT_EQ(Node(fading).weight_scale, 255);
  EXPECT_EQ(Code(faded, A::kView), 2);
  ExpectBandInvariant("refreshed");
}

// A state change moves the object straight to its list, skipping the bands between. The caller
// writes the new state first and passes the old one, and the difference between them decides what
// is refiled.
TEST_F(WorldBandsTest, StateChangesRefileAtOnce) {
  const uint32_t object = NewBandObject(Bits::kRenderObject | Bits::kBoundsBox);
  BandFile(world_, A::kActivity, object, 0);
  BandFile(world_, A::kView, object, kTop);
  Obj(object).count = 3;
  // BandFile sets only the place in the list, so the shown bits that belong to the top list are
  // set separately.
  BandShownSet(Obj(object), true);

  ObjectStateChanged(world_, object, 0, 1);  // the same flags: nothing
  EXPECT_EQ(Code(object, A::kActivity), 0);
  EXPECT_TRUE(calls_.empty());

  Obj(object).state = State::kKeepActive;
  ObjectStateChanged(world_, object, 0, 1);
  EXPECT_EQ(Code(object, A::kActivity), kTop);
  EXPECT_EQ(CallCount("UpdateManagerAdd"), 1u);
  Obj(object).state = 0;
  // Losing the flag does not push the object down; lowering it is left to the sweeps.
  ObjectStateChanged(world_, object, State::kKeepActive, 1);
  EXPECT_EQ(Code(object, A::kActivity), kTop);

  Obj(object).state = State::kDormant;
  ObjectStateChanged(world_, object, 0, 1);
  EXPECT_EQ(Code(object, A::kActivity), kPark);
  EXPECT_FALSE(Obj(object).flags8 & Flags::kActive);
  Obj(object).state = 0;
  ObjectStateChanged(world_, object, State::kDormant, 1);
  EXPECT_EQ(Code(object, A::kActivity), kTop);
  EXPECT_TRUE(Obj(object).flags8 & Flags::kActive);
  // The second add comes from waking up: the dormant state had deactivated the object, so
  // returning to the top activates it again.
  EXPECT_EQ(CallCount("UpdateManagerAdd"), 2u);

  Obj(object).state = State::kHidden;
  Node(object).light_signature = 1;  // gone once its lights are flushed
  ObjectStateChanged(world_, object, 0, 1);
  EXPECT_EQ(Code(object, A::kView), kPark);
  EXPECT_TRUE(Node(object).flags & NodeFlags::kCulled);
  EXPECT_EQ(Node(object).weight_scale, 0);
  EXPECT_EQ(uint32_t(Node(object).light_signature), 0u);
  Obj(object).state = 0;
  ObjectStateChanged(world_, object, State::kHidden, 0);
  EXPECT_EQ(Code(object, A::kView), kTop);
  EXPECT_FALSE(Node(object).flags & NodeFlags::kCulled);
  EXPECT_EQ(Node(object).weight_scale, 255);
  ExpectBandInvariant("after the changes");
}

// The object was never inserted, so even a change that clears dormant and hidden must not file it.
// Filing here would add an entry without the reference that insertion takes.
TEST_F(WorldBandsTest, StateChangesLeaveASetTheObjectHasLeft) {
  const uint32_t object = NewBandObject(Bits::kRenderObject, State::kDormant | State::kHidden);
  ObjectStateChanged(world_, object, State::kDormant | State::kHidden, 1);
  Obj(object).state = 0;
  ObjectStateChanged(world_, object, State::kDormant | State::kHidden, 1);
  EXPECT_TRUE(Live(A::kActivity, kTop).empty());
  EXPECT_TRUE(Live(A::kView, kTop).empty());
  ExpectBandInvariant("never entered");
}

TEST_F(WorldBandsTest, ARefusedGrowthDropsNoObject) {
  const uint32_t object = NewBandObject(Bits::kPartsObject);
  WorldInsertObject(world_, object);
  w().shown_list.growth = 1.0f;  // a full shown list cannot grow
  w().view_bands[2].growth = 1.0f;
  const uint32_t capacity = w().shown_list.capacity;
  // Starts at 1 because the first object already holds a slot.
  for (uint32_t i = 1; i < capacity; ++i) {
    const uint32_t filler = NewBandObject(Bits::kPartsObject);
    WorldInsertObject(world_, filler);
  }
  ASSERT_EQ(uint32_t(w().shown_list.count), capacity);
  const uint32_t refused = NewBandObject(Bits::kPartsObject);
  // The two sets are filed independently: the full shown list refuses the object while the
  // activity set takes it and its one reference.
  WorldInsertObject(world_, refused);
  EXPECT_EQ(Obj(refused).view_index, kNoBandIndex);
  EXPECT_EQ(Obj(refused).count, 2);  // the activity set took it
  // A move to band 2 that cannot append keeps the object in the shown list.
  w().view_slots.count = 1;
  w().viewers[0].range = 1.0f;
  w().viewers[0].inverse_range_squared = 1.0f;
  math::Store(At<math::Vec3>(math::ObjectPositionPtr(object)), math::Vec3f{50.0f, 0.0f, 0.0f});
  WorldListRecord& band2 = w().view_bands[2];
  // Band 2 is made full with a single planted entry, and its growth of 1 rules out a larger block.
  // The sweep must append there before it gives up the old entry, or the object would be in
  // neither list.
  band2.data = NewZeroed(4);
  band2.capacity = 1;
  band2.count = 1;
  // Even 0 percent visits one entry, and the first is the object just moved out of range.
  ViewShownSweep(world_, 0);
  EXPECT_EQ(Code(object, A::kView), kTop);
  // The planted entry belongs to no object, so it is taken out before the invariant is checked.
  band2.count = 0;
  ExpectBandInvariant("refused");
}

TEST_F(WorldBandsTest, RemovalTagsTheListTheCodeNamesWhateverTheShownBitsSay) {
  // The range rebuild lists a held node in the hidden list with its shown bits set.
  const uint32_t held = NewBandObject(Bits::kRenderObject, State::kHidden);
  ASSERT_TRUE(GrowVectorPushPair(world_ + offsetof(WorldRecord, placed_list), held, 0));
  const uint32_t shown = NewBandObject(Bits::kRenderObject);
  // Inserted but not put in the placed list, so the rebuild does not file it again.
  WorldInsertObject(world_, shown);
  RangeListsRebuild(world_);
  ASSERT_EQ(Code(held, A::kView), kPark);
  ASSERT_TRUE(Obj(held).flags8 & Flags::kShownBits);
  // Choosing the list by the shown bits would look in the shown list and leave the entry in the
  // hidden one behind.
  WorldRemoveObject(world_, held);
  EXPECT_TRUE(Live(A::kView, kPark).empty());
  EXPECT_EQ(Live(A::kView, kTop), std::vector<uint32_t>{});  // the rebuild released the other
  EXPECT_EQ(Obj(held).count, 1);
  ExpectBandInvariant("removed");
}

// Bands 0 and 2 have sweeps of their own. Given another band, the middle sweeps must do nothing,
// although this object, which is not dormant, would climb from band 2.
TEST_F(WorldBandsTest, MiddleSweepsTakeOnlyBandOne) {
  const uint32_t object = NewBandObject(0);
  BandFile(world_, A::kActivity, object, 2);
  BandFile(world_, A::kView, object, 0);
  Obj(object).count = 3;
  BandListStep(world_, 2, 100);
  ViewBandMidSweep(world_, 0, 100);
  EXPECT_EQ(Code(object, A::kActivity), 2);
  EXPECT_EQ(Code(object, A::kView), 0);
  ExpectBandInvariant("unchanged");
}

TEST_F(WorldBandsTest, AnIndexPastSixteenBitsIsRefused) {
  WorldListRecord& dormant = w().dormant_list;
  dormant.data = NewZeroed(0x10000 * 4);
  dormant.capacity = 0x10000;
  // The storage still has room, but the next entry would get kNoBandIndex as its index, the very
  // value that marks an object as not filed. The insertion is refused without taking a reference.
  dormant.count = kNoBandIndex;
  const uint32_t object = NewBandObject(0, State::kDormant);
  WorldInsertObject(world_, object);
  EXPECT_EQ(Obj(object).activity_index, kNoBandIndex);
  EXPECT_EQ(Obj(object).count, 1);
  EXPECT_EQ(uint32_t(dormant.count), kNoBandIndex);
}

}  // namespace
}  // namespace tarn::app::test
