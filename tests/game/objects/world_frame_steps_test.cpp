// The world's per-frame steps: the instance phases over the controller's links and the world's
// object sets, the end-of-frame step of an object, and the entry vector's sort order.
#include "game/objects/world_frame_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/app/world_controller.h"
#include "game/characters/object_sets.h"
#include "game/core/step_order_log.h"
#include "game/objects/counted_record40.h"
#include "game/objects/flag_byte.h"
#include "game/objects/object_services.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "tests/game/app/world_list_fixture.h"

namespace tarn::objects {
namespace {

using app::test::Bits;
using core::StepOrderEntry;
using Calls = std::vector<core::StepOrderEntry>;

// Runs the frame steps over a controller and a world built by hand and records the logged steps in
// calls_, so a test can check both the objects' final state and which steps ran.
class WorldFrameStepsTest : public app::test::WorldListTest {
 protected:
  void SetUp() override {
    WorldListTest::SetUp();
    // Installed after the base set-up, so that steps logged while the base fixture is being built
    // stay out of calls_.
    previous_ = core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // The log points into this fixture, so the previous one goes back before the fixture and its
    // vector are destroyed.
    core::StepOrderLogInstall(previous_);
    *app::kWorldController = 0;
    WorldListTest::TearDown();
  }

  // A controller whose link records step the given objects, in order.
  uint32_t NewController(const std::vector<uint32_t>& objects, uint8_t enabled) {
    const uint32_t controller = NewZeroed(sizeof(app::WorldController));
    app::WorldController& c = At<app::WorldController>(controller);
    c.alias_table = NewZeroed(uint32_t(objects.size() * sizeof(app::ControllerAliasEntry)));
    c.alias_count = uint32_t(objects.size());
    c.keyed_tables_present = enabled;
    // Each object becomes the alias_key of its own link record, in the given order. The target_key
    // stays 0 until a test fills it in.
    for (size_t i = 0; i < objects.size(); ++i) At<app::ControllerAliasEntry>(Record(controller, i)).alias_key = objects[i];
    *app::kWorldController = controller;
    return controller;
  }
  uint32_t Record(uint32_t controller, size_t i) {
    return At<app::WorldController>(controller).alias_table + uint32_t(i * sizeof(app::ControllerAliasEntry));
  }
  // Allocates the set's header plus four bytes for each member, so three members add 12 bytes. A
  // member may be 0, which leaves an empty entry inside the count.
  uint32_t NewGroup(const std::vector<uint32_t>& members) {
    const uint32_t group = NewZeroed(uint32_t(characters::ObjectSetBytes(0) + 4 * members.size()));
    At<characters::ObjectSet>(group).entry_count = uint16_t(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      At<orvix::be<uint32_t>>(characters::ObjectSetHeldAddress(group, uint32_t(i))) = members[i];
    }
    return group;
  }
  bool Pending(uint32_t object) { return Obj(object).flags8 & ObjectFlagBits::kLinkStepPending; }
  // Replaces the whole flag byte, so the other bits of flags8 are cleared as well.
  void SetPending(uint32_t object) { Obj(object).flags8 = ObjectFlagBits::kLinkStepPending; }

  // Keeps the logged calls whose step has one of the given names, in the order they ran, so that a
  // test can leave other steps out of its comparison.
  Calls CallsOf(std::initializer_list<const char*> routines) const {
    Calls kept;
    for (const core::StepOrderEntry& call : calls_) {
      for (const char* r : routines) {
        if (call.step == r) kept.push_back(call);
      }
    }
    return kept;
  }

