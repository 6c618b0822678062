// The world loaders over archives written by the writer tool: a world with its section, object
// list, child world, entry vector, groups and chain loads whole; counts past the record's arrays
// keep their room and read on; the header's edge cases; the two list loaders' reserve and count
// bounds; the group sort's cases (out of range, duplicates); the fuzz seeds.
#include "game/objects/world_loaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/grow_vector.h"
#include "game/app/world_controller.h"
#include "game/app/world_create.h"
#include "game/app/world_record.h"
#include "game/areas/area_object.h"
#include "game/areas/table_record.h"
#include "game/characters/character_services.h"
#include "game/characters/object_sets.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/core/step_order_log.h"
#include "game/objects/creation/counted_record_loads.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"
#include "game/objects/object_release.h"
#include "game/sound/sound_front_end.h"
#include "tests/game/objects/fuzz/world_loaders_input.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/log_capture.h"
#include "tools/data_archive/world_blocks.h"
#include "tools/level_records/level_record_writer.h"

namespace tarn::objects {

// The groups of these tests: a u16 slot index.
uint32_t TestGroupLoad(uint32_t element, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    // The frame lives only in this block, so the guest stack space for the length is given back
    // before the stream is opened. A failed fetch leaves with 0, and no group is made.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    if (core::RegistryBlockFetch(dir, element, length.address()) == 0) return 0;
  }
  core::LoadStream s = core::LoadStream::Open(dir);
  const uint16_t index = s.U16();
  s.Commit();
  const uint32_t group = core::NewLockedZeroed(characters::ObjectSetBytes(0));
  // The slot index goes into the set's flags word, the same word the group sort's own tests fill
  // with an index. A failed allocation returns 0 without a write.
  if (group != 0) core::GuestRef<characters::ObjectSet>(group).flags = index;
  return group;
}
// Gives the loader a guest address, which OpenWorlds hands to the registry's handler table.
TARN_GUEST_FUNCTION(TestGroupLoad);

// The game objects of these tests: a cleared record.
uint32_t TestGameObjectLoad(uint32_t, uint32_t) { return core::NewLockedZeroed(sizeof(GameObject)); }
TARN_GUEST_FUNCTION(TestGameObjectLoad);

namespace {

using app::WorldController;
using orvix::be;
using app::WorldRecord;
using tools::kNoWorldBlockId;

constexpr uint16_t kGroupType = characters::kObjectSetKind;  // the groups are object sets
// Marks a list position without an object: the position still counts, and its object is expected
// to be 0.
constexpr uint32_t kNone = 0xFFFFFFFF;

std::vector<uint8_t> Byte() { return {1}; }
// Writes the index with the low byte first, so slot 64 becomes the bytes 0x40, 0x00.
std::vector<uint8_t> Index(uint16_t index) { return {uint8_t(index), uint8_t(index >> 8)}; }

// The tests write an archive, open it with the world loaders registered, acquire an id and compare
// the records built from it. Steps that the code logs are collected in calls_ for tests that need
// to know whether something ran.
class WorldLoadersTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    // The 64 KiB region around the global is committed before the controller's address is stored
    // there; the store needs memory behind it.
    ASSERT_TRUE(env_->memory().Commit(app::kWorldController.address() & ~0xFFFFu, 0x10000));
    controller_ = core::NewLockedZeroed(sizeof(WorldController));
    ASSERT_NE(controller_, 0u);
    *app::kWorldController = controller_;
    core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // The log is detached first because calls_ belongs to the fixture. The globals are cleared
    // before the base is torn down, so they do not keep addresses of blocks from this test's heap.
    core::StepOrderLogInstall(nullptr);
    *app::kWorldController = 0;
    *sound::g_sound_manager = 0;
    DataArchiveTest::TearDown();
  }

  void Add(tools::DataArchiveWriter& w, uint32_t id, uint16_t type, const tools::WorldBlock& b) {
    w.Add(id, type, b.ids, b.bytes);
  }
  // Adds one-byte blobs under consecutive ids: a first id of 0x201 and a count of 3 give 0x201,
  // 0x202 and 0x203.
  void AddBlobs(tools::DataArchiveWriter& w, uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) w.Add(first + i, test::kBlobType, {}, Byte());
  }
  // The handlers go into the registry's load table after the archive is open and before a test
  // acquires anything. A failed assertion leaves only this helper; the calling test goes on.
  void OpenWorlds(tools::DataArchiveWriter& w) {
    ASSERT_TRUE(Open(w));
    RegisterHandlers();
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    WorldLoadersRegister(loads);
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kGroupType, TARN_GUEST_ADDRESS(TestGroupLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kGameObjectLoadKind, TARN_GUEST_ADDRESS(TestGameObjectLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kCountedRecord40Kind, TARN_GUEST_ADDRESS(CountedRecord40Load)));
  }
  // Asks for an id, lets the registry finish its pending work and returns what arrived in the
  // slot, 0 when nothing was built. The request state is 0 and adds no reference, so the counts
  // the tests check come from the loaders and the controller.
  uint32_t Acquire(uint32_t id, uint32_t argument = 0) {
    const uint32_t slot = NewSlot();
    core::RegistryAcquireById(registry(), id, 0, argument, slot);
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  uint32_t Element(uint32_t id) { return uint32_t(core::DirectoryFindId(dir(), id)); }
  // The object the registry holds for an id, or 0 when it was not built or has been released. The
  // tests use it both to compare addresses and to show that an id was left alone.
  uint32_t Object(uint32_t id) { return entry(Element(id)).object; }
  // Reads the record's first 16-bit word, where the objects checked in these tests keep their
  // reference count.
  uint16_t Count(uint32_t record) { return At<be<uint16_t>>(record); }
  WorldRecord& World(uint32_t world) { return At<WorldRecord>(world); }
  WorldController& Controller() { return At<WorldController>(controller_); }
  // Counts the logged calls of one step whose first word has the given value; the other words are
  // not compared.
  size_t Calls(std::string_view routine, uint32_t word) {
    return size_t(std::count_if(calls_.begin(), calls_.end(), [&](const core::StepOrderEntry& c) {
      return c.step == routine && c.words[0] == word;
    }));
  }
  // A fresh world for the loaders called directly.
  uint32_t NewWorld() {
    const uint32_t world = app::WorldCreate(1);
    EXPECT_NE(world, 0u);
    return world;
  }

  uint32_t controller_ = 0;
  std::vector<core::StepOrderEntry> calls_;
};

