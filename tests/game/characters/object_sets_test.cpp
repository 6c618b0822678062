// Object sets loaded from tool-written archives through the registry's load and link tables: the
// held objects follow the active sections (both mask words), at load, at each refresh and at the
// last release; damaged entry counts and short data are refused.
#include "game/characters/object_sets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/world_records/world_record_writer.h"

namespace tarn::characters {

// Ignores both arguments and hands back a zeroed block, so an object's reference count starts at
// 0. Whatever a test reads there later was added after the load.
uint32_t TestSetObjectLoad(uint32_t, uint32_t) { return core::NewLockedZeroed(sizeof(objects::GameObject)); }
TARN_GUEST_FUNCTION(TestSetObjectLoad);
uint32_t TestSetWorldLoad(uint32_t, uint32_t) { return core::NewLockedZeroed(sizeof(app::WorldRecord)); }
TARN_GUEST_FUNCTION(TestSetWorldLoad);

namespace {

using orvix::be;

constexpr uint16_t kWorldType = 0x0731;
// Game objects take consecutive ids from kFirstObject, 0x7000 to 0x7003 with the default four,
// clear of the ids of the set and the world.
constexpr uint32_t kSet = 0x800, kWorld = 0x900, kFirstObject = 0x7000;
const std::vector<uint8_t> kOneByte = {1};

// low covers sections 0 to 31 and high covers 32 to 63, so section 40 is bit 8 of high.
tools::ObjectSetEntryDesc E(uint32_t low, uint32_t high, uint32_t id) {
  tools::ObjectSetEntryDesc e;
  e.low = low;
  e.high = high;
  e.id = id;
  return e;
}
// Without a count the set states as many entries as it has. A given count replaces only the stated
// number: Desc(Entries(2), 3) claims three entries over data for two.
tools::ObjectSetDesc Desc(std::vector<tools::ObjectSetEntryDesc> entries, std::optional<uint16_t> count = {},
                          uint16_t flags = 0) {
  tools::ObjectSetDesc d;
  d.entries = std::move(entries);
  d.count = count;
  d.flags = flags;
  return d;
}
// All n entries share one id, so a large set needs a single archived object. The full low word
// makes them match whenever section 0 is active.
std::vector<tools::ObjectSetEntryDesc> Entries(uint32_t n) {
  return std::vector<tools::ObjectSetEntryDesc>(n, E(~0u, 0, kFirstObject));
}

class ObjectSetsTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    // The controller pointer lives at a fixed address, so its memory has to be committed before
    // the write below. The mask rounds the address down to the start of its 64 KB block.
    ASSERT_TRUE(env_->memory().Commit(app::kWorldController.address() & ~0xFFFFu, 0x10000));
    // Zeroed means world_count 0 and no slot-id table: until ActivateSection runs, no world counts
    // as loaded.
    controller_ = core::NewLockedZeroed(sizeof(app::WorldController));
    ASSERT_NE(controller_, 0u);
    *app::kWorldController = controller_;
  }
  // Clears the global before the base fixture ends, so it does not keep an address from this
  // test's heap.
  void TearDown() override {
    *app::kWorldController = 0;
    DataArchiveTest::TearDown();
  }
  // The archive: the set (its last dropped_ids ids left out), the game objects and the world.
  void OpenWith(const tools::ObjectSetDesc& set, uint32_t dropped_ids = 0, uint32_t objects = 4) {
    tools::DataArchiveWriter w;
    tools::MaterialStream s = tools::WriteObjectSet(set);
    // The ids are the last words of the stream, so shortening it removes ids and leaves the count
    // and masks whole. dropped_ids must not exceed the number of words, or the unsigned
    // subtraction wraps.
    s.words.resize(s.words.size() - dropped_ids);
    w.Add(kSet, tools::kObjectSetTypeCode, s.words, s.bytes);
    for (uint32_t i = 0; i < objects; ++i) w.Add(kFirstObject + i, objects::kGameObjectLoadKind, {}, kOneByte);
    w.Add(kWorld, kWorldType, {}, kOneByte);
    ASSERT_TRUE(Open(w));
    // The load table builds a set on its first acquisition; the acquire table runs
    // ObjectSetRefresh for a user of a set that is already loaded. Both have to be filled before
    // the first Acquire.
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    const uint32_t links = registry() + uint32_t(offsetof(core::ResourceRegistry, acquire_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, tools::kObjectSetTypeCode, TARN_GUEST_ADDRESS(ObjectSetLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(links, tools::kObjectSetTypeCode, TARN_GUEST_ADDRESS(ObjectSetRefresh)));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, objects::kGameObjectLoadKind, TARN_GUEST_ADDRESS(TestSetObjectLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kWorldType, TARN_GUEST_ADDRESS(TestSetWorldLoad)));
    // Comes after the registrations because it needs the world's loader. The address is kept so
    // that ActivateSection can list the world without loading it again.
    world_ = Acquire(kWorld);
    ASSERT_NE(world_, 0u);
  }
  // Each call takes a slot of its own and adds one reference, so acquiring the same id twice gives
  // a count of 2. Pending requests run before the slot is read, and a refused load returns 0.
  uint32_t Acquire(uint32_t id) {
    const uint32_t slot = NewSlot();
    At<be<uint32_t>>(slot) = 0;
    core::RegistryAcquireById(registry(), id, core::RequestState::kAddReference, 0, slot);
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  // Section k active: the loaded world's id stands at k of the slot-id table. -1: no world loaded.
  void ActivateSection(int k) {
    app::WorldController& c = At<app::WorldController>(controller_);
    if (k < 0) {
      c.world_count = 0;
      return;
    }
    // Allocated on the first activation and reused by later ones.
    if (c.slot_id_table == 0) c.slot_id_table = core::NewLockedZeroed(sizeof(app::ControllerSlotIdTable));
    app::ControllerSlotIdTable& t = At<app::ControllerSlotIdTable>(At<app::WorldController>(controller_).slot_id_table);
    // Wiping the table first leaves exactly one section active: going from 0 to 33 takes the
    // world's id out of slot 0.
    for (auto& id : t.ids) id = 0;
    t.ids[k] = kWorld;
    At<app::WorldController>(controller_).worlds[0] = world_;
    At<app::WorldController>(controller_).world_count = 1;
  }
  // Returns 0 both for an id the directory does not know and for an entry without an object, so 0
  // reads as "not loaded". It takes no reference, which leaves the counts as they were.
  uint32_t ObjectOf(uint32_t id) {
    const int32_t e = core::DirectoryFindId(dir(), id);
    return e < 0 ? 0 : uint32_t(entry(uint32_t(e)).object);
  }
  // Reads the 16-bit reference count at the start of a record; it serves sets and game objects
  // alike.
  uint16_t Count(uint32_t record) { return At<be<uint16_t>>(record); }
  uint32_t Held(uint32_t set, uint32_t i) { return At<be<uint32_t>>(ObjectSetHeldAddress(set, i)); }

  uint32_t controller_ = 0;
  uint32_t world_ = 0;
};

struct HoldCase {
  const char* name;
  uint32_t low, high;
  int active;  // the active section, -1 for no world loaded
  bool held;
};

class ObjectSetHoldTest : public ObjectSetsTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(ObjectSetHoldTest, AFreshSetHoldsTheObjectsOfTheActiveSections) {
  const HoldCase& c = GetParam();
  OpenWith(Desc({E(c.low, c.high, kFirstObject)}, {}, 0x0005));
  // The section has to be active before the set is acquired, since the load itself decides which
  // objects to hold.
  ActivateSection(c.active);
  const uint32_t set = Acquire(kSet);
  ASSERT_NE(set, 0u);
  const ObjectSet& s = At<ObjectSet>(set);
  EXPECT_EQ(s.flags, 0x0005);
  EXPECT_EQ(s.entry_count, 1);
  EXPECT_EQ(s.ids[0], kFirstObject);
  EXPECT_EQ(s.masks[0].low, c.low);
  EXPECT_EQ(s.masks[0].high, c.high);
  if (c.held) {
    EXPECT_NE(Held(set, 0), 0u);
    EXPECT_EQ(Held(set, 0), ObjectOf(kFirstObject));
    EXPECT_EQ(Count(Held(set, 0)), 1) << "one reference of the set's";
  } else {
    EXPECT_EQ(Held(set, 0), 0u);
    EXPECT_EQ(ObjectOf(kFirstObject), 0u) << "never loaded";
  }
}

// Section k belongs to word k / 32, bit k % 32. Sections 8 and 40 share bit 8 and differ only in
// the word, so the pairs that cross them fail if the wrong word is read or a shift wraps at 32.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectSetHoldTest,
    ::testing::Values(HoldCase{"first_word", 1u << 3, 0, 3, true},
                      HoldCase{"first_word_other_section", 1u << 3, 0, 4, false},
                      HoldCase{"second_word_high_section", 0, 1u << 8, 40, true},
                      HoldCase{"second_word_low_section", 0, 1u << 8, 8, false},
                      HoldCase{"first_word_bit_is_not_section_32_plus", 1u << 8, 0, 40, false},
                      HoldCase{"no_world_loaded", ~0u, ~0u, -1, false},
                      HoldCase{"no_sections_at_all", 0, 0, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectSetsTest, AnEntryWithoutAnIdNeverAcquires) {
  // The first entry's masks cover all sections, so only its missing id can keep it empty. The
  // second shows that the entries after it are still handled.
  OpenWith(Desc({E(~0u, ~0u, tools::kNoStreamId), E(~0u, 0, kFirstObject)}));
  ActivateSection(0);
  const uint32_t set = Acquire(kSet);
  ASSERT_NE(set, 0u);
  EXPECT_EQ(Held(set, 0), 0u);
  EXPECT_NE(Held(set, 1), 0u);
}

// A second user's acquisition refreshes through the link table; a release at count 2 leaves the
// set alive and refreshes it; the last release lets go of everything.
TEST_F(ObjectSetsTest, RefreshesFollowTheSectionsAndTheLastReleaseEndsTheSet) {
  // Entry 0 belongs to section 0, entry 1 to section 33 (bit 1 of the high word) and entry 2 to
  // both.
  OpenWith(Desc({E(1u << 0, 0, kFirstObject), E(0, 1u << 1, kFirstObject + 1), E(1u << 0, 1u << 1, kFirstObject + 2)}));
  ActivateSection(0);
  const uint32_t set = Acquire(kSet);
  ASSERT_NE(set, 0u);
  EXPECT_EQ(Count(set), 1);
  ASSERT_NE(Held(set, 0), 0u);
  EXPECT_EQ(Held(set, 1), 0u);
  const uint32_t both = Held(set, 2);
  ASSERT_NE(both, 0u);

  // Switching sections changes nothing in the set by itself; the acquisition that follows does the
  // refresh.
  ActivateSection(33);
  EXPECT_EQ(Acquire(kSet), set);
  EXPECT_EQ(Count(set), 2);
  EXPECT_EQ(Held(set, 0), 0u) << "its section went: released";
  EXPECT_EQ(ObjectOf(kFirstObject), 0u) << "the object's last reference went";
  EXPECT_NE(Held(set, 1), 0u) << "section 33 came";
  EXPECT_EQ(Held(set, 2), both) << "still overlapping: kept as it was";
  EXPECT_EQ(Count(both), 1);

  // The count goes from 2 to 1 here, and the refresh brings entry 0 back and drops entry 1.
  ActivateSection(0);
  RefCounted16ReleaseKB(set);
  ASSERT_EQ(Count(set), 1) << "alive";
  EXPECT_NE(Held(set, 0), 0u) << "refreshed on the release";
  EXPECT_EQ(Held(set, 1), 0u);

  // At this point the set holds objects 0 and 2 with one reference each, so both must leave the
  // registry along with it.
  RefCounted16ReleaseKB(set);
  EXPECT_EQ(ObjectOf(kSet), 0u) << "the set left the registry";
  for (const uint32_t id : {kFirstObject, kFirstObject + 1, kFirstObject + 2}) EXPECT_EQ(ObjectOf(id), 0u) << id;
}

struct DamagedCase {
  const char* name;
  tools::ObjectSetDesc set;
  const char* logged;
  uint32_t dropped_ids = 0;
};

class ObjectSetDamagedTest : public ObjectSetsTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(ObjectSetDamagedTest, IsRefusedWithNothingAcquired) {
  const DamagedCase& c = GetParam();
  OpenWith(c.set, c.dropped_ids);
  // Section 0 matches the entries' masks, so an accepted set would have loaded the first object.
  // Its absence below therefore comes from the refusal.
  ActivateSection(0);
  // Starts after the archive is opened, so only messages from the acquisition are counted.
  orvix::test::LogCapture log;
  EXPECT_EQ(Acquire(kSet), 0u);
  EXPECT_EQ(log.Count(c.logged), 1u);
  EXPECT_EQ(ObjectOf(kFirstObject), 0u);
}

// 384 is 0x180, whose low byte alone would read as 128, so the whole 16-bit count has to be
// compared. In the last case the masks are complete and only one of two ids is present.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectSetDamagedTest,
    ::testing::Values(DamagedCase{"count_129", Desc(Entries(129)), "room for 128"},
                      DamagedCase{"count_384_past_the_block", Desc(Entries(2), 384), "room for 128"},
                      DamagedCase{"count_above_its_masks", Desc(Entries(2), 3), "ends before its 3"},
                      DamagedCase{"ids_short_of_the_masks", Desc(Entries(2)), "ends before its 2", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The accepted side of the limit that count_129 breaks. The object is loaded once, yet each entry
// takes its own reference, which gives 128; index 127 is the last slot.
TEST_F(ObjectSetsTest, TheFullSetOf128Loads) {
  OpenWith(Desc(Entries(128)));
  ActivateSection(0);
  const uint32_t set = Acquire(kSet);
  ASSERT_NE(set, 0u);
  EXPECT_EQ(At<ObjectSet>(set).entry_count, 128);
  EXPECT_EQ(Held(set, 127), ObjectOf(kFirstObject));
  EXPECT_EQ(Count(ObjectOf(kFirstObject)), 128);
}

}  // namespace
}  // namespace tarn::characters
