// The instance walks over the world controller's link table: a source is refreshed before its
// instances whatever the table order, a cycle of sources and counts past the tables' room are
// refused, and the four phases of the world's frame step run only while tracking is on.
#include "game/characters/instance_links.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/app/world_controller.h"
#include "game/app/world_record.h"
#include "game/app/world_switch.h"
#include "game/characters/object_sets.h"
#include "game/core/step_order_log.h"
#include "game/objects/game_object.h"
#include "game/script/component_set.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::characters {
namespace {

using core::StepOrderEntry;
using orvix::be;
using Calls = std::vector<core::StepOrderEntry>;

// A state bit that the refresh copies from source to instance: it shows which sources were
// refreshed before their instances.
constexpr uint16_t kProbeState = 0x0100;

// Builds a private world controller with both tables present and empty, and publishes it through
// the global pointer, which the code under test reads. The helpers append to these tables in the
// order of the calls, so a test controls the table order by the order in which it adds links.
class InstanceLinksTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    previous_ = core::StepOrderLogInstall(&calls_);
    controller_ = NewZeroed(sizeof(app::WorldController));
    Controller().keyed_tables_present = 1;
    Controller().alias_table = NewZeroed(kRoom * sizeof(InstanceLink));
    Controller().keyed_table = NewZeroed(kRoom * sizeof(SourceRecord));
    *app::kWorldController = controller_;
    world_ = NewZeroed(sizeof(app::WorldRecord));
  }
  // The global pointer is reset before the base fixture is torn down, so that no later test finds
  // this test's controller through it.
  void TearDown() override {
    *app::kWorldController = 0;
    core::StepOrderLogInstall(previous_);
    GameObjectTest::TearDown();
  }

  // Entries in each of the two default tables. AddLink and AddRecord do not check it, so a test
  // that needs more must install larger tables first.
  static constexpr uint32_t kRoom = 8;

  app::WorldController& Controller() { return At<app::WorldController>(controller_); }
  // The table address is read from the controller on each call, so a test may replace the table
  // halfway and the helpers follow.
  InstanceLink& LinkAt(uint32_t i) { return At<InstanceLink>(Controller().alias_table + i * uint32_t(sizeof(InstanceLink))); }
  uint32_t LinkAddress(uint32_t i) { return Controller().alias_table + i * uint32_t(sizeof(InstanceLink)); }

  // Appends a link as the object creation does: the instance marked.
  uint32_t AddLink(uint32_t instance, uint32_t source) {
    // The old count is the new link's index. With two links present the next one goes to index 2
    // and the count becomes 3.
    const uint32_t i = Controller().alias_count;
    LinkAt(i).instance = instance;
    LinkAt(i).source = source;
    Mark(instance);
    Controller().alias_count = i + 1;
    return LinkAddress(i);
  }
  void AddRecord(uint32_t source) {
    const uint32_t i = Controller().keyed_count;
    At<SourceRecord>(Controller().keyed_table + i * uint32_t(sizeof(SourceRecord))).source = source;
    Controller().keyed_count = i + 1;
  }
  // Only the mark is added, and the object's other flag bits stay as they are.
  void Mark(uint32_t object) { Object(object).flags8 = uint8_t(Object(object).flags8 | kRefreshMark); }
  bool Marked(uint32_t object) { return (Object(object).flags8 & kRefreshMark) != 0; }
  uint16_t State(uint32_t object) { return Object(object).state; }

  // An object set in world slot `slot` holding the objects.
  void SetObjects(uint32_t slot, std::initializer_list<uint32_t> objects) {
    // The set is sized for exactly the objects given. An empty list gives a valid set with no
    // entries, and a zero in the list gives an empty entry, which the walks must skip.
    const uint32_t set = NewZeroed(ObjectSetBytes(uint32_t(objects.size())));
    At<ObjectSet>(set).entry_count = uint16_t(objects.size());
    uint32_t i = 0;
    for (uint32_t o : objects) At<be<uint32_t>>(ObjectSetHeldAddress(set, i++)) = o;
    At<app::WorldRecord>(world_).character_slots[slot] = set;
  }
  Calls CallsOf(const char* routine) const {
    Calls kept;
    for (const core::StepOrderEntry& c : calls_) {
      if (c.step == routine) kept.push_back(c);
    }
    return kept;
  }

  uint32_t controller_ = 0;
  uint32_t world_ = 0;
  Calls calls_;
  Calls* previous_ = nullptr;
};

