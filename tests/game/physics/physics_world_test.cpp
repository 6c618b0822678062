// The physics world of the character side over the kit: resets with and without a world, with and
// without a restart, after the set-up; and the collector roots of the set-up's records.
#include "game/characters/world_object_lists.h"
#include "game/characters/physics_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/app/grow_vector.h"
#include "game/app/world_controller.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/characters/character_services.h"
#include "game/characters/engine_setup.h"
#include "game/core/game_clock.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/physics/body_definitions.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_rep.h"
#include "game/physics/physics_step.h"
#include "game/physics/physics_system.h"
#include "orvix/console/critical_section.h"
#include "orvix/physics/kit.h"
#include "orvix/registration/module.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

using orvix::be;
namespace kit = orvix::physics;

// Fixture for a fresh kit, lock set, clock and world controller in each test. The physics globals
// hold guest addresses, so TearDown sets them back to zero and no test starts with an address left
// by the one before.
class PhysicsWorldTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    // The base comes first because the allocations and the function table used below belong to it;
    // TearDown runs in the opposite order and ends with the base.
    GameObjectTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    // Initialising gives each slot the free state that LocksFree looks for, a lock count of -1 and
    // a recursion count of 0.
    for (uint32_t slot = 0; slot < kPhysicsThreadSlots; ++slot) orvix::console::RtlInitializeCriticalSection(Lock(slot));
    kit::KitReset();
    const uint32_t clock = NewZeroed(sizeof(core::GameClock));
    // The same thirtieth of a second that the tests pass to PhysicsSimulateStep.
    At<core::GameClock>(clock).frame_delta = 1.0f / 30.0f;
    *core::g_game_clock = clock;
    *app::kWorldController = NewZeroed(sizeof(app::WorldController));
  }
  void TearDown() override {
    kit::KitReset();
    *g_physics_system = 0;
    *g_physics_command_list = 0;
    *g_kit_sdk = 0;
    *g_kit_foundation = 0;
    *g_kit_foundation_live = 0;
    *app::kWorldController = 0;
    *core::g_game_clock = 0;
    *characters::g_physics_buffer_record = 0;
    *characters::g_physics_entry_set = 0;
    GameObjectTest::TearDown();
  }

  // Address of the critical section inside the slot's record, not of the record itself, so it can
  // go straight to the lock calls.
  static uint32_t Lock(uint32_t slot) {
    return PhysicsLockRecordAddress(slot) + uint32_t(offsetof(app::PhysicsLockRecord, lock));
  }
  // A critical section that nobody holds has lock count -1, and the first enter raises it to 0. A
  // single slot still held makes the whole answer false.
  bool LocksFree() {
    for (uint32_t slot = 0; slot < kPhysicsThreadSlots; ++slot) {
      const auto& s = At<orvix::console::GuestCriticalSection>(Lock(slot));
      if (s.lock_count != -1 || s.recursion_count != 0) return false;
    }
    return true;
  }
  // Counts the logged kit calls of that name since the log was last cleared. Wrapping the logged
  // name in std::string makes the comparison go by characters and not by pointer.
  size_t KitCalls(const char* name) {
    size_t n = 0;
    for (const kit::KitCall& c : kit::KitCalls()) n += std::string(c.call) == name;
    return n;
  }
  // The global is read again on each call, so the reference belongs to the record the global names
  // at that moment.
  PhysicsSystem& System() { return At<PhysicsSystem>(*g_physics_system); }
  PhysicsCommandList& List() { return At<PhysicsCommandList>(*g_physics_command_list); }

  // A built body of one dynamic actor for a placed object with a physics representation.
  uint32_t NewBodyObject() {
    const uint32_t definition = Entry20ArrayCreate(1);
    VariantRecordInit(At<BodyDefinition>(definition).variants, 1, 0, 0);
    const uint32_t description = NewZeroed(sizeof(PhysicsBody));
    At<PhysicsBody>(description).definition = definition;
    const uint32_t body = PhysicsRepCreate(description);
    const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    // The variant is built for the object before the object refers to the body; the physics field
    // and the type bit follow, so the bit is never set on an object without a body.
    PhysicsBodyBuildVariant(body + kBodyVariantSlotsOffset, definition, 0, object);
    Object(object).physics = body;
    Object(object).type = Object(object).type | objects::ObjectTypeBits::kPhysicsRep;
    return object;
  }
  uint32_t BodyOf(uint32_t object) { return Object(object).physics; }
  // The actor slots tell a built body from a released one: they are non-zero after the build and
  // must read zero once the body is released.
  bool Built(uint32_t object) { return At<PhysicsBody>(BodyOf(object)).actor_slots != 0; }
};

