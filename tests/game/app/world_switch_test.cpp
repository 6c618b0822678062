// The world controller's requests, the game frame's switch, a world's destruction and the
// controller's tables and teardown, on worlds made by WorldCreate and registered by id.
#include "game/app/world_switch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <utility>

#include "game/app/static_globals.h"
#include "game/app/world_create.h"
#include "game/app/world_destroy.h"
#include "game/app/grow_vector.h"
#include "game/app/world.h"
#include "game/app/world_teardown.h"
#include "game/characters/engine_setup.h"
#include "game/core/heap.h"
#include "game/core/id_hash_index.h"
#include "game/core/step_order_log.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/input/input_records.h"
#include "game/input/vibration_mixer.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/game_object.h"
#include "game/app/world_views.h"
#include "game/objects/counted_record40.h"
#include "game/objects/world_loaders.h"
#include "game/render/text_mesh_state.h"
#include "game/render/device_lock.h"
#include "game/render/render_engine.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/render/view_record.h"
#include "game/sound/sound_front_end.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/meshgroups/mesh_group_builder.h"
#include "game/scene/ptr_array_object_reset.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/mesh_group_objects.h"

namespace tarn::app {
namespace {

using orvix::be;

// Fixture shared by the tests below. It sets up a registry of 16 entries and a world controller in
// guest memory, and records the routines that log themselves. Objects are handled as 32-bit guest
// addresses, and At turns an address into a typed reference for one access.
class WorldSwitchTest : public tarn::test::GameHeapTest {
 protected:
  static constexpr uint32_t kEntries = 16;