  Calls calls_;
  Calls* previous_ = nullptr;
};

TEST_F(WorldFrameStepsTest, InstancePhasesRefreshMarkAndRebuildInTheirOrder) {
  constexpr uint32_t kComposite = ObjectTypeBits::kChildTable;
  const uint32_t pending_member = NewObject(0);
  const uint32_t applied_member = NewObject(kComposite);
  const uint32_t lone = NewObject(kComposite);  // in no group
  const uint32_t source = NewObject(0);
  SetPending(pending_member);
  SetPending(lone);
  // The links name all three objects, but the groups below hold only two of them. The object lone
  // can therefore be reached through its link and not through a set.
  const uint32_t controller = NewController({pending_member, lone, applied_member}, 1);
  for (size_t i = 0; i < 3; ++i) At<app::ControllerAliasEntry>(Record(controller, i)).target_key = source;
  W().character_slots[0] = NewGroup({});  // an empty group
  // Slots 1 and 2 stay empty and the first member is 0, so the walk over the sets has to pass both
  // a null group and a null member.
  W().character_slots[3] = NewGroup({0, pending_member, applied_member});
  // A second world is made current before the step runs on world_; otherwise the check that the
  // current world comes back could not tell a restored value from one left behind.
  const uint32_t other = NewZeroed(sizeof(app::WorldRecord));
  *app::kCurrentWorld = other;

  WorldLinkRecordsStep(world_, 0);

  EXPECT_EQ(CallsOf({"WorldObjectsStep"}), (Calls{{"WorldObjectsStep", {world_, 0, 0}}}));
  // Both composite instances were synced with their source, which has no composite data.
  for (const uint32_t o : {applied_member, lone}) EXPECT_EQ(Obj(o).type & kComposite, 0u);
  EXPECT_TRUE(Pending(pending_member)) << "marked again, and rebuilt by nobody: no composite data";
  // The test set the pending bit on lone and not on applied_member; both have to end without it.
  EXPECT_FALSE(Pending(applied_member));
  EXPECT_FALSE(Pending(lone)) << "the instance of a link outside every set is rebuilt too";
  EXPECT_FALSE(Pending(source));
  EXPECT_EQ(*app::kCurrentWorld, other) << "the current world comes back after the world's step";
}

TEST_F(WorldFrameStepsTest, WithoutEnabledBuffersOnlyTheWorldsObjectStepRuns) {
  const uint32_t object = NewObject(ObjectTypeBits::kChildTable);
  SetPending(object);
  NewController({object}, 0);
  W().character_slots[0] = NewGroup({object});
  WorldLinkRecordsStep(world_, 0);
  // The whole log is compared here, without a filter, so one extra logged step would fail the
  // test. The pending bit left on the object shows that the instance phases passed it by.
  EXPECT_EQ(calls_, (Calls{{"WorldObjectsStep", {world_, 0, 0}}}));
  EXPECT_TRUE(Pending(object));
}

TEST_F(WorldFrameStepsTest, AnIdleObjectAsksForTheIdleBitsUnlessItStandsFirstForItsCountedRecord) {
  struct Case {
    const char* name;
    uint32_t type;
    uint8_t kind;
    // Entry 0 decides the last two cases: the same extension and kind give no idle bits when that
    // entry names the object, and give them when it names another one.
    bool first_entry;  // the object is entry 0 of its extension's counted record
    bool idle_bits;
  };
  const Case cases[] = {
      {"idle", Bits::kPlaced, 0, false, true},
      {"busy: animation record", Bits::kPlaced | Bits::kAnimation, 0, false, false},
      {"busy: parts object", Bits::kPartsObject, 0, false, false},
      {"first entry of its record", Bits::kExtension, GameObjectKind::kCountedEntry, true, false},
      {"second entry of its record", Bits::kExtension, GameObjectKind::kCountedEntry, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewObject(c.type);
    Obj(object).kind = c.kind;
    if (c.type & Bits::kExtension) {
      const uint32_t record = NewZeroed(sizeof(CountedRecord40));
      const uint32_t entry = NewZeroed(sizeof(CountedRecord40Entry));
      // In the row for the second entry, entry 0 names a newly made object. The list still has one
      // entry, so the outcome rests on entry 0 differing from the tested object.
      At<CountedRecord40Entry>(entry).object = c.first_entry ? object : NewObject(0);
      At<CountedRecord40>(record).edges.data = NewZeroed(4);
      // The edges data is an array of entry addresses and not of entries: the object is reached
      // from the record through this word and then through the entry.
      At<orvix::be<uint32_t>>(At<CountedRecord40>(record).edges.data) = entry;
      At<CountedRecord40>(record).edges.count = 1;
      At<CountedRecord40>(record).edges.capacity = 1;
      Holder(object).counted_record = record;
    }
    // What SetObjectFlags makes of the idle bits on a twin of the object.
    const uint32_t twin = NewObject(c.type);
    // The expected state comes from applying the same bits to an object of the same type, so the
    // test needs no fixed value that depends on how SetObjectFlags treats each type.
    SetObjectFlags(twin, kIdleStateBits);
    const uint16_t before = Obj(object).state;
    GameObjectFrameStep(0, object);
    EXPECT_EQ(uint16_t(Obj(object).state), c.idle_bits ? uint16_t(Obj(twin).state) : before);
  }
}

TEST_F(WorldFrameStepsTest, AKindThreeObjectLosesItsRenderObjectAndABoundedOneIsUpdatedOnce) {
  const uint32_t dropping = NewObject(Bits::kPlaced | Bits::kRenderObject);
  Obj(dropping).kind = GameObjectKind::kDropsRender;
  GameObjectFrameStep(0, dropping);
  // Both signs of the render object have to go, the type bit and the pointer, so that the two
  // still agree after the step.
  EXPECT_EQ(Obj(dropping).type & Bits::kRenderObject, 0u);
  EXPECT_EQ(Obj(dropping).render, 0u);

  const uint32_t bounded = NewObject(0);
  // The type word is applied to an existing object so that the bounds record is created with it;
  // the assertion makes sure of that before the step is tried.
  GameObjectApplyTypeWord(bounded, Bits::kPlaced | Bits::kBoundsBox);
  ASSERT_NE(Obj(bounded).bounds, 0u);
  // Cleared so that the written bit found afterwards must come from the frame step and not from
  // the set-up.
  Obj(bounded).box_written = 0;
  GameObjectFrameStep(0, bounded);
  EXPECT_EQ(Obj(bounded).state & ObjectStateBits::kUpdateRequest, 0) << "the update bit goes again";
  EXPECT_NE(Obj(bounded).box_written & kBoxWritten, 0u) << "the update rebuilt the world box";
}

// Entries of the entry vector: records by their flag byte, the first object's box minimum x.
TEST_F(WorldFrameStepsTest, EntriesSortByRankAndLiveAreaOwnersByTheirFirstObjectsMinimumX) {
  // Builds a record whose entry 0 names an object only when with_object is set. The min_x value is
  // stored only when there are bounds as well, so the 0.0f given for the other records has no
  // effect.
  auto record = [&](uint8_t flags, float min_x, bool with_object, bool with_bounds) {
    const uint32_t r = NewZeroed(sizeof(CountedRecord40));
    At<CountedRecord40>(r).flags = flags;
    if (with_object) {
      const uint32_t object = NewObject(0);
      if (with_bounds) {
        Obj(object).bounds = NewZeroed(sizeof(math::Aabb));
        At<math::Aabb>(Obj(object).bounds).min.x = min_x;
      }
      const uint32_t entry = NewZeroed(sizeof(CountedRecord40Entry));
      At<CountedRecord40Entry>(entry).object = object;
      At<CountedRecord40>(r).edges.data = NewZeroed(4);
      At<orvix::be<uint32_t>>(At<CountedRecord40>(r).edges.data) = entry;
      At<CountedRecord40>(r).edges.count = 1;
      At<CountedRecord40>(r).edges.capacity = 1;
    }
    return r;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const uint32_t own_low = record(RecordFlagBits::kOwnArea, -3.0f, true, true);
  // Carries the shared bit beside the own-area bit and is still expected to compare with own_low
  // by key: -3 against 7 gives a negative result, and the reverse a positive one.
  const uint32_t own_high = record(RecordFlagBits::kOwnArea | RecordFlagBits::kSharedArea, 7.0f, true, true);
  // A NaN is neither less than, equal to nor greater than another number. The table expects 1 with
  // this record on either side.
  const uint32_t own_nan = record(RecordFlagBits::kOwnArea, nan, true, true);
  // Without bounds or without an object a record takes the default key. Two such records compare
  // equal, and the default stands above own_low's -3.
  const uint32_t own_no_bounds = record(RecordFlagBits::kOwnArea, 0.0f, true, false);
  const uint32_t own_no_object = record(RecordFlagBits::kOwnArea, 0.0f, false, false);
  const uint32_t shared = record(RecordFlagBits::kSharedArea, 0.0f, false, false);
  const uint32_t shared_too = record(RecordFlagBits::kSharedArea | RecordFlagBits::kUnlinked, 5.0f, true, true);
  const uint32_t unlinked = record(RecordFlagBits::kUnlinked, 0.0f, false, false);
  const uint32_t plain = record(0, 0.0f, false, false);
  // This is own_low's address with the tag added. The plain record sorts before it although
  // own_low has the own-area bit, so the tag outweighs the record's flags.
  const uint32_t tagged = own_low | app::kWorldListTag;
  struct Case {
    const char* name;
    uint32_t a, b;
    int32_t sign;
  };
  const Case cases[] = {
      {"own area before shared", shared, own_low, 1},
      {"shared before unlinked", shared, unlinked, -1},
      {"unlinked before plain", plain, unlinked, 1},
      {"plain before tagged", plain, tagged, -1},
      {"own by key", own_low, own_high, -1},
      {"own by key, reversed", own_high, own_low, 1},
      {"no bounds takes the default key", own_no_bounds, own_no_object, 0},
      {"default key against a lower one", own_no_bounds, own_low, 1},
      {"a key that is not a number", own_nan, own_low, 1},
      {"not a number either way", own_low, own_nan, 1},
      {"equal ranks other than 0", shared, shared_too, 0},
      {"tagged against tagged", tagged, tagged, 0},
  };
  // The comparison takes the addresses of two list words, as a sort callback does, and not the
  // records themselves. The pair stands in for two neighbouring elements of the vector.
  const uint32_t pair = NewZeroed(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<orvix::be<uint32_t>>(pair) = c.a;
    At<orvix::be<uint32_t>>(pair + 4) = c.b;
    const int32_t result = WorldObjectCompare(pair, pair + 4);
    // Only the sign is part of the expectation, so a result of any size is reduced to -1, 0 or 1
    // before it is compared.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << result;
  }
}

}  // namespace
}  // namespace tarn::objects