// Each case starts from the set-up's scene with a recorded command waiting, a step under way and a
// world of four body objects on its physics list: idle, busy (first byte set), tagged, and one
// whose object lacks the physics type bit.
TEST_F(PhysicsWorldTest, ResetsReleaseIdleBodiesRestartTheSceneAndLeaveNothingBehind) {
  // The set-up runs once for all the cases, so each case works on the scene its predecessor left
  // and has to finish its own step and commands.
  characters::PhysicsWorldSetup();
  ASSERT_NE(*g_physics_system, 0u);
  ASSERT_NE(*g_physics_command_list, 0u);
  const uint32_t buffer = *characters::g_physics_buffer_record;
  ASSERT_NE(buffer, 0u);
  const uint32_t system = *g_physics_system;
  // Taken before any body exists. A restart must come back to exactly this count, which also means
  // dropping the actors of kept bodies and those left over from an earlier case without a restart.
  const uint32_t started_objects = kit::KitLiveObjectCount();
  struct Case {
    const char* name;
    bool with_world;
    uint32_t restart;
  };
  const Case cases[] = {
      {"a world, restarted", true, 1},
      {"a world, not restarted", true, 0},
      {"no world, restarted", false, 1},
      {"no world, not restarted", false, 0},
      {"a world, any non-zero restart", true, 0x100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t world = NewZeroed(sizeof(app::WorldRecord));
    const uint32_t list = app::WorldKindListAddress(world, app::kKindListPhysics);
    const uint32_t idle = NewBodyObject(), busy = NewBodyObject(), tagged = NewBodyObject(), plain = NewBodyObject();
    for (const uint32_t object : {idle, busy, tagged, plain}) {
      ASSERT_TRUE(Built(object));
      ASSERT_TRUE(app::GrowVectorPush(list, object));
    }
    At<PhysicsBody>(BodyOf(busy)).kind = 1;
    Object(plain).type = Object(plain).type & ~objects::ObjectTypeBits::kPhysicsRep;
    // Index 2 is the third object pushed above, so this line depends on the push order idle, busy,
    // tagged, plain.
    characters::TaggedListRemove(list, 2, app::kWordEntry);
    const uint32_t scene = System().scene;
    // Counted after the four bodies are built, so actors left by earlier cases are in both this
    // number and the later one and cancel out.
    const uint32_t actors = kit::KitLiveObjectCount(kit::KitObjectKind::kActor);

    // Recording has to be on before the post, so that the command stays in the list as words for
    // the reset to drop.
    List().recording = 1;
    const uint32_t gravity = NewZeroed(16);
    // The command's first word is the system's address, stored big-endian for the guest; the other
    // twelve bytes stay zero.
    At<be<uint32_t>>(gravity) = system;
    PhysicsCommandPost(*g_physics_command_list, PhysicsCommandId::kSceneSetGravity, gravity, 16);
    ASSERT_GT(uint32_t(List().words.count), 0u);
    PhysicsSimulateStep(system, 1.0f / 30.0f);
    ASSERT_EQ(System().simulation_running, 1);
    // The filler and the count of 7 make sure that zeros found afterwards were written by the
    // reset and are not left from the set-up.
    std::memset(At<characters::PhysicsBufferRecord>(buffer).records, 0xAB, characters::kPhysicsBufferRecordBytes);
    At<characters::PhysicsBufferRecord>(buffer).record_count = 7;
    // Clears the calls made while preparing the case, so the counts below cover the reset alone.
    kit::KitCallsClear();

    characters::PhysicsWorldReset(c.with_world ? world : 0, c.restart);

    EXPECT_EQ(Built(idle), !c.with_world) << "only the idle body of a given world is released";
    for (const uint32_t kept : {busy, tagged, plain}) EXPECT_TRUE(Built(kept));
    EXPECT_EQ(List().recording, 1) << "the recording flag is put back";
    EXPECT_EQ(uint32_t(List().words.count), 0u) << "recorded commands are dropped";
    EXPECT_TRUE(LocksFree()) << "the six physics locks are left";
    const characters::PhysicsBufferRecord& b = At<characters::PhysicsBufferRecord>(buffer);
    EXPECT_EQ(b.record_count, 0);
    // The number of zeros must equal the full size, so one surviving 0xAB is enough to fail.
    EXPECT_EQ(std::count(std::begin(b.records), std::end(b.records), 0), int(characters::kPhysicsBufferRecordBytes));
    EXPECT_EQ(*g_physics_system, system) << "the record is kept";
    if (c.restart != 0) {
      EXPECT_EQ(KitCalls("SceneFetchResults"), 1u) << "the step under way is finished first";
      EXPECT_EQ(KitCalls("SdkReleaseScene"), 1u);
      EXPECT_EQ(KitCalls("SdkCreateScene"), 1u);
      EXPECT_EQ(kit::KitLiveObjectCount(), started_objects) << "only a fresh start-up's kit objects";
      EXPECT_EQ(At<FixedPool>(System().actor_pool).slot_count, 4096);
      EXPECT_EQ(At<FixedPool>(System().shape_pool).slot_count, 5096);
      EXPECT_EQ(At<FixedPool>(System().element_pool).slot_count, 4096);
    } else {
      // Without a restart the scene handle stays the same, and the step begun above is still under
      // way when the reset returns.
      EXPECT_EQ(System().scene, scene);
      EXPECT_EQ(KitCalls("SdkReleaseScene"), 0u);
      // Each body has one actor, so releasing the idle one lowers the count by exactly 1; without
      // a world nothing is released and the count stays.
      EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kActor), actors - (c.with_world ? 1 : 0))
          << "the idle body's actor left the scene at once";
      EnterLockArray(system);  // the step under way ends as the frame would end it
    }

    // The next frame's step runs on the kept scene and ends with nothing held or waiting.
    List().recording = 0;
    PhysicsSimulateStep(system, 1.0f / 30.0f);
    // Entering the lock array is what ends the step: the running flag reads 0 afterwards and the
    // locks are free again.
    EnterLockArray(system);
    EXPECT_EQ(System().simulation_running, 0);
    EXPECT_EQ(uint32_t(List().words.count), 0u);
    EXPECT_TRUE(LocksFree());
  }
}