TEST_F(InstanceLinksTest, ASourceIsRefreshedBeforeItsInstancesWhateverTheTableOrder) {
  // root <- middle <- leaf; only the root carries variant data.
  struct Case {
    const char* name;
    bool leaf_first;  // the leaf's link comes before the middle's
  };
  for (const Case& c : {Case{"leaf's link first", true}, Case{"middle's link first", false}}) {
    SCOPED_TRACE(c.name);
    // Resetting the counts is enough to reuse the tables, because AddLink and AddRecord write
    // their fields again from index 0.
    Controller().alias_count = 0;
    Controller().keyed_count = 0;
    const uint32_t root = NewObject(0), middle = NewObject(0), leaf = NewObject(0);
    Object(root).state = kProbeState;
    AddRecord(root);
    // Link 0 is the leaf's in the first case and the middle's in the second. The walk below starts
    // at the leaf's link either way: link 0 or link 1.
    const uint32_t first = c.leaf_first ? AddLink(leaf, middle) : AddLink(middle, root);
    if (c.leaf_first) {
      AddLink(middle, root);
    } else {
      AddLink(leaf, middle);
    }
    InstanceRefreshWalk(c.leaf_first ? first : LinkAddress(1));
    EXPECT_EQ(State(middle), kProbeState);
    // Only the root starts with the probe state, so the leaf can have it only if the middle was
    // refreshed first. Refreshing the leaf first would have copied the middle's 0.
    EXPECT_EQ(State(leaf), kProbeState) << "the leaf was refreshed from its refreshed source";
    EXPECT_FALSE(Marked(middle));
    EXPECT_FALSE(Marked(leaf));
  }
}

TEST_F(InstanceLinksTest, ALinkWithoutSourceKeepsItsMarkAndASecondLinkOfTheSameObjectFindsItCleared) {
  const uint32_t lone = NewObject(0);
  AddLink(lone, 0);
  InstanceRefreshWalk(LinkAddress(0));
  // With source 0 there is nothing to refresh from, so the link is passed over and the mark stays.
  EXPECT_TRUE(Marked(lone));

  const uint32_t source = NewObject(0), other = NewObject(0), twice = NewObject(0);
  Object(source).state = kProbeState;
  Object(other).state = 0x0200;
  AddRecord(source);
  AddRecord(other);
  AddLink(twice, source);
  AddLink(twice, other);
  // The lone object took index 0, so the two links of this object are at 1 and 2. The search
  // returns the first match.
  EXPECT_EQ(InstanceLinkFind(twice), LinkAddress(1));
  InstanceRefreshObject(twice);
  EXPECT_EQ(State(twice), kProbeState) << "the first link names the object";
  // Starts past the first link, so the walk meets only the link to the other source. Had the mark
  // still been set, the state would have become 0x0200.
  InstanceRefreshWalk(LinkAddress(2));
  EXPECT_EQ(State(twice), kProbeState) << "the second visit finds the mark cleared";
}

// The source's script layout (group 7, entries 0 and 1) reaches the instance whether the instance
// had a set of its own or gains one.
TEST_F(InstanceLinksTest, ARefreshedInstanceTakesItsSourcesComponentSet) {
  using Bits = objects::ObjectTypeBits;
  // Goes through the extension on each use, because the instance may gain its extension and its
  // set only during the refresh.
  auto set_of = [&](uint32_t object) -> script::ComponentSet& {
    return At<script::ComponentSet>(Extension(object).component_set);
  };
  for (const bool instance_has_set : {true, false}) {
    SCOPED_TRACE(instance_has_set ? "the instance has a set" : "the instance has none");
    Controller().alias_count = 0;
    Controller().keyed_count = 0;
    const uint32_t source = NewObject(Bits::kComponentSet);
    const uint32_t instance = NewObject(instance_has_set ? Bits::kComponentSet : 0);
    Extension(source).component_set = script::ComponentSetCreate(14);
    set_of(source).group = 7;
    set_of(source).entry_mask = 3;
    if (instance_has_set) Extension(instance).component_set = script::ComponentSetCreate(14);
    AddRecord(source);
    InstanceRefreshWalk(AddLink(instance, source));
    ASSERT_TRUE(Object(instance).type & Bits::kComponentSet);
    ASSERT_NE(Extension(instance).component_set, 0u);
    // The contents are copied and the address is not. Sharing the source's set would make one set
    // belong to two objects.
    EXPECT_NE(Extension(instance).component_set, Extension(source).component_set) << "the instance keeps a set of its own";
    EXPECT_EQ(set_of(instance).group, 7);
    EXPECT_EQ(set_of(instance).entry_mask, 3);
  }
}