  void SetUp() override {
    GameHeapTest::SetUp();
    // The mask rounds the global's address down to a 64 KiB boundary, and 0x10000 bytes from there
    // cover the whole block that holds it. This must come before the first write to kCurrentWorld.
    CommitOrFail(kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    render::DeviceLockStaticInit();
    StartupLocksStaticInit();
    sound::SoundLockStaticInit();
    // Zeroed memory matters here: entries that no test fills keep id 0 and object 0 instead of
    // leftover heap bytes.
    registry_ = Zeroed(sizeof(core::IdRegistry));
    const uint32_t entries = Zeroed(kEntries * sizeof(core::IdRegistryEntry));
    core::IdRegistry& r = At<core::IdRegistry>(registry_);
    r.entries = entries;
    r.entry_count = kEntries;
    // Both indexes run over the same entry array and differ only in the key offset: one finds an
    // entry by its id, the other by its object's address. The entries and their count must be in
    // place first.
    ASSERT_TRUE(core::IdHashInit(registry_ + uint32_t(offsetof(core::IdRegistry, id_index)), entries, kEntries,
                                 sizeof(core::IdRegistryEntry), core::kEntryIdOffset));
    ASSERT_TRUE(core::IdHashInit(registry_ + uint32_t(offsetof(core::IdRegistry, address_index)), entries, kEntries,
                                 sizeof(core::IdRegistryEntry), core::kEntryObjectOffset));
    *core::g_object_directory = registry_;
    *kWorldController = WorldControllerCreate();
    ASSERT_NE(*kWorldController, 0u);
    // A final destruction restarts the physics system in its record: the heap's use stays.
    characters::PhysicsWorldSetup();
    // Installed last, so the steps of the setup above do not appear in calls_.
    core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // The log writes into calls_, a member of this fixture, so it is detached before the fixture
    // goes. The globals are cleared next, so that none keeps an address from this test's heap.
    core::StepOrderLogInstall(nullptr);
    *kCurrentWorld = 0;
    *kWorldController = 0;
    *core::g_object_directory = 0;
    GameHeapTest::TearDown();
  }

  // Allocates size bytes and clears them, since the tests rely on unset fields reading as 0. The
  // check is an EXPECT because a fatal assertion cannot be used in a function that returns a
  // value. The caller owns the block.
  uint32_t Zeroed(uint32_t size) {
    const uint32_t a = core::NewLocked(size);
    EXPECT_NE(a, 0u);
    std::memset(&At<uint8_t>(a), 0, size);
    return a;
  }
  // Reads the global anew on each call, so it follows the current controller. It must not be used
  // once the global is 0, as after WorldControllerDestroy.
  WorldController& C() { return At<WorldController>(*kWorldController); }
  WorldRecord& W(uint32_t world) { return At<WorldRecord>(world); }

  // Fills one registry entry by hand. The id is stored in the entry before the element goes into
  // the id index. An object of 0 leaves the entry registered but without an object, which is how
  // the tests reach kWorldNoObject.
  void Register(uint32_t element, uint32_t id, uint16_t kind, uint32_t object) {
    core::IdRegistryEntry& e = *core::DirectoryEntry(registry_, element);
    e.id = id;
    e.type = kind;
    core::IdHashInsert(registry_ + uint32_t(offsetof(core::IdRegistry, id_index)), element, id);
    if (object != 0) core::RegistryEntrySetObject(registry_, element, object);
  }
  // A world made by WorldCreate with count references, registered under id at element.
  uint32_t NewWorld(uint32_t element, uint32_t id, uint16_t count) {
    const uint32_t world = WorldCreate(1);
    EXPECT_NE(world, 0u);
    // The count is overwritten, not added to, so a test starts from exactly the number it names.
    // WorldCreate has also put the world in the controller's list by now, so world_count includes
    // it.
    W(world).ref_count = count;
    Register(element, id, objects::kWorldHeaderKind, world);
    return world;
  }
  // Returns the heap's used bytes. The summary record lies on the guest stack, so taking the
  // measurement allocates nothing and two readings can be compared for equality to find a leaked
  // or doubly freed block.
  uint32_t UsedBytes() {
    const uint32_t record = kStackLimit + kStackSize - 0x100;  // scratch at the stack's far end
    core::HeapSummary(record);
    return At<core::HeapSummaryRecord>(record).used_bytes;
  }
  // True if the routine was logged at least once since calls_ was last cleared. Tests that look at
  // one step only must clear the log first.
  bool Called(std::string_view routine) {
    for (const auto& call : calls_) {
      if (call.step == routine) return true;
    }
    return false;
  }

  uint32_t registry_ = 0;
  std::vector<core::StepOrderEntry> calls_;
};

TEST_F(WorldSwitchTest, SwitchRequestCodes) {
  const uint32_t world = NewWorld(1, 100, 1);
  // Id 200 is an entry with an object but another kind, and id 300 has the world kind but no
  // object. Each is wrong in one respect only, so each refusal code can be traced to its own
  // check.
  Register(2, 200, 0x1234, Zeroed(16));
  Register(3, 300, objects::kWorldHeaderKind, 0);
  EXPECT_EQ(WorldSwitchRequest(0, kNoWorldId, 1, 0), kWorldNotRegistered);
  EXPECT_EQ(WorldSwitchRequest(0, 999, 1, 0), kWorldNotRegistered);
  EXPECT_EQ(WorldSwitchRequest(0, 200, 1, 0), kWorldWrongKind);
  EXPECT_EQ(WorldSwitchRequest(0, 300, 1, 0), kWorldNoObject);
  // The loaded world is described by two fields together, the flag and the address. Clearing the
  // flag alone, as done below, is enough for the same request to be accepted.
  C().loaded_flag = 1;
  C().loaded_world = world;
  EXPECT_EQ(WorldSwitchRequest(0, 100, 1, 0), kWorldIsLoaded);
  EXPECT_EQ(C().pending_world, 0u) << "a refusal records nothing";
  C().loaded_flag = 0;
  // Here the request is only recorded. The current world changes later, when GameFrame runs.
  EXPECT_EQ(WorldSwitchRequest(0, 100, 1, 7), kWorldRequestDone);
  EXPECT_EQ(C().pending_world, world);
  EXPECT_EQ(C().switch_requested, 1);
  EXPECT_EQ(C().release_current, 1);
  EXPECT_EQ(C().switch_flag_b, 7);
  // The second request asks for release 0 where the first asked for 1, so a release_current that
  // is still 1 shows that the refused call overwrote nothing.
  EXPECT_EQ(WorldSwitchRequest(0, 100, 0, 0), kWorldSwitchPending);
  EXPECT_EQ(C().release_current, 1) << "the first request stands";
}

// Checks the old world's count arithmetic: it is destroyed when the count less the release reaches
// 0. With count 2 and a release, 1 is left and it lives. With count 1 and a release, 0 is left and
// it goes. Without a release the count stays at 1.
TEST_F(WorldSwitchTest, SwitchDestroysTheOldWorldExactlyAtItsLastReference) {
  struct Case {
    const char* name;
    uint8_t release;
    uint16_t count;
    bool destroyed;
  };
  for (const Case& c : {Case{"kept", 0, 1, false}, Case{"released, count 2", 1, 2, false},
                        Case{"released, count 1", 1, 1, true}}) {
    SCOPED_TRACE(c.name);
    // Measured inside the loop and before either world exists, so each case must return to its own
    // starting figure.
    const uint32_t before = UsedBytes();
    const uint32_t old_world = WorldCreate(1);
    W(old_world).ref_count = c.count;
    *kCurrentWorld = old_world;
    // The next world starts with no references, so the count of 1 found after the frame is the one
    // the switch itself added.
    const uint32_t next = NewWorld(1, 100, 0);
    ASSERT_EQ(WorldSwitchRequest(0, 100, c.release, 0), kWorldRequestDone);
    // One frame carries out the recorded request: it makes the pending world current, marks it
    // entered and clears the request fields, so that a later frame does not switch again.
    GameFrame(0);
    EXPECT_EQ(*kCurrentWorld, next);
    EXPECT_EQ(C().switch_requested, 0);
    EXPECT_EQ(C().pending_world, 0u);
    EXPECT_EQ(W(next).ref_count, 1);
    EXPECT_EQ(W(next).entered, 1);
    if (c.destroyed) {
      // The destroyed world's memory must not be read any more, so the controller's list is
      // checked instead: of the two worlds only the next one is left.
      EXPECT_EQ(C().world_count, 1u) << "the old world left the controller";
    } else {
      EXPECT_EQ(W(old_world).ref_count, c.count - c.release);
      EXPECT_EQ(C().world_count, 2u);
    }
    // Clean up both worlds for the next case.
    W(next).ref_count = 1;
    // Element 1 and id 100 are used again in the next case. The entry's object is cleared and the
    // id taken out of the index first, so that the new registration does not meet the old one.
    core::DirectoryEntry(registry_, 1)->object = 0;
    core::IdHashRemove(registry_ + uint32_t(offsetof(core::IdRegistry, id_index)), 1, 100);
    WorldDestroy(next, 0, 1);
    // In the destroyed case the frame has already freed the old world, and a second destroy would
    // act on freed memory.
    if (!c.destroyed) WorldDestroy(old_world, 0, 1);
    *kCurrentWorld = 0;
    EXPECT_EQ(UsedBytes(), before);
  }
}

// Released, the world's one reference goes and comes back with the switch's: its last release
// still destroys it (a count left one higher kept it past the shutdown, which then crashed on the
// renderer's records it held). Kept, the switch adds its reference as to any world it enters. Its
// view stays in its one slot: a second would draw it twice.
TEST_F(WorldSwitchTest, ASwitchToTheCurrentWorldDestroysNothing) {
  const uint32_t world = NewWorld(1, 100, 1);
  *kCurrentWorld = world;
  const uint32_t view = render::ViewCreate();
  ASSERT_NE(view, 0u);
  ASSERT_NE(WorldViewSlotAdd(world, view), kNoViewSlot);
  // Both passes work on the same world, so the count carries over. The first gives one up and
  // takes one, 1 - 1 + 1 = 1. The second only takes one, 1 + 1 = 2. Swapping the passes would
  // change the expected numbers.
  for (const auto& [release, count] : {std::pair<uint8_t, uint16_t>{1, 1}, {0, 2}}) {
    SCOPED_TRACE(int(release));
    ASSERT_EQ(WorldSwitchRequest(0, 100, release, 0), kWorldRequestDone);
    GameFrame(0);
    EXPECT_EQ(*kCurrentWorld, world);
    EXPECT_EQ(W(world).ref_count, count);
    EXPECT_EQ(C().world_count, 1u);
    EXPECT_EQ(uint32_t(W(world).view_slots.count), 1u);
  }
}

TEST_F(WorldSwitchTest, ASwitchEndsEveryDevicesVibrationAtOnce) {
  const uint32_t manager = core::NewLockedZeroed(sizeof(input::InputManager));
  const uint32_t device = core::NewLockedZeroed(sizeof(input::InputDevice));
  const uint32_t mixer = core::NewLockedZeroed(sizeof(input::VibrationMixer));
  input::VibrationMixer& m = *memory().At<input::VibrationMixer>(mixer);
  // One effect is playing and one paused, so an end that handled only playing effects would leave
  // a count of 1.
  m.count = 2;
  m.effects[0].state = uint32_t(input::VibrationState::kPlaying);
  m.effects[1].state = uint32_t(input::VibrationState::kPaused);
  memory().At<input::InputDevice>(device)->mixer = mixer;
  // Only device slot 3 is filled. The walk over the devices has to pass the empty slots before it
  // and still reach this one.
  memory().At<input::InputManager>(manager)->devices[3] = device;
  *input::g_input_manager = manager;
  const uint32_t world = NewWorld(1, 100, 1);
  *kCurrentWorld = world;
  // The target is the world that is already current. Such a switch changes no world but must still
  // silence the devices.
  ASSERT_EQ(WorldSwitchRequest(0, 100, 1, 0), kWorldRequestDone);
  GameFrame(0);
  *input::g_input_manager = 0;
  EXPECT_EQ(m.count, 0) << "every effect, paused ones too";
  // The mixer was zeroed, so free_top started at 0 and this value can only come from the reset.
  // Checking the count alone would miss a free list that was not restored.
  EXPECT_EQ(m.free_top, input::kVibrationEffectLimit - 1);
}

TEST_F(WorldSwitchTest, LoadRequestAndReleaseCodesBeforeAnyAcquire) {
  const uint32_t world = NewWorld(1, 100, 1);
  const uint32_t other = NewWorld(2, 101, 1);
  Register(3, 200, 0x1234, Zeroed(16));
  // Id 300 has no object, so it stands for a world that would have to be loaded, while 100 and 101
  // are already built.
  Register(4, 300, objects::kWorldHeaderKind, 0);
  const uint32_t registry = Zeroed(sizeof(core::ResourceRegistry));
  *core::g_resource_registry = registry;
  EXPECT_EQ(WorldLoadRequest(0, kNoWorldId), kWorldNotRegistered);
  EXPECT_EQ(WorldLoadRequest(0, 200), kWorldWrongKind);
  EXPECT_EQ(WorldLoadRequest(0, 100), kWorldLoadNoChange) << "built, but not the loaded world";
  C().loaded_flag = 1;
  C().loaded_world = world;
  EXPECT_EQ(WorldLoadRequest(0, 100), kWorldIsLoaded);
  EXPECT_EQ(WorldLoadRequest(0, 300), kWorldSlotTaken) << "another world holds the slot";
  // The missing object is reported even though another world holds the slot, so the release checks
  // the entry's object before it compares with the loaded world.
  EXPECT_EQ(WorldLoadRelease(0, 300), kWorldNoObject);
  EXPECT_EQ(WorldLoadRelease(0, 101), kWorldLoadNoChange) << "not the loaded world: nothing to drop";
  // A waiting read blocks the release: the call is refused and the slot keeps its world. Once the
  // count is back at 0 the same call goes through.
  At<core::ResourceRegistry>(registry).waiting_count = 1;
  EXPECT_EQ(WorldLoadRelease(0, 100), kWorldIsLoaded) << "reads are pending";
  EXPECT_EQ(C().loaded_world, world);
  At<core::ResourceRegistry>(registry).waiting_count = 0;
  // This release succeeds, yet it returns the same code as the one for id 101 that dropped
  // nothing. The return value cannot tell the two apart, so the controller's fields are checked as
  // well.
  EXPECT_EQ(WorldLoadRelease(0, 100), kWorldLoadNoChange);
  EXPECT_EQ(C().loaded_flag, 0);
  EXPECT_EQ(C().loaded_world, 0u);
  // A load that goes ahead rotates the engine's cache files, whatever the acquire then gives: with
  // writing disabled the rotation only marks the cache changed.
  const uint32_t engine = Zeroed(sizeof(render::EngineObject));
  At<render::EngineObject>(engine).writer_disabled = 1;
  *render::g_engine = engine;
  // The slot was emptied by the release above, so this request gets past the kWorldSlotTaken
  // check. Its result is ignored on purpose: only the engine's dirty mark matters here.
  WorldLoadRequest(0, 300);
  *render::g_engine = 0;
  EXPECT_EQ(At<render::EngineObject>(engine).dirty, 1);
  *core::g_resource_registry = 0;
  (void)other;
}

TEST_F(WorldSwitchTest, ReleaseRequestCodesInOrder) {
  // Two references, so that the accepted release at the end leaves one and the world's count can
  // still be read.
  const uint32_t world = NewWorld(1, 100, 2);
  C().loaded_flag = 1;
  C().loaded_world = world;
  *kCurrentWorld = world;
  // All three obstacles, loaded, current and pending, are in place at once and are then removed
  // one by one. Each code therefore also shows the order of the checks: loaded comes before
  // active, and active before pending.
  C().switch_requested = 1;
  C().pending_world = world;
  EXPECT_EQ(WorldReleaseRequest(0, 100), kWorldIsLoaded);
  C().loaded_flag = 0;
  EXPECT_EQ(WorldReleaseRequest(0, 100), kWorldIsActive);
  *kCurrentWorld = 0;
  EXPECT_EQ(WorldReleaseRequest(0, 100), kWorldIsPending);
  C().switch_requested = 0;
  EXPECT_EQ(C().world_count, 1u) << "refusals change nothing";
  // The world leaves the controller's list although a reference remains. Being listed and being
  // alive are separate things, and a release ends the first without necessarily ending the second.
  EXPECT_EQ(WorldReleaseRequest(0, 100), kWorldRequestDone);
  EXPECT_EQ(C().world_count, 0u);
  EXPECT_EQ(W(world).ref_count, 1) << "alive with the other reference";
  EXPECT_EQ(WorldReleaseRequest(0, kNoWorldId), kWorldNotRegistered);
}

// The entries are plain numbers, not worlds made by WorldCreate, so the removal has to work by
// comparing values. A value that is not in the list changes nothing. Removing the first closes the
// gap and keeps the order of the other two.
TEST_F(WorldSwitchTest, ControllerRemoveMovesTheLaterWorldsDown) {
  C().world_count = 3;
  C().worlds[0] = 0x10000;
  C().worlds[1] = 0x20000;
  C().worlds[2] = 0x30000;
  WorldControllerRemove(*kWorldController, 0x40000);
  EXPECT_EQ(C().world_count, 3u);
  WorldControllerRemove(*kWorldController, 0x10000);
  EXPECT_EQ(C().world_count, 2u);
  EXPECT_EQ(C().worlds[0], 0x20000u);
  EXPECT_EQ(C().worlds[1], 0x30000u);
}

// The mask is 64 bits in two big-endian words, one bit for each place in the table. The fortieth
// id has index 39, which falls in the second word at bit 39 - 32 = 7, hence 0x80 there and 0 in
// the first word.
TEST_F(WorldSwitchTest, SlotMaskOfAWorldWithTheFortiethId) {
  const uint32_t out = Zeroed(8);
  WorldSlotMaskCompute(out, 0);
  EXPECT_EQ(At<be<uint32_t>>(out), 0u) << "no table and no world";
  const uint32_t world = NewWorld(1, 0x5151, 1);
  // With a world present but no table to look it up in, the mask is all ones, while without a
  // world it was 0. The absent table therefore matters only once there is a world to place.
  WorldSlotMaskCompute(out, 0);
  EXPECT_EQ(At<be<uint32_t>>(out), ~0u) << "no table";
  C().slot_id_table = Zeroed(sizeof(ControllerSlotIdTable));
  At<ControllerSlotIdTable>(C().slot_id_table).ids[39] = 0x5151;
  WorldSlotMaskCompute(out, 0);
  EXPECT_EQ(At<be<uint32_t>>(out), 0u);
  EXPECT_EQ(At<be<uint32_t>>(out + 4), 0x80u);
  W(world).slot_mask_excluded = 1;
  WorldSlotMaskCompute(out, 0);
  EXPECT_EQ(At<be<uint32_t>>(out + 4), 0u) << "an excluded world adds nothing";
}

// The sequence parts' loader asks for the mask while no controller may be there yet: none is
// loaded (before, the controller at guest address 0 was read).
TEST_F(WorldSwitchTest, SlotMaskWithoutAControllerIsEmpty) {
  const uint32_t out = Zeroed(8);
  // Both words are filled with a nonzero pattern first, so zeros afterwards show that the call
  // wrote them and did not just return early.
  At<be<uint32_t>>(out) = At<be<uint32_t>>(out + 4) = 0x12345678;
  *kWorldController = 0;
  WorldSlotMaskCompute(out, 0);
  EXPECT_EQ(At<be<uint32_t>>(out), 0u);
  EXPECT_EQ(At<be<uint32_t>>(out + 4), 0u);
}

TEST_F(WorldSwitchTest, KeyedEntryThroughAnAliasAndALoopingChain) {
  C().keyed_table = Zeroed(2 * sizeof(ControllerKeyedEntry));
  C().keyed_count = 2;
  // Keyed entries are 16 bytes long, so this is the second one. The first keeps key 0, and the
  // search must go past it.
  At<ControllerKeyedEntry>(C().keyed_table + 16).key = 0xA000;
  C().alias_table = Zeroed(2 * sizeof(ControllerAliasEntry));
  C().alias_count = 2;
  At<ControllerAliasEntry>(C().alias_table).alias_key = 0xB000;
  At<ControllerAliasEntry>(C().alias_table).target_key = 0xA000;
  EXPECT_EQ(FindKeyedEntry16(*kWorldController, 0xA000), C().keyed_table + 16);
  // 0xB000 is not a key itself. The alias table turns it into 0xA000, and that gives the same
  // entry as the direct lookup above.
  EXPECT_EQ(FindKeyedEntry16(*kWorldController, 0xB000), C().keyed_table + 16);
  EXPECT_EQ(FindKeyedEntry16(*kWorldController, 0xC000), 0u);
  // The two aliases now point at each other, 0xB000 to 0xC000 and back, and neither is a key in
  // the keyed table. A search that followed aliases without a limit would never return, whereas
  // this one must give 0.
  At<ControllerAliasEntry>(C().alias_table).target_key = 0xC000;
  At<ControllerAliasEntry>(C().alias_table + 32).alias_key = 0xC000;
  At<ControllerAliasEntry>(C().alias_table + 32).target_key = 0xB000;
  EXPECT_EQ(FindKeyedEntry16(*kWorldController, 0xB000), 0u) << "the loop ends";
}

TEST_F(WorldSwitchTest, TablesReleaseCountByteAndAbsentTables) {
  struct Case {
    uint8_t count_byte;
    uint32_t released;
  };
  // The byte is not a plain count. With three records in each array, 0x83 releases two, while 0x80
  // and 0x01 release none.
  for (const Case& c : {Case{0x83, 2}, Case{0x80, 0}, Case{0x01, 0}}) {
    SCOPED_TRACE(c.count_byte);
    calls_.clear();
    C().keyed_tables_present = 1;
    C().keyed_table = Zeroed(sizeof(ControllerKeyedEntry));
    C().keyed_count = 1;
    ControllerKeyedEntry& e = At<ControllerKeyedEntry>(C().keyed_table);
    e.count = c.count_byte;
    e.release_mode = kPlainSharedRecords;
    e.mesh_sets = Zeroed(12);
    e.shared_records = Zeroed(12);
    // Each array holds three 4-byte addresses, and each record begins with a 16-bit count of 2.
    // One release leaves 1, so a released record still exists and can be told from an untouched
    // one.
    for (uint32_t j = 0; j < 3; ++j) {
      for (const uint32_t array : {uint32_t(e.mesh_sets), uint32_t(e.shared_records)}) {
        const uint32_t record = Zeroed(16);
        At<be<uint16_t>>(record) = 2;
        At<be<uint32_t>>(array + 4 * j) = record;
      }
    }
    // The addresses are copied out beforehand because the release empties the controller's table
    // fields, after which the entry can no longer be reached through them.
    std::vector<uint32_t> sets, records;
    for (uint32_t j = 0; j < 3; ++j) sets.push_back(At<be<uint32_t>>(e.mesh_sets + 4 * j));
    for (uint32_t j = 0; j < 3; ++j) records.push_back(At<be<uint32_t>>(e.shared_records + 4 * j));
    WorldControllerTablesRelease(*kWorldController);
    uint32_t meshes = 0, shared = 0;
    // A release drops one of the two references.
    for (const uint32_t set : sets) meshes += At<be<uint16_t>>(set) == 1;
    for (const uint32_t record : records) shared += At<be<uint16_t>>(record) == 1;
    EXPECT_EQ(meshes, c.released);
    EXPECT_EQ(shared, c.released);
    // The fields are emptied in all three cases, also in those where no record was released.
    EXPECT_EQ(C().keyed_table, 0u);
    EXPECT_EQ(C().keyed_count, 0u);
  }
}

// The archive's controller arrives with its tables and the flag clear: the release leaves what they
// hold alone (the world's areas use the objects) but still empties the fields, and the destroy
// gives the counts back.
TEST_F(WorldSwitchTest, TablesReleaseWithTheFlagClearKeepsTheTablesForTheDestroy) {
  const uint32_t object = Zeroed(sizeof(objects::GameObject));
  // Of two references the table is to give back one, so the object is still there to be read after
  // the destroy.
  At<objects::GameObject>(object).count = 2;
  C().keyed_tables_present = 0;
  const uint32_t table = Zeroed(sizeof(ControllerKeyedEntry));
  C().keyed_table = table;
  C().keyed_count = 1;
  C().tables_byte = 1;
  At<ControllerKeyedEntry>(table).key = object;
  WorldControllerTablesRelease(*kWorldController);
  EXPECT_EQ(At<objects::GameObject>(object).count, 2) << "nothing released";
  EXPECT_EQ(C().keyed_table, 0u);
  EXPECT_EQ(C().keyed_count, 0u);
  EXPECT_EQ(C().tables_byte, 0);
  WorldControllerTablesRelease(*kWorldController);
  EXPECT_EQ(At<objects::GameObject>(object).count, 2) << "a later release has nothing to release";
  // The table was not lost when the fields were emptied: its address is kept here until
  // WorldControllerDestroy. The second release, which found empty fields, must not have replaced
  // it with 0.
  EXPECT_EQ(g_kept_controller_tables->keyed_table, table);
  WorldControllerDestroy(0);
  EXPECT_EQ(At<objects::GameObject>(object).count, 1) << "the destroy gave the entry's count back";
  EXPECT_EQ(g_kept_controller_tables->keyed_table, 0u);
}

// Two alias entries whose objects (kind 1) name one shared record, and a keyed entry.
TEST_F(WorldSwitchTest, TablesReleaseCollectsSharedRecordsOnlyWithACurrentWorld) {
  for (const bool with_world : {false, true}) {
    SCOPED_TRACE(with_world);
    calls_.clear();
    // One holder is shared by all five objects, so this record is met several times during the
    // release. It starts at 3, and a count of 2 afterwards means it was dropped once, not once for
    // each object that names it.
    const uint32_t record = Zeroed(sizeof(objects::CountedRecord40));
    At<be<uint16_t>>(record) = 3;
    const uint32_t holder = Zeroed(sizeof(objects::ObjectExtension));
    At<objects::ObjectExtension>(holder).counted_record = record;
    std::vector<uint32_t> objects;
    for (uint32_t i = 0; i < 5; ++i) {
      const uint32_t object = Zeroed(sizeof(objects::GameObject));
      objects::GameObject& o = At<objects::GameObject>(object);
      o.count = 2;
      o.kind = 1;
      o.ext = holder;
      objects.push_back(object);
    }
    C().keyed_tables_present = 1;
    C().alias_table = Zeroed(2 * sizeof(ControllerAliasEntry));
    C().alias_count = 2;
    // Entry 0 takes objects 0 and 1, and entry 1 takes objects 2 and 3. Object 4 is left for the
    // keyed entry, so each object is referenced from exactly one place and must lose exactly one
    // count.
    for (uint32_t i = 0; i < 2; ++i) {
      ControllerAliasEntry& a = At<ControllerAliasEntry>(C().alias_table + i * 32);
      a.alias_key = objects[2 * i];
      a.target_key = objects[2 * i + 1];
    }
    C().keyed_table = Zeroed(sizeof(ControllerKeyedEntry));
    C().keyed_count = 1;
    At<ControllerKeyedEntry>(C().keyed_table).key = objects[4];
    const uint32_t world = with_world ? WorldCreate(1) : 0;
    *kCurrentWorld = world;
    WorldControllerTablesRelease(*kWorldController);
    EXPECT_EQ(At<be<uint16_t>>(record), with_world ? 2 : 3) << "collected once, and only with a current world";
    for (const uint32_t object : objects) EXPECT_EQ(At<objects::GameObject>(object).count, 1) << "released";
    EXPECT_EQ(C().alias_table, 0u);
    EXPECT_EQ(C().alias_count, 0u);
    *kCurrentWorld = 0;
    if (world != 0) WorldDestroy(world, 0, 1);
  }
}

// Fills a world with child worlds, objects, a tagged list entry and a text style, destroys it, and
// expects the heap's use to return to the starting figure.
TEST_F(WorldSwitchTest, DestroyOfAFilledWorldLeavesTheHeapAsBeforeCreation) {
  const uint32_t before = UsedBytes();
  const uint32_t world = WorldCreate(0);
  ASSERT_NE(world, 0u);
  // Children at counts 1 and 2.
  const uint32_t child_gone = WorldCreate(1);
  const uint32_t child_kept = WorldCreate(1);
  // The destroy takes one reference from each child: 1 becomes 0 and that child goes too, while 2
  // becomes 1 and the other stays for the test to destroy.
  W(child_gone).ref_count = 1;
  W(child_kept).ref_count = 2;
  W(world).sections[0] = child_gone;
  W(world).sections[1] = child_kept;
  W(world).section_count = 2;
  // Objects in the placed list and the bands, a tagged entry, texture ids -1.
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t object = Zeroed(sizeof(objects::GameObject));
    At<objects::GameObject>(object).count = 1;
    // Only the last object is dormant, so WorldInsertObject sorts the three into two active and
    // one dormant, as checked below.
    if (i == 2) At<objects::GameObject>(object).state = objects::ObjectStateBits::kDormant;
    ASSERT_TRUE(GrowVectorPushPair(world + uint32_t(offsetof(WorldRecord, placed_list)), object, 0));
    WorldInsertObject(world, object);
  }
  WorldListRecord& placed = W(world).placed_list;
  if (placed.count != 0) {
    const uint32_t first = At<be<uint32_t>>(placed.data);
    // A tagged entry holds no reference of its own, so the object's count is lowered by hand here
    // to keep the books balanced. If that was the last reference, the object is freed at once.
    At<be<uint32_t>>(placed.data) = first | kWorldListTag;
    placed.tagged_count = 1;
    objects::GameObject& o = At<objects::GameObject>(first);
    o.count = uint16_t(o.count - 1);
    if (o.count == 0) core::HeapFreeLocked(first);
  }
  ASSERT_EQ(W(world).active_list.count, 2u);
  ASSERT_EQ(W(world).dormant_list.count, 1u);
  // From here the log covers the destroy, not the building of the world, which the two checks on
  // logged routines depend on.
  calls_.clear();
  // The text style the world's activation gave its fonts goes with the world.
  const uint32_t text_state = render::TextMeshStateCreate();
  ASSERT_NE(text_state, 0u);
  *render::g_text_mesh_state = text_state;
  // This is a copy of the style block. The edits reach the live state only through
  // TextMeshStyleSet, and the reference taken after the destroy reads that live state.
  render::TextStyleBlock table = At<render::TextMeshState>(text_state).style;
  table.default_font_id = 0x41;
  table.pairs[3] = {2, 0x42};
  render::TextMeshStyleSet(table);
  WorldDestroy(world, 0, 1);
  const render::TextStyleBlock& style = At<render::TextMeshState>(text_state).style;
  EXPECT_EQ(int32_t(style.default_font_id), render::kNoFontId);
  for (const render::TextStylePair& pair : style.pairs) {
    EXPECT_EQ(int32_t(pair.key), render::kNoFontId);
    EXPECT_EQ(int32_t(pair.font_id), render::kNoFontId);
  }
  *render::g_text_mesh_state = 0;
  // The text state was created after the first measurement, so it has to go before the heap is
  // compared.
  render::TextMeshStateDestroy(text_state);
  EXPECT_EQ(At<WorldRecord>(child_kept).ref_count, 1) << "kept with one reference";
  EXPECT_FALSE(Called("RefCounted16ReleaseG")) << "texture ids of -1 are never looked up";
  EXPECT_TRUE(Called("PhysicsWorldReset"));
  W(child_kept).ref_count = 1;
  WorldDestroy(child_kept, 0, 1);
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_EQ(C().world_count, 0u);
}

TEST_F(WorldSwitchTest, DestroyGivesBackTheMeshGroupsAndTheirMembersForgetThem) {
  const uint32_t before = UsedBytes();
  const uint32_t world = WorldCreate(0);
  ASSERT_NE(world, 0u);
  // The grid is set up from saved_view further down, so the extent must be written first. The
  // objects' coordinates run up to 503.
  W(world).saved_view[1][0] = 1000.0f;
  W(world).saved_view[1][1] = 1000.0f;
  // Two groups of two. The first group's objects outlive the world (the world's list holds one of
  // two references); the second's go with it, while their group is still merged.
  const uint32_t element = Zeroed(16);
  const uint32_t set = tarn::test::NewGroupableMeshSet(0, 24, {element});
  std::vector<uint32_t> objects;
  // Two close pairs far apart, 10 with 12 and 500 with 502, give two groups of two. The objects
  // below 100 get a second reference and so outlive the world.
  for (const float x : {10.0f, 12.0f, 500.0f, 502.0f}) {
    objects.push_back(tarn::test::NewGroupableObject(set, x, x, x + 1, x + 1));
    At<objects::GameObject>(objects.back()).count = x < 100.0f ? 2 : 1;
    ASSERT_TRUE(GrowVectorPushPair(world + uint32_t(offsetof(WorldRecord, placed_list)), objects.back(), 0));
  }
  const uint32_t builder = Zeroed(sizeof(scene::MeshGroupBuilder));
  const uint32_t grid = Zeroed(sizeof(scene::MeshGroupGrid));
  scene::MeshGroupGridInit(grid, world + uint32_t(offsetof(WorldRecord, saved_view)));
  At<scene::MeshGroupBuilder>(builder).grid = grid;
  // The order matters: the grid is attached to the builder, then each object is considered, and
  // only then are the groups built into the world's list.
  for (const uint32_t object : objects) scene::MeshGroupConsiderObject(builder, object);
  W(world).batch_mesh = Zeroed(sizeof(scene::MeshGroupList));
  ASSERT_TRUE(scene::MeshGroupsBuild(builder, W(world).batch_mesh));
  // This frees what the builder holds, and the grid must be part of it: nothing else here gives
  // the grid back, and the final heap comparison would show it. The builder's own block is freed
  // separately.
  scene::MeshGroupBuilderFree(builder);
  core::HeapFreeLocked(builder);
  // Both stand in for merged groups: a mesh set of their own and members pointing back; the
  // first is then dissolved, so its set waits on the list.
  const scene::MeshGroupList& list = At<scene::MeshGroupList>(W(world).batch_mesh);
  ASSERT_EQ(list.groups.count, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t group = At<be<uint32_t>>(list.groups.data + 4 * i);
    const uint32_t merged = tarn::test::NewGroupableMeshSet(0, 48, {});
    At<render::MeshSet>(merged).ref_count = 1;
    At<scene::MeshGroup>(group).mesh_set = merged;
    const core::ShortArray& members = At<scene::MeshGroup>(group).members;
    for (uint32_t m = 0; m < members.count; ++m) {
      const uint32_t object = At<be<uint32_t>>(members.data + 4 * m);
      At<render::RenderObject>(At<objects::GameObject>(object).render).pointer_array = group;
    }
  }
  // Dissolving the first group moves its mesh set to the deferred list, so the destroy meets one
  // group already dissolved and one still merged.
  scene::PtrArrayObjectReset(At<be<uint32_t>>(list.groups.data));
  ASSERT_EQ(At<scene::MeshGroupList>(W(world).batch_mesh).deferred.count, 1);

  // The render addresses are copied now, because two of the objects are freed by the destroy and
  // cannot be asked for them afterwards.
  std::vector<uint32_t> renders;
  for (const uint32_t object : objects) renders.push_back(At<objects::GameObject>(object).render);

  WorldDestroy(world, 0, 1);

  for (uint32_t i = 0; i < objects.size(); ++i) {
    if (i < 2) {
      // The group is freed with the world, so a survivor still pointing at it would hold a
      // dangling address.
      EXPECT_EQ(At<render::RenderObject>(renders[i]).pointer_array, 0u) << "object " << i;
      EXPECT_EQ(At<objects::GameObject>(objects[i]).count, 1u);
      tarn::test::FreeGroupableObject(objects[i]);
    } else {
      // The object went with the world, its render object and bounds with it; the mesh set it
      // drew is the test's to give back.
      render::MeshSetRelease(set);
    }
  }
  core::HeapFreeLocked(element);
  EXPECT_EQ(UsedBytes(), before) << "groups, member arrays, merged and waiting sets and the list given back";
}

// The active view of a destroyed world lives on in the world a switch gave it to; what its slot
// gathered goes with the world.
TEST_F(WorldSwitchTest, DestroyKeepsAnActiveViewAndDropsItsSlotsObjects) {
  const uint32_t view = render::ViewCreate();
  ASSERT_NE(view, 0u);
  At<render::ViewRecord>(view).flags = render::ViewFlagBits::kActive;
  const uint32_t object = Zeroed(sizeof(objects::GameObject));
  At<objects::GameObject>(object).count = 1;
  // The view and the object already exist here and the world does not. Equal figures at the end
  // therefore mean that the world and its slot went while the view and the object stayed.
  const uint32_t before = UsedBytes();
  const uint32_t world = WorldCreate(1);
  ASSERT_NE(WorldViewSlotAdd(world, view), kNoViewSlot);
  const uint32_t slot = W(world).view_slots.data;
  ASSERT_TRUE(GrowVectorPush(slot + uint32_t(offsetof(ViewSlotRecord, lists[1])), object));
  // One count is the test's and one stands for the slot's entry. It is set by hand after the push.
  At<objects::GameObject>(object).count = 2;
  WorldDestroy(world, 0, 1);
  EXPECT_EQ(At<objects::GameObject>(object).count, 1) << "the slot's reference went";
  EXPECT_EQ(At<render::ViewRecord>(view).flags, render::ViewFlagBits::kActive) << "the view is not deleted";
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(WorldSwitchTest, AFinalDestroyEmptiesTheBoundsManager) {
  ASSERT_NE(objects::BoundsManagerCreate(objects::kBoundsGrowthFactor), 0u);
  uint32_t boxes[2];
  for (uint32_t& object : boxes) {
    object = Zeroed(sizeof(objects::GameObject));
    At<objects::GameObject>(object).type = objects::ObjectTypeBits::kBoundsBox;
    At<objects::GameObject>(object).bounds = Zeroed(objects::kBoundsBoxBytes);
    // The rest of the bounds stay zero, so both boxes are the same unit cube and overlap on every
    // axis. That gives the full pair checked below.
    At<objects::ObjectBounds>(At<objects::GameObject>(object).bounds).world.max = {1, 1, 1};
    objects::BoundsManagerInsert(*objects::g_bounds_manager, object, 0);
  }
  objects::BoundsManager& m = At<objects::BoundsManager>(*objects::g_bounds_manager);
  ASSERT_EQ(objects::BoundsPairState(*objects::g_bounds_manager, 0, 1), objects::kBoundsFullPair);
  // Neither box was placed in this world, so the manager is emptied by the destroy itself and not
  // by the world's own objects leaving it.
  WorldDestroy(WorldCreate(1), 0, 1);
  EXPECT_EQ(m.object_slots, 0);
  EXPECT_EQ(m.endpoint_count, 0);
  EXPECT_EQ(m.lowest_free, objects::kBoundsNoFreeSlot);
  EXPECT_EQ(objects::BoundsPairState(*objects::g_bounds_manager, 0, 1), 0u);
  // The next world's objects start from slot 0 with clear pairs.
  objects::BoundsManagerInsert(*objects::g_bounds_manager, boxes[1], 0);
  // This object had slot 1 before. Finding it in the first place shows that the slots are handed
  // out from the start again.
  EXPECT_EQ(At<be<uint32_t>>(m.objects), boxes[1]);
  *objects::g_bounds_manager = 0;
}

// Gives the controller one last reference to each of several things, destroys it and expects all
// of them to go with it.
TEST_F(WorldSwitchTest, TeardownDropsWhatTheControllerHolds) {
  const uint32_t before = UsedBytes();
  const uint32_t held = WorldCreate(1);
  W(held).ref_count = 1;
  C().held_world = held;
  C().frame_draw_object = Zeroed(render::kPlainTextureRecordSize);
  At<be<uint16_t>>(C().frame_draw_object) = 1;
  C().aux_record = Zeroed(16);
  At<be<uint16_t>>(C().aux_record) = 1;
  C().slot_id_table = Zeroed(sizeof(ControllerSlotIdTable));
  // The table begins with a 16-bit reference count. At 1, the controller's reference is the last
  // one.
  At<be<uint16_t>>(C().slot_id_table) = 1;
  C().start_world = 0x7000;  // acquired without a reference: never dropped
  WorldControllerDestroy(0);
  EXPECT_EQ(*kWorldController, 0u);
  EXPECT_TRUE(Called("TextureDropRef"));
  // The controller itself was made in SetUp, before the summary: it went too.
  EXPECT_LT(UsedBytes(), before);
}

}  // namespace
}  // namespace tarn::app