// The sample ids are spread so that each part of the world has its own range, and a mix-up shows
// as a wrong address. Several are the first of three consecutive ids.
constexpr uint32_t kSection = 0x600, kObjectList = 0x700, kChild = 0x5000, kVector = 0x900, kLinked = 0x101;
constexpr uint32_t kGroup0 = 0x800, kGroup2 = 0x802, kGroup64 = 0x840, kChain = 0x201;

TEST_F(WorldLoadersTest, AWrittenWorldLoadsThroughTheFourLoaders) {
  tools::WorldHeaderDesc main;
  main.first = kSection;
  main.linked = kLinked;
  main.third = kObjectList;
  main.worlds = {kChild};
  // The list order differs from the slot order, and index 64 is one past the last slot. The groups
  // can end in place only if the sort moves two of them and releases the third.
  main.groups = {kGroup2, kGroup0, kGroup64};
  // No record 0x999 is put into the archive; the header's reader only has to step over this id to
  // reach the chain.
  main.skipped = {0x999};
  main.chain = {kChain, kChain + 1, kChain + 2};
  tools::WorldHeaderDesc child_header;
  // The same header field names an object list in the main world and an entry vector here. The
  // type of the record it names decides which loader fills which list.
  child_header.third = kVector;
  tools::DataArchiveWriter w;
  Add(w, kMainWorldName, tools::kWorldHeaderType, tools::WorldHeaderBlock(main));
  Add(w, kChild, tools::kWorldHeaderType, tools::WorldHeaderBlock(child_header));
  // The empty id in the middle must keep its place, so the vector ends with three entries and a 0
  // between two objects.
  Add(w, kVector, tools::kWorldEntryVectorType, tools::WorldEntryVectorBlock({0x301, kNone, 0x302}));
  // Id 0x402 has tag 5 here, yet its archive record is of the game objects' kind. Its absence
  // later is therefore due to the tag and not to a missing or unsuitable record.
  Add(w, kObjectList, tools::kWorldObjectListType,
      tools::WorldObjectListBlock({{0x401, kGameObjectLoadKind}, {0x402, 5}, {0x403, kGameObjectLoadKind}}));
  tools::WorldSectionDesc section;
  for (uint8_t k = 0; k < 4; ++k) section.word[k] = uint8_t(k + 1);
  section.pairs = {{0x501, 1.5f}, {kNone, 2.5f}};
  section.section_id = 0x502;
  section.texture_pairs[0] = {{9, 8, 7, 6}, 0x503};
  Add(w, kSection, tools::kWorldSectionType, tools::WorldSectionBlock(section));
  for (const auto& [id, index] : {std::pair{kGroup0, 0}, {kGroup2, 2}, {kGroup64, 64}}) {
    w.Add(id, kGroupType, {}, Index(uint16_t(index)));
  }
  for (const uint32_t first : {kLinked, kChain}) AddBlobs(w, first, 3);
  // Ids 0x502 and 0x503 are covered by the last range, so the section's own id and its texture id
  // both name records that can be loaded and counted.
  for (const uint32_t first : {0x301u, 0x401u, 0x501u}) {
    for (uint32_t i = 0; i < 3; ++i) w.Add(first + i, kGameObjectLoadKind, {}, Byte());
  }
  OpenWorlds(w);
  // Set before the acquisition, since the controller's two tables are made while a world header
  // loads, and only when this field is set.
  Controller().keyed_tables_present = 1;

  const uint32_t world = Acquire(kMainWorldName);
  ASSERT_NE(world, 0u);
  const WorldRecord& m = World(world);
  EXPECT_EQ(m.data_word, kMainWorldName);
  EXPECT_EQ(Controller().held_world, world) << "the main world";
  EXPECT_EQ(m.ref_count, 1) << "the controller's reference";
  EXPECT_NE(Controller().alias_table, 0u);
  EXPECT_NE(Controller().keyed_table, 0u);
  EXPECT_EQ(Controller().tables_byte, 1);
  // Acquire passed 0 as the argument, and the world still gets a map tree. Only the top-level
  // marker leaves the tree out, as the child world below shows.
  EXPECT_NE(m.map_tree, 0u) << "a world with a parent argument";
  // The header's linked id is kept twice: as the number in word336 and as the loaded object in
  // word332.
  EXPECT_EQ(m.word336, kLinked);
  EXPECT_EQ(m.word332, Object(kLinked));
  EXPECT_EQ(m.slot_mask_excluded, 0);

  // The section: its words in the stream's byte order, ids and floats converted.
  const uint8_t* word = &At<uint8_t>(world + uint32_t(offsetof(WorldRecord, lighting)));
  // The words are compared byte by byte because they have to stay as the stream had them; reading
  // them as numbers would hide a swap.
  EXPECT_EQ(std::vector<uint8_t>(word, word + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  const uint8_t* pair_word = reinterpret_cast<const uint8_t*>(&m.lighting.pairs[0][0]);
  EXPECT_EQ(std::vector<uint8_t>(pair_word, pair_word + 4), (std::vector<uint8_t>{9, 8, 7, 6}));
  EXPECT_EQ(m.lighting.pairs[0][1], 0x503u);
  EXPECT_EQ(m.lighting.pairs[1][1], kNone);
  EXPECT_EQ(m.lighting.texture_id, 0x502u);
  EXPECT_EQ(Count(Object(0x502)), 1) << "the section id is counted";
  EXPECT_EQ(Count(Object(0x503)), 1);
  ASSERT_EQ(m.second_source_count, 2);
  EXPECT_EQ(m.second_sources[0].object, Object(0x501));
  EXPECT_EQ(m.second_sources[0].radius, 1.5f);
  // A pair without an object still takes a place and keeps its radius of 2.5.
  EXPECT_EQ(m.second_sources[1].object, 0u);
  EXPECT_EQ(m.second_sources[1].radius, 2.5f);
  // The mirror record must be a full copy of the first colour record, so the two are compared as
  // raw bytes.
  EXPECT_EQ(std::memcmp(&At<uint8_t>(m.lighting.colour), &At<uint8_t>(m.lighting.mirror_colour),
                        sizeof(app::WorldColourRecord)),
            0);

  // The object list: the game objects only, each with a reference and a second word 0.
  ASSERT_EQ(m.placed_list.count, 2u);
  const auto* objects = &At<app::WorldListPair>(m.placed_list.data);
  // Objects 0x401 and 0x403 stand next to each other: the skipped 0x402 leaves no gap, unlike an
  // empty id in the entry vector.
  EXPECT_EQ(objects[0].object, Object(0x401));
  EXPECT_EQ(objects[1].object, Object(0x403));
  EXPECT_EQ(objects[0].type_word, 0u);
  EXPECT_EQ(Count(Object(0x401)), 1);
  EXPECT_EQ(Object(0x402), 0u) << "another tag is not requested";

  // The child world: top-level, counted, with its entry vector.
  ASSERT_EQ(m.section_count, 1u);
  const uint32_t child = m.sections[0];
  ASSERT_EQ(child, Object(kChild));
  EXPECT_EQ(World(child).ref_count, 1);
  EXPECT_EQ(World(child).map_tree, 0u);
  const app::WorldListRecord& v = World(child).area_list;
  ASSERT_EQ(v.count, 3u);
  EXPECT_EQ(At<be<uint32_t>>(v.data), Object(0x301));
  EXPECT_EQ(At<be<uint32_t>>(v.data + 4), 0u);
  EXPECT_EQ(At<be<uint32_t>>(v.data + 8), Object(0x302));

  // The groups in the slots their indices name once all have arrived; the one past the slots gone.
  EXPECT_EQ(m.character_slots[0], Object(kGroup0));
  EXPECT_EQ(m.character_slots[1], 0u);
  EXPECT_EQ(m.character_slots[2], Object(kGroup2));
  // A group whose index names no slot loses the reference that the world held, which was its last.
  EXPECT_EQ(Object(kGroup64), 0u) << "the released group left the registry";

  // The chain: every id loaded, one after another, without references.
  ASSERT_EQ(m.chain_id_count, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m.chain_ids[i], kChain + i);
    EXPECT_NE(Object(kChain + i), 0u) << i;
    EXPECT_EQ(Count(Object(kChain + i)), 0) << i;
  }
  // The sort and the chain are put off until their ids have arrived, so a deferred call still in
  // use here would mean that one of them had not run.
  EXPECT_EQ(reg().deferred_in_use, 0u) << "the group sort and the chain's calls have run";
}

// Counts above the record's arrays: 66 worlds (64 kept), 66 groups (64), 18 chain ids (16), 20
// value pairs (16). What follows each array is the record's own, and the ids after the extras are
// still read in their places.
TEST_F(WorldLoadersTest, CountsPastTheRecordsArraysKeepTheirRoomAndReadOnPastTheRest) {
  constexpr uint32_t kWorlds = 0x1000, kGroups = 0x2000, kChainIds = 0x3000, kValues = 0x4000;
  tools::WorldHeaderDesc d;
  d.first = kSection;
  d.last = 0x77;
  for (uint32_t i = 0; i < 66; ++i) d.worlds.push_back(kWorlds + i);
  for (uint32_t i = 0; i < 66; ++i) d.groups.push_back(kGroups + i);
  for (uint32_t i = 0; i < 18; ++i) d.chain.push_back(kChainIds + i);
  // Twenty pairs go into room for 16, and the section id follows them in the block. It comes out
  // right only if the four extra pairs are read and dropped.
  tools::WorldSectionDesc section;
  section.section_id = 0x502;
  for (uint32_t i = 0; i < 20; ++i) section.pairs.push_back({kValues + i, float(i)});
  tools::DataArchiveWriter w;
  Add(w, 0x5001, tools::kWorldHeaderType, tools::WorldHeaderBlock(d));
  Add(w, kSection, tools::kWorldSectionType, tools::WorldSectionBlock(section));
  // The controller holds 64 worlds: the main one and 63 of these (the 64th is refused, logged).
  for (uint32_t i = 0; i < 66; ++i) Add(w, kWorlds + i, tools::kWorldHeaderType, tools::WorldHeaderBlock(tools::WorldHeaderDesc{}));
  AddBlobs(w, kChainIds, 18);
  for (uint32_t i = 0; i < 20; ++i) w.Add(kValues + i, kGameObjectLoadKind, {}, Byte());
  AddBlobs(w, 0x502, 1);
  // The indices run backwards, so group i names slot 65 - i. Groups 64 and 65 would fill slots 1
  // and 0, but they lie past the 64 ids that are kept.
  for (uint32_t i = 0; i < 66; ++i) w.Add(kGroups + i, kGroupType, {}, Index(uint16_t(65 - i)));
  orvix::test::LogCapture log;
  OpenWorlds(w);

  const uint32_t world = Acquire(0x5001);
  ASSERT_NE(world, 0u);
  const WorldRecord& m = World(world);
  ASSERT_EQ(m.section_count, 64u);
  for (uint32_t i = 0; i < 63; ++i) {
    // The 63 child worlds fill the controller together with the first one. The 64th is asked for
    // and refused, which leaves its place in the list at 0; the 65th is not asked for at all.
    ASSERT_NE(m.sections[i], 0u) << i;
    EXPECT_EQ(m.sections[i], Object(kWorlds + i)) << i;
  }
  EXPECT_EQ(m.sections[63], 0u) << "no room in the controller";
  EXPECT_EQ(Object(kWorlds + 64), 0u) << "passed over";
  ASSERT_EQ(m.chain_id_count, 16u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(m.chain_ids[i], kChainIds + i) << i;
  EXPECT_NE(Object(kChainIds + 15), 0u);
  EXPECT_EQ(Object(kChainIds + 16), 0u);
  // Groups 0 to 63 carry indices 65 to 2: the two past the slots go, the rest sit by index.
  for (uint32_t j = 0; j < 2; ++j) EXPECT_EQ(m.character_slots[j], 0u) << j;
  // Slot 2 holds group 63 and slot 63 holds group 2, so the sort has to move nearly every group to
  // another slot.
  for (uint32_t j = 2; j < 64; ++j) EXPECT_EQ(m.character_slots[j], Object(kGroups + 65 - j)) << j;
  EXPECT_EQ(Object(kGroups + 64), 0u) << "passed over";
  EXPECT_EQ(m.slot_mask_excluded, 0);
  ASSERT_EQ(m.second_source_count, 16);
  EXPECT_EQ(m.second_sources[15].object, Object(kValues + 15));
  EXPECT_EQ(m.second_sources[15].radius, 15.0f);
  // This word lies directly behind the 16 pairs in the record; it would change if a seventeenth
  // pair were stored.
  EXPECT_EQ(m.word320, 0u) << "the word after the pairs";
  EXPECT_EQ(m.lighting.texture_id, 0x502u) << "the id after the extra pairs";
  EXPECT_EQ(Object(kValues + 16), 0u);
  // One message for each list that is too long, not one for each id: worlds, groups, chain ids and
  // value pairs.
  EXPECT_EQ(log.Count("the rest are passed over"), 4u);
}

TEST_F(WorldLoadersTest, AHeaderWithTheExclusionBitAndNoChainTakesNoGroupsAndNoChain) {
  tools::WorldHeaderDesc d;
  d.groups = {kGroup0};
  // The group list is still in the block and its record is in the archive, so only the exclusion
  // bit keeps the group from being acquired.
  d.groups_excluded = true;
  d.last = kLinked;
  tools::DataArchiveWriter w;
  Add(w, 0x5001, tools::kWorldHeaderType, tools::WorldHeaderBlock(d));
  w.Add(kGroup0, kGroupType, {}, Index(0));
  AddBlobs(w, kLinked, 1);
  OpenWorlds(w);
  const uint32_t world = Acquire(0x5001);
  ASSERT_NE(world, 0u);
  EXPECT_EQ(World(world).slot_mask_excluded, 1);
  EXPECT_EQ(World(world).character_slots[0], 0u);
  EXPECT_EQ(Object(kGroup0), 0u) << "no group acquired";
  EXPECT_EQ(World(world).chain_id_count, 0u);
  EXPECT_EQ(Object(kLinked), 0u) << "the group's id is the one passed over at the end";
  EXPECT_EQ(reg().deferred_in_use, 0u);
}

TEST_F(WorldLoadersTest, TheMainWorldAndTheControllerTablesAreTakenOnlyOnce) {
  tools::DataArchiveWriter w;
  Add(w, 0x5001, tools::kWorldHeaderType, tools::WorldHeaderBlock(tools::WorldHeaderDesc{}));
  Add(w, kMainWorldName, tools::kWorldHeaderType, tools::WorldHeaderBlock(tools::WorldHeaderDesc{}));
  OpenWorlds(w);
  Controller().keyed_tables_present = 1;
  const uint32_t first = Acquire(0x5001);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(Controller().held_world, 0u) << "not the main world's name";
  const uint32_t alias = Controller().alias_table, keyed = Controller().keyed_table;
  ASSERT_NE(alias, 0u);
  // The marker in the table and the count of 5 are there to be lost: a second preparation of the
  // tables would change the address, clear the word or reset the count.
  At<be<uint32_t>>(alias) = 0xAB;
  Controller().alias_count = 5;
  // Stands in for a main world that is already held. The world with the main name must then load
  // as an ordinary one, without the controller's reference.
  Controller().held_world = first;

  const uint32_t main = Acquire(kMainWorldName);
  ASSERT_NE(main, 0u);
  EXPECT_EQ(Controller().held_world, first) << "an existing main world stays";
  EXPECT_EQ(World(main).ref_count, 0);
  // The flush step is logged when a main world is taken over; no such entry may appear, as this
  // one was not.
  EXPECT_EQ(Calls("EngineFlushContainerState", 0), 0u);
  EXPECT_EQ(Controller().alias_table, alias);
  EXPECT_EQ(Controller().keyed_table, keyed);
  EXPECT_EQ(Controller().alias_count, 5u) << "prepared once: neither reallocated nor cleared";
  EXPECT_EQ(At<be<uint32_t>>(alias), 0xABu);
}

TEST_F(WorldLoadersTest, TablesAreLeftOutWhileTheControllerKeepsNone) {
  tools::DataArchiveWriter w;
  Add(w, 0x5001, tools::kWorldHeaderType, tools::WorldHeaderBlock(tools::WorldHeaderDesc{}));
  OpenWorlds(w);
  ASSERT_NE(Acquire(0x5001), 0u);
  EXPECT_EQ(Controller().alias_table, 0u);
  EXPECT_EQ(Controller().keyed_table, 0u);
  // The byte is set even when no tables are made, so it cannot be used to tell whether they exist.
  EXPECT_EQ(Controller().tables_byte, 1);
}

// A top-level world has no map tree and leaves the sound manager's world; a world loaded with a
// parent argument has a map and becomes the sound manager's; an entry without a block makes none.
TEST_F(WorldLoadersTest, TheArgumentChoosesTheMapAndTheSoundWorldAndAMissingBlockMakesNoWorld) {
  sound::SoundLockStaticInit();
  const uint32_t manager = core::NewLockedZeroed(sizeof(sound::SoundManager));
  ASSERT_NE(manager, 0u);
  *sound::g_sound_manager = manager;
  tools::DataArchiveWriter w;
  Add(w, 0x5001, tools::kWorldHeaderType, tools::WorldHeaderBlock(tools::WorldHeaderDesc{}));
  Add(w, 0x5002, tools::kWorldHeaderType, tools::WorldHeaderBlock(tools::WorldHeaderDesc{}));
  // The directory knows this id and its type, but there is no data behind it. The loader is
  // reached and finds nothing to read.
  w.AddWithoutBlock(0x5003, tools::kWorldHeaderType);
  OpenWorlds(w);
  const sound::SoundManager& s = At<sound::SoundManager>(manager);

  const uint32_t top = Acquire(0x5001, kTopLevelWorld);
  ASSERT_NE(top, 0u);
  EXPECT_EQ(World(top).map_tree, 0u);
  // Checked before the second acquisition, which sets the same fields; afterwards it could not be
  // seen whether the top-level world had touched them.
  EXPECT_EQ(s.world_name, 0u);
  // The argument 7 is not the address of a world. It only has to differ from the top-level marker
  // to give this world a map and make it the sound manager's.
  const uint32_t child = Acquire(0x5002, 7);
  ASSERT_NE(child, 0u);
  EXPECT_NE(World(child).map_tree, 0u);
  EXPECT_EQ(s.world_node, Element(0x5002));
  EXPECT_EQ(s.world_name, 0x5002u);

  // The count is taken just before the request without a block, so a world that was registered and
  // then abandoned would show as one more.
  const uint32_t worlds = Controller().world_count;
  EXPECT_EQ(Acquire(0x5003), 0u);
  EXPECT_EQ(Controller().world_count, worlds) << "no world left registered without an owner";
}

// An id of any list may name a world entry: asked for without a world, its loader fills nothing.
TEST_F(WorldLoadersTest, AWorldsEntryAskedForWithoutAWorldIsRefused) {
  tools::DataArchiveWriter w;
  Add(w, kSection, tools::kWorldSectionType, tools::WorldSectionBlock(tools::WorldSectionDesc{}));
  Add(w, kObjectList, tools::kWorldObjectListType, tools::WorldObjectListBlock({{0x401, kGameObjectLoadKind}}));
  Add(w, kVector, tools::kWorldEntryVectorType, tools::WorldEntryVectorBlock({0x401}));
  AddBlobs(w, 0x401, 1);
  orvix::test::LogCapture log;
  OpenWorlds(w);
  // A valid guest address that belongs to no world. Together with 0 and the top-level marker this
  // gives three kinds of argument that the loaders must refuse, one for each loader.
  const uint32_t not_a_world = NewSlot();
  EXPECT_EQ(Acquire(kSection, 0), 0u);
  EXPECT_EQ(Acquire(kObjectList, kTopLevelWorld), 0u);
  EXPECT_EQ(Acquire(kVector, not_a_world), 0u);
  EXPECT_EQ(log.Count("which is no world"), 3u);
  EXPECT_EQ(Object(0x401), 0u) << "nothing was acquired";
}

// Ids of records of another kind than the header, section and object list read are taken as none
// (logged, the records not built for them): a blob named as a part of the world, as an acquired
// world, as a group, as an anchor's object, or listed under the game objects' kind. Before, a blob was
// handed the world as its argument, held as a world, sorted as a group and placed among the world's
// game objects.
TEST_F(WorldLoadersTest, IdsOfRecordsOfAnotherKindAreNotTakenAsTheWorldsParts) {
  // Six consecutive blobs, one for each place an id can stand: the header's first and third parts,
  // an acquired world, an entry of the object list, a group and an anchor's object. Each is
  // refused once, which gives the six log messages.
  constexpr uint32_t kBlob = 0x401;
  tools::WorldHeaderDesc d;
  d.first = kBlob;
  d.third = kBlob + 1;
  d.worlds = {kBlob + 2, kChild};
  d.groups = {kBlob + 4};
  tools::WorldHeaderDesc child;
  // The child world has a proper section and object list, so the unsuitable ids inside those two
  // are actually reached.
  child.first = kSection;
  child.third = kObjectList;
  tools::DataArchiveWriter w;
  Add(w, 0x5001, tools::kWorldHeaderType, tools::WorldHeaderBlock(d));
  Add(w, kChild, tools::kWorldHeaderType, tools::WorldHeaderBlock(child));
  Add(w, kObjectList, tools::kWorldObjectListType,
      tools::WorldObjectListBlock({{kBlob + 3, kGameObjectLoadKind}, {0x7001, kGameObjectLoadKind}}));
  tools::WorldSectionDesc section;
  section.pairs = {{kBlob + 5, 1.0f}};
  Add(w, kSection, tools::kWorldSectionType, tools::WorldSectionBlock(section));
  w.Add(0x7001, kGameObjectLoadKind, {}, Byte());
  AddBlobs(w, kBlob, 6);
  orvix::test::LogCapture log;
  OpenWorlds(w);
  const uint32_t world = Acquire(0x5001);
  ASSERT_NE(world, 0u);
  // The refused world keeps its place: the list has two entries, and the child stays in the
  // second.
  ASSERT_EQ(World(world).section_count, 2u);
  EXPECT_EQ(World(world).sections[0], 0u) << "a blob is no world";
  ASSERT_EQ(World(world).sections[1], Object(kChild));
  const app::WorldListRecord& placed = World(Object(kChild)).placed_list;
  ASSERT_EQ(placed.count, 2u) << "both listed ids are taken in their places";
  EXPECT_EQ(At<app::WorldListPair>(placed.data).object, 0u) << "the blob is no game object";
  EXPECT_EQ(At<app::WorldListPair>(placed.data + sizeof(app::WorldListPair)).object, Object(0x7001));
  EXPECT_EQ(World(world).character_slots[0], 0u) << "a blob is no group";
  EXPECT_EQ(World(Object(kChild)).second_sources[0].object, 0u) << "nor an anchor's game object";
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(Object(kBlob + i), 0u) << "blob " << i << " is not built";
  EXPECT_EQ(log.Count("not acquired"), 6u);
}

// A group's members are released when they are game objects the registry built; a member of
// another kind (an id of the group's list may name anything) is left alone, logged.
TEST_F(WorldLoadersTest, AGroupsLastReleaseReleasesOnlyItsGameObjects) {
  tools::DataArchiveWriter w;
  w.Add(0x7001, kGameObjectLoadKind, {}, Byte());
  AddBlobs(w, 0x401, 1);
  OpenWorlds(w);
  const uint32_t slot = NewSlot();
  // Both acquisitions add a reference, so each record starts with a count of 1 and one release
  // would be enough to remove it. The slot is used twice, so the object's address is saved before
  // the blob arrives.
  core::RegistryAcquireById(registry(), 0x7001, core::RequestState::kAddReference, 0, slot);
  core::RegistryRunPending(registry());
  const uint32_t object = Slot(slot);
  ASSERT_NE(object, 0u);
  core::RegistryAcquireById(registry(), 0x401, core::RequestState::kAddReference, 0, slot);
  core::RegistryRunPending(registry());
  const uint32_t blob = Slot(slot);
  ASSERT_NE(blob, 0u);
  // Room for three members, of which the middle one stays 0. The release has to pass a null member
  // as well as the blob.
  const uint32_t group = core::NewLockedZeroed(characters::ObjectSetBytes(0) + 3 * 4);
  ASSERT_NE(group, 0u);
  // With a count of 1 the release below is the last one, and that is the one that goes through the
  // members.
  At<characters::ObjectSet>(group).ref_count = 1;
  At<characters::ObjectSet>(group).entry_count = 3;
  At<be<uint32_t>>(characters::ObjectSetHeldAddress(group, 0)) = object;
  At<be<uint32_t>>(characters::ObjectSetHeldAddress(group, 2)) = blob;
  orvix::test::LogCapture log;
  characters::RefCounted16ReleaseKB(group);
  // A result of -1 means that the directory no longer knows the object. The blob beside it must
  // still have its single reference.
  EXPECT_EQ(core::DirectoryFindObject(dir(), object), -1) << "the object's last reference went";
  EXPECT_EQ(Count(blob), 1) << "not a game object: left alone";
  EXPECT_EQ(log.Count("is no game object"), 1u);
}

// The world's area list takes area objects: the counted records that own their area record, read
// with its outline by the record's loader, so that the owner link of the list's entry is that area.
TEST_F(WorldLoadersTest, TheAreaListHoldsAreaObjectsWhoseOwnLinkIsTheirAreaRecord) {
  constexpr uint32_t kArea = 0x2001;
  constexpr uint8_t kOwnAreaWithOutline = 0x02 | 0x40;
  tools::CountedRecordDesc d;
  d.flags = kOwnAreaWithOutline;
  tools::AreaBlockData area;
  area.area_id = 0x31;
  area.with_outline = true;
  // A square with sides of 4 as one polygon of four vertices. The vertex count and the upper
  // height of 3 are what the test looks for again in the loaded area record.
  area.outline.vertices = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
  area.outline.polygon_sizes = {4};
  area.outline.rays.resize(4);
  area.lowest = -1;
  area.highest = 3;
  d.area = area;
  d.word = 0;
  d.mask = 0x0001;
  tools::DataArchiveWriter w;
  tools::AddLevelRecord(w, kArea, tools::kCountedRecordTypeCode, tools::WriteCountedRecord(d));
  Add(w, kVector, tools::kWorldEntryVectorType, tools::WorldEntryVectorBlock({kArea}));
  OpenWorlds(w);
  const uint32_t world = NewWorld();
  WorldObjectListLoad(Element(kVector), world);
  // The loader only makes the requests; the objects are put into the vector when the registry runs
  // them, so the entries are read after this call.
  core::RegistryRunPending(registry());
  const app::WorldListRecord& v = World(world).area_list;
  ASSERT_EQ(v.count, 1u);
  const uint32_t object = At<be<uint32_t>>(v.data);
  ASSERT_EQ(object, Object(kArea));
  const areas::AreaObject& a = At<areas::AreaObject>(object);
  EXPECT_NE(a.link_flags & areas::AreaLinkBits::kLinked, 0) << "it owns its area";
  EXPECT_EQ(a.query_mask, 0x0001);
  // The link is followed from the loaded object to its area record, and the id 0x31 and the
  // outline found there show that it is the area written into the same block.
  const uint32_t record = GetOwnerLink(object);
  ASSERT_NE(record, 0u);
  const areas::TableRecord& r = At<areas::TableRecord>(record);
  EXPECT_EQ(r.area_id, 0x31);
  EXPECT_EQ(uint32_t(r.outline.vertices.count), 4u) << "its stored outline";
  EXPECT_FLOAT_EQ(float(r.outline.max_height), 3.0f);
}

// The entry vector reserves its present count plus the block's ids before its first acquisition:
// the objects that arrive later land in their own entries.
TEST_F(WorldLoadersTest, TheEntryVectorReservesItsCountPlusTheBlockBeforeAcquiring) {
  constexpr uint32_t kIds = 300, kFirst = 0x1000;
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < kIds; ++i) ids.push_back(kFirst + i);
  // Two entries are to end as 0 for different reasons: number 7 has no id, and number 9 names a
  // blob, which is refused and logged.
  ids[7] = kNone;
  tools::DataArchiveWriter w;
  Add(w, kVector, tools::kWorldEntryVectorType, tools::WorldEntryVectorBlock(ids));
  Add(w, kVector + 1, tools::kWorldEntryVectorType, tools::WorldEntryVectorBlock({}));
  // Counted records, but for one blob: a record of another kind is no entry (logged).
  for (uint32_t i = 0; i < kIds; ++i) {
    if (i == 9) {
      w.Add(kFirst + i, test::kBlobType, {}, Byte());
    } else {
      tools::AddLevelRecord(w, kFirst + i, tools::kCountedRecordTypeCode, tools::WriteCountedRecord({}));
    }
  }
  orvix::test::LogCapture log;
  OpenWorlds(w);
  const uint32_t world = NewWorld();
  const uint32_t vector = world + uint32_t(offsetof(WorldRecord, area_list));

  // The loader returns the address of the world's vector even when the block has no ids, and then
  // allocates nothing.
  EXPECT_EQ(WorldObjectListLoad(Element(kVector + 1), world), vector);
  EXPECT_EQ(World(world).area_list.data, 0u) << "an empty block leaves the vector as it was";
  EXPECT_EQ(World(world).area_list.capacity, 0u);

  // Three values are pushed first, so the vector already has a count and storage of its own. The
  // block's entries must follow them, and the old values must survive the move to larger storage.
  for (uint32_t value : {0x11u, 0x22u, 0x33u}) ASSERT_TRUE(app::GrowVectorPush(vector, value));
  ASSERT_EQ(World(world).area_list.capacity, app::kGrowVectorFirstCapacity);
  EXPECT_EQ(WorldObjectListLoad(Element(kVector), world), vector);
  core::RegistryRunPending(registry());
  const app::WorldListRecord& v = World(world).area_list;
  // The capacity is exactly 303, the 3 present entries plus the block's 300, so the room was made
  // in one step. Growth between the acquisitions could move the storage while requests still point
  // at entries in it.
  EXPECT_EQ(v.capacity, 3 + kIds);
  ASSERT_EQ(v.count, 3 + kIds);
  EXPECT_EQ(At<be<uint32_t>>(v.data + 8), 0x33u);
  for (uint32_t i = 0; i < kIds; ++i) {
    // Entry i of the block stands three words further on: number 9 is read from data + 48. Each
    // object is compared at its own place, so a shifted entry would be noticed.
    EXPECT_EQ(At<be<uint32_t>>(v.data + 4 * (3 + i)), i == 7 || i == 9 ? 0u : Object(kFirst + i)) << i;
  }
  EXPECT_EQ(Object(kFirst + 9), 0u) << "the blob is not built for the world";
  EXPECT_EQ(log.Count("not acquired"), 1u);
}

// One object list block and what it must leave behind. The capacity counts the listed entries with
// other tags too: the mixed case appends 2 and reserves 3, and the case with other tags only
// appends none and reserves 2.
struct ObjectListCase {
  const char* name;
  std::vector<tools::WorldObjectEntry> entries;
  uint32_t padding;  // bytes past the entries: a size that lists more than the block holds
  bool short_block;  // a block of four bytes
  uint32_t appended;
  uint32_t capacity;
};

class WorldObjectListTest : public WorldLoadersTest, public ::testing::WithParamInterface<ObjectListCase> {};

TEST_P(WorldObjectListTest, OnlyGameObjectsAreAppendedWithinTheBlock) {
  const ObjectListCase& c = GetParam();
  // The short case replaces the whole block with four bytes and no ids. The padding is added to
  // the bytes alone, so it brings no ids with it.
  tools::WorldBlock b = c.short_block ? tools::WorldBlock{{}, {1, 2, 3, 4}} : tools::WorldObjectListBlock(c.entries);
  b.bytes.resize(b.bytes.size() + c.padding, 0);
  tools::DataArchiveWriter w;
  Add(w, kObjectList, tools::kWorldObjectListType, b);
  // All three ids exist as game objects, so an entry that is not appended was left out for its
  // tag.
  for (uint32_t i = 0; i < 3; ++i) w.Add(0x401 + i, kGameObjectLoadKind, {}, Byte());
  OpenWorlds(w);
  const uint32_t world = NewWorld();
  // The list's address comes back in each of the cases, even when nothing was appended.
  EXPECT_EQ(WorldLoader1DEC(Element(kObjectList), world), world + uint32_t(offsetof(app::WorldRecord, placed_list)));
  core::RegistryRunPending(registry());
  const app::WorldListRecord& l = World(world).placed_list;
  ASSERT_EQ(l.count, c.appended);
  EXPECT_EQ(l.capacity, c.capacity);
  uint32_t k = 0;
  for (const tools::WorldObjectEntry& e : c.entries) {
    // Entries with another tag have no place in the list, so k moves on only for the ones
    // appended. The second test keeps the loop from reading past the expected count.
    if (e.tag != tools::kWorldGameObjectTag || k == c.appended) continue;
    const app::WorldListPair& p = At<app::WorldListPair>(l.data + 8 * k++);
    EXPECT_EQ(p.object, Object(e.id));
    EXPECT_EQ(p.type_word, 0u);
    EXPECT_EQ(Count(p.object), 1);
  }
}

constexpr uint16_t kTag = tools::kWorldGameObjectTag;
INSTANTIATE_TEST_SUITE_P(
    Cases, WorldObjectListTest,
    ::testing::Values(ObjectListCase{"other_tags_only", {{0x401, 5}, {0x402, 7216}}, 0, false, 0, 2},
                      ObjectListCase{"mixed", {{0x401, kTag}, {0x402, 5}, {0x403, kTag}}, 0, false, 2, 3},
                      ObjectListCase{"under_eight_bytes", {}, 0, true, 0, 0},
                      ObjectListCase{"size_past_the_entries", {{0x401, kTag}, {0x402, kTag}}, 40, false, 2, 2}),
    [](const ::testing::TestParamInfo<ObjectListCase>& i) { return std::string(i.param.name); });

// Describes a filled slot array by where each group is placed and which index it has. The expected
// pairs name a slot and a position in the groups list, so {2, 0} means that the first group ends
// in slot 2.
struct SortCase {
  const char* name;
  std::vector<std::pair<uint32_t, uint16_t>> groups;  // {slot, index}; one group may sit in two slots
  bool same_group;                                     // the first two entries are one group
  std::vector<std::pair<uint32_t, uint32_t>> expected;  // {slot, entry of groups}
  uint32_t released;
};

class WorldGroupSortTest : public WorldLoadersTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(WorldGroupSortTest, GroupsEndInTheSlotsTheirIndicesName) {
  const SortCase& c = GetParam();
  const uint32_t world = NewWorld();
  std::vector<uint32_t> groups;
  for (size_t i = 0; i < c.groups.size(); ++i) {
    // When same_group is set, the second placement reuses the first group, so one address stands
    // in two slots.
    uint32_t g = c.same_group && i == 1 ? groups[0] : core::NewLockedZeroed(characters::ObjectSetBytes(0));
    ASSERT_NE(g, 0u);
    At<characters::ObjectSet>(g).flags = c.groups[i].second;
    // Every placement adds a reference, so a group placed in two slots starts with a count of 2.
    At<characters::ObjectSet>(g).ref_count = uint16_t(At<characters::ObjectSet>(g).ref_count + 1);
    World(world).character_slots[c.groups[i].first] = g;
    groups.push_back(g);
  }
  WorldGroupSlotsSort(world);
  // Slots that the case does not name are expected to be empty, so the loop below also catches a
  // group left behind in its old slot.
  std::vector<uint32_t> want(app::kWorldCharacterSlotCount, 0);
  for (const auto& [slot, k] : c.expected) want[slot] = groups[k];
  for (uint32_t j = 0; j < app::kWorldCharacterSlotCount; ++j) EXPECT_EQ(World(world).character_slots[j], want[j]) << j;
  // Each slot holds one reference: the placements no slot holds any more were released.
  uint32_t held = 0;
  for (uint32_t j = 0; j < app::kWorldCharacterSlotCount; ++j) held += World(world).character_slots[j] != 0u ? 1 : 0;
  // The number follows from the slots: placements minus the slots still filled. One group placed
  // twice and held once gives 2 - 1 = 1.
  EXPECT_EQ(uint32_t(groups.size()) - held, c.released);
}

// The cycle case passes three groups round, so none can be put in place without moving another.
// For two groups with index 5 the first one stays and the second is released; indices 64 and
// 0xFFFF both lie past the slots.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorldGroupSortTest,
    ::testing::Values(SortCase{"in_place", {{0, 0}, {5, 5}}, false, {{0, 0}, {5, 1}}, 0},
                      SortCase{"cycle", {{0, 2}, {1, 0}, {2, 1}}, false, {{2, 0}, {0, 1}, {1, 2}}, 0},
                      SortCase{"past_the_slots", {{3, 64}, {4, 4}, {9, 0xFFFF}}, false, {{4, 1}}, 2},
                      SortCase{"two_of_one_index", {{0, 5}, {1, 5}}, false, {{5, 0}}, 1},
                      SortCase{"one_group_twice", {{0, 3}, {7, 3}}, true, {{3, 0}}, 1},
                      SortCase{"last_slot", {{0, 63}, {63, 0}}, false, {{63, 0}, {0, 1}}, 0}),
    [](const ::testing::TestParamInfo<SortCase>& i) { return std::string(i.param.name); });

TEST(WorldLoadersFuzzSeeds, TheSeedsAndTheirCutsRun) {
  // The lower bound on the result makes the test fail when too few seeds are replayed, instead of
  // passing with nothing run.
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("world_loaders_fuzz", 48, 5, test::WorldLoadersInputRun), 4u);
}

}  // namespace
}  // namespace tarn::objects