// Everything the set-up made lies behind a hole; the roots move the globals to the blocks' new
// places and mark the entry set's arrays.
TEST_F(PhysicsWorldTest, TheSetUpsRecordsFollowACompaction) {
  // Allocated before the set-up and freed after it, this block leaves 4096 bytes of room for the
  // collector to move the later blocks into.
  const uint32_t hole = core::NewLocked(4096);
  characters::PhysicsWorldSetup();
  const uint32_t set = *characters::g_physics_entry_set, buffer = *characters::g_physics_buffer_record;
  const uint32_t system = *g_physics_system;
  ASSERT_NE(set, 0u);
  ASSERT_NE(buffer, 0u);
  const uint32_t variants = At<BodyDefinition>(set).variants;
  const uint32_t shapes = At<BodyVariant>(variants).shape_entries;
  // A mark that must travel with the contents when the block moves.
  At<characters::PhysicsBufferRecord>(buffer).record_count = 5;
  core::HeapFreeLocked(hole);
  // The test's own roots record where each block goes, independently of the globals. They also
  // keep the blocks alive, so the checks below are about updated references and not about
  // survival.
  const size_t set_at = AddRoot(set, test::FieldKind::kWord), buffer_at = AddRoot(buffer, test::FieldKind::kWord);
  const size_t system_at = AddRoot(system, test::FieldKind::kWord);
  const size_t variants_at = AddRoot(variants, test::FieldKind::kWord), shapes_at = AddRoot(shapes, test::FieldKind::kWord);
  // Both sets of roots are marked in the same collection, so a global and the test's root for the
  // same block must end at the same address.
  SetRoots([&] {
    MarkRootArray();
    characters::GcMarkPhysicsWorldRoots();
  });
  core::GcCollect();

  // An assertion, because with a block that stayed put the comparisons below would hold even if no
  // global had been updated.
  ASSERT_NE(Root(set_at), set) << "the set must move for the test to show";
  EXPECT_EQ(*characters::g_physics_entry_set, Root(set_at));
  EXPECT_EQ(*characters::g_physics_buffer_record, Root(buffer_at));
  EXPECT_EQ(At<characters::PhysicsBufferRecord>(Root(buffer_at)).record_count, 5);
  EXPECT_EQ(*g_physics_system, Root(system_at)) << "the physics interface's own roots";
  // Read through the new address; the old one in set is stale after the collection.
  const BodyDefinition& d = At<BodyDefinition>(Root(set_at));
  EXPECT_EQ(d.variants, Root(variants_at));
  EXPECT_EQ(At<BodyVariant>(d.variants).shape_entries, Root(shapes_at));
  // Moving the set must not count as another user.
  EXPECT_EQ(d.user_count, 1);
  EXPECT_TRUE(test::CheckHeapInvariants());

  // Numbers below 0x2000 are no references: left as they are.
  for (const uint32_t number : {0u, 0x1FFFu}) {
    *characters::g_physics_entry_set = number;
    *characters::g_physics_buffer_record = number;
    // 0 and 0x1FFF are the two ends of the range below 0x2000. The real blocks are still held by
    // the test's roots while the globals carry these numbers.
    core::GcCollect();
    EXPECT_EQ(*characters::g_physics_entry_set, number);
    EXPECT_EQ(*characters::g_physics_buffer_record, number);
  }
}

}  // namespace
}  // namespace tarn::physics