TEST_F(InstanceLinksTest, ACycleOfSourcesIsRefusedAndLeftUnmarked) {
  struct Case {
    const char* name;
    uint32_t length;  // objects on the cycle
  };
  for (const Case& c : {Case{"an object made from itself", 1}, Case{"two objects", 2}, Case{"three objects", 3}}) {
    SCOPED_TRACE(c.name);
    // Only the links start afresh. The source records add up over the cases, 1 + 2 + 3 = 6, which
    // still fits the room of 8.
    Controller().alias_count = 0;
    std::vector<uint32_t> ring;
    for (uint32_t i = 0; i < c.length; ++i) ring.push_back(NewObject(0));
    for (uint32_t i = 0; i < c.length; ++i) {
      // Each object gets a different state, so a copy from its neighbour would show. In the ring
      // of one a copy from itself would leave the 1 unchanged, and there the log count is what
      // proves the refusal.
      Object(ring[i]).state = uint16_t(i + 1);
      AddRecord(ring[i]);
    }
    // Each object is made from the next and the last from the first: for three objects 0 from 1, 1
    // from 2, 2 from 0. For one object the modulo gives the object itself.
    for (uint32_t i = 0; i < c.length; ++i) AddLink(ring[i], ring[(i + 1) % c.length]);
    orvix::test::LogCapture log;
    InstanceRefreshWalk(LinkAddress(0));
    EXPECT_EQ(log.Count("loops"), 1u);
    for (uint32_t i = 0; i < c.length; ++i) {
      EXPECT_EQ(State(ring[i]), i + 1) << "not refreshed";
      // A refused link loses its mark although nothing was copied. If it stayed marked, the same
      // loop would be found and logged again by each pass.
      EXPECT_FALSE(Marked(ring[i])) << "the frame's later passes do not walk it again";
    }
  }
}

TEST_F(InstanceLinksTest, AnInstanceHangingOffACycleIsStillRefreshed) {
  const uint32_t a = NewObject(0), b = NewObject(0), hanger = NewObject(0);
  Object(a).state = kProbeState;
  AddRecord(a);
  // The hanger's link comes first, so the walk enters the loop from outside: hanger to a, a to b,
  // b back to a. Only the links on the loop are refused, and the hanger still takes the state that
  // a already has.
  AddLink(hanger, a);
  AddLink(a, b);
  AddLink(b, a);
  orvix::test::LogCapture log;
  InstanceRefreshWalk(LinkAddress(0));
  EXPECT_EQ(log.Count("loops"), 1u);
  EXPECT_EQ(State(hanger), kProbeState);
  EXPECT_FALSE(Marked(hanger));
}

TEST_F(InstanceLinksTest, CountsPastTheTablesRoomAreNotWalked) {
  // The tables are really bigger than their room, so that what lies past the room is readable.
  constexpr uint32_t kPast = kInstanceTableCapacity + 1;
  Controller().alias_table = NewZeroed(kPast * sizeof(InstanceLink));
  Controller().keyed_table = NewZeroed(kPast * sizeof(SourceRecord));
  const uint32_t beyond = NewObject(0), source = NewObject(0);
  Object(source).state = kProbeState;
  // The count is set straight to the capacity, so the next link lands on the first index past the
  // room and the count ends one too high. The entries before it are all zero.
  Controller().alias_count = kInstanceTableCapacity;
  AddLink(beyond, source);  // index kInstanceTableCapacity
  Controller().keyed_count = kInstanceTableCapacity;
  AddRecord(source);
  // The count is cut to the capacity, not treated as an error that empties the table: the entries
  // within the room remain usable.
  EXPECT_EQ(InstanceLinkCount(), kInstanceTableCapacity);
  EXPECT_EQ(InstanceLinkFind(beyond), 0u);
  // The source does have a record, at the index just past the room, so finding nothing shows that
  // the search stops at the capacity.
  EXPECT_EQ(app::FindKeyedEntry16(controller_, source), 0u);
  EXPECT_EQ(app::FindKeyedEntry16(controller_, beyond), 0u);

  orvix::test::LogCapture log;
  InstancePhasesRun(world_, 0);
  // One message for each table and no more, although several phases look at the same counts.
  EXPECT_EQ(log.Count("room for 16384"), 2u) << "both tables";
  EXPECT_TRUE(Marked(beyond)) << "never reached";
  EXPECT_EQ(State(beyond), 0u);
}

TEST_F(InstanceLinksTest, ThePhasesRefreshSetsAndLinksThenMarkAllAndRebuildComposites) {
  constexpr uint32_t kComposite = kCompositeTypeBit;
  const uint32_t source = NewObject(0);
  Object(source).state = kProbeState;
  AddRecord(source);
  const uint32_t in_set = NewObject(0), composite = NewObject(kComposite), outside = NewObject(kComposite);
  AddLink(in_set, source);
  AddLink(composite, source);
  AddLink(outside, source);
  // With its mark cleared the refresh phases pass it by, so its state stays 0. The later mark
  // phase sets the mark again, which lets the composite phase reach it.
  Object(composite).flags8 = 0;  // reached by the mark phase only
  SetObjects(0, {});
  // Slot 5 begins with an empty entry and slots 1 to 4 hold no set. The walk must go past both to
  // reach the two objects.
  SetObjects(5, {0, in_set, composite});

  InstancePhasesRun(world_, 0);

  EXPECT_EQ(State(in_set), kProbeState);
  EXPECT_EQ(State(outside), kProbeState) << "refreshed through its link";
  EXPECT_EQ(State(composite), 0u) << "unmarked during the refresh phases";
  // Both composite instances were synced with their source, which has no composite data.
  for (const uint32_t o : {composite, outside}) EXPECT_EQ(Object(o).type & kComposite, 0u);
  // The refresh cleared this mark and the mark phase set it again. The composite phase clears the
  // mark only on what it handles, so this object goes into the next frame marked.
  EXPECT_TRUE(Marked(in_set)) << "no composite data: marked for the next frame's refresh";
  EXPECT_FALSE(Marked(composite));
  EXPECT_FALSE(Marked(outside));
}

TEST_F(InstanceLinksTest, ACompositeRebuildSavesThePreviousTransformOfTheInstanceAndItsChildren) {
  using Bits = objects::ObjectTypeBits;
  constexpr uint32_t kTracked = Bits::kPlaced | Bits::kSavedTransform;
  const uint32_t instance = NewObject(kCompositeTypeBit | kTracked), child = NewObject(kTracked);
  const uint32_t source = NewObject(kCompositeTypeBit);
  // The first child entry is empty, so the walk over the children must not stop at a zero.
  SetChildren(instance, {0, child});
  for (const uint32_t o : {instance, child}) {
    At<math::Vec3>(Object(o).transform) = math::Vec3{1.0f, 2.0f, 3.0f};
    // The saved transform lies directly behind the current position in the same block. It starts
    // at zero, so the values checked below can only have come from the current position.
    At<math::Vec3>(Object(o).transform + objects::kTransformPositionBytes) = math::Vec3{0.0f, 0.0f, 0.0f};
  }
  // The child has no link of its own and is reached only through the instance.
  InstanceCompositeWalk(AddLink(instance, source), world_);
  for (const uint32_t o : {instance, child}) {
    const math::Vec3f previous = math::Load(At<math::Vec3>(Object(o).transform + objects::kTransformPositionBytes));
    EXPECT_EQ(previous.x, 1.0f);
    EXPECT_EQ(previous.z, 3.0f);
  }
  EXPECT_FALSE(Marked(instance));
}

TEST_F(InstanceLinksTest, WithTrackingOffNothingRunsAndTheTablesMayBeAbsent) {
  const uint32_t object = NewObject(0);
  AddLink(object, NewObject(0));
  SetObjects(0, {object});
  Controller().keyed_tables_present = 0;
  InstancePhasesRun(world_, 0);
  // A refresh would have cleared the mark that AddLink set, so a mark still in place shows that
  // the phases did not run.
  EXPECT_TRUE(Marked(object));
  EXPECT_EQ(State(object), 0u);

  Controller().keyed_tables_present = 1;
  // The link count is still 1 while the table address is 0. The count must be reported as 0 then,
  // or the walks would read links from address 0.
  Controller().alias_table = 0;
  Controller().keyed_table = 0;
  InstancePhasesRun(world_, 0);
  EXPECT_EQ(InstanceLinkCount(), 0u);
  EXPECT_TRUE(Marked(object)) << "a set object without a link is only marked";
}

}  // namespace
}  // namespace tarn::characters
