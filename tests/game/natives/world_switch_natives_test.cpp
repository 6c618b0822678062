// The world switch and registry natives through the VM's native call: a world's load, polls,
// switch and release over worlds made by WorldCreate and registered by id, and the registry
// lookups with unregistered ids, -1 and ids of other kinds.
#include "game/natives/world_switch_natives.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "bridge/guest_function.h"
#include "game/app/static_globals.h"
#include "game/app/world_controller.h"
#include "game/app/world_create.h"
#include "game/app/world_record.h"
#include "game/app/world_switch.h"
#include "game/characters/engine_setup.h"
#include "game/core/id_hash_index.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/objects/world_loaders.h"
#include "game/render/device_lock.h"
#include "game/sound/sound_front_end.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using app::WorldController;
// Takes a world through its life by id: requested, delivered, polled until ready, switched to at
// the next frame, and finally released. SetUp builds the state behind that by hand, namely an id
// registry with two hash indexes, an empty resource registry and a world controller, and publishes
// each through its global. Register and Deliver stand in for the loader: the first makes an id
// known, with or without its object, and the second supplies the object later. Control then
// alternates between native calls and direct writes to the controller or the resource counters,
// and the result codes show which stage a world is in.
constexpr uint32_t kNone = 0xFFFFFFFF;

class WorldSwitchNativesTest : public test::NativeTest {
 protected:
  static constexpr uint32_t kEntries = 16;

  void SetUp() override {
    NativeTest::SetUp();
    // The two acquire words are globals at fixed guest addresses, so the 64 KB blocks around them
    // are committed before a native touches them.
    CommitOrFail(kAcquiredResourceId.address() & ~0xFFFFu, 0x10000);
    CommitOrFail(kAcquiredResource.address() & ~0xFFFFu, 0x10000);
    // The locks are initialised ahead of the controller and the worlds created later on.
    render::DeviceLockStaticInit();
    app::StartupLocksStaticInit();
    sound::SoundLockStaticInit();
    registry_ = NewZeroed(sizeof(core::IdRegistry));
    const uint32_t entries = NewZeroed(kEntries * sizeof(core::IdRegistryEntry));
    core::IdRegistry& r = At<core::IdRegistry>(registry_);
    r.entries = entries;
    r.entry_count = kEntries;
    // Both indexes cover the same entry array. This one is keyed by id, the next by object
    // address, the direction needed to answer which id the current world has.
    ASSERT_TRUE(core::IdHashInit(registry_ + uint32_t(offsetof(core::IdRegistry, id_index)), entries, kEntries,
                                 sizeof(core::IdRegistryEntry), core::kEntryIdOffset));
    ASSERT_TRUE(core::IdHashInit(registry_ + uint32_t(offsetof(core::IdRegistry, address_index)), entries, kEntries,
                                 sizeof(core::IdRegistryEntry), core::kEntryObjectOffset));
    *core::g_object_directory = registry_;
    resources_ = NewZeroed(sizeof(core::ResourceRegistry));
    *core::g_resource_registry = resources_;
    *app::kWorldController = app::WorldControllerCreate();
    ASSERT_NE(*app::kWorldController, 0u);
    characters::PhysicsWorldSetup();
  }
  void TearDown() override {
    *app::kCurrentWorld = 0;
    *app::kWorldController = 0;
    *core::g_resource_registry = 0;
    *core::g_object_directory = 0;
    NativeTest::TearDown();
  }
  WorldController& C() { return At<WorldController>(*app::kWorldController); }
  core::ResourceRegistry& Resources() { return At<core::ResourceRegistry>(resources_); }

  // Element picks the entry in the registry and has to be below kEntries. An object of 0 leaves
  // the id registered but not yet arrived, the state of a world before Deliver.
  void Register(uint32_t element, uint32_t id, uint16_t kind, uint32_t object) {
    core::IdRegistryEntry& e = *core::DirectoryEntry(registry_, element);
    e.id = id;
    e.type = kind;
    core::IdHashInsert(registry_ + uint32_t(offsetof(core::IdRegistry, id_index)), element, id);
    if (object != 0) core::RegistryEntrySetObject(registry_, element, object);
  }
  // The registry delivers a world into the controller's loading slot, reads still pending.
  uint32_t Deliver(uint32_t element) {
    // The element must have been registered before, because only its object is filled in here; its
    // id and kind stay as they are.
    const uint32_t world = app::WorldCreate(1);
    EXPECT_NE(world, 0u);
    At<app::WorldRecord>(world).ref_count = 1;
    core::RegistryEntrySetObject(registry_, element, world);
    C().loaded_world = world;
    C().loaded_flag = 1;
    // These counters keep the resource queue busy, so the world counts as not ready until the test
    // sets them back to 0.
    Resources().waiting_count = 1;
    Resources().request_count = 1;
    return world;
  }

  uint32_t registry_ = 0;
  uint32_t resources_ = 0;
};

TEST_F(WorldSwitchNativesTest, ALoadIsPolledSwitchedToAndTheOldWorldReleased) {
  // The starting world is registered, listed in the controller and made current, so that there is
  // an old world to leave.
  const uint32_t start = app::WorldCreate(1);
  At<app::WorldRecord>(start).ref_count = 1;
  Register(1, 50, objects::kWorldHeaderKind, start);
  C().worlds[0] = start;
  C().world_count = 1;
  *app::kCurrentWorld = start;
  Register(2, 100, objects::kWorldHeaderKind, 0);

  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRequestWorldLoad), {100u}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsWorldReady), {100u}), 0u) << "the object has not arrived";
  // The id is known and of the right kind, so the refusal is for the missing object and not for
  // the id.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRequestWorldSwitch), {100u, 0u, 0u}), app::kWorldNoObject);

  const uint32_t next = Deliver(2);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsResourceQueueIdle), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsWorldReady), {100u}), 0u) << "reads still pending";
  // While the world sits in the loading slot, both switching to it and releasing it are refused
  // with the same code.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRequestWorldSwitch), {100u, 0u, 0u}), app::kWorldIsLoaded);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeReleaseWorld), {100u}), app::kWorldIsLoaded);
  Resources().waiting_count = 0;
  Resources().request_count = 0;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsResourceQueueIdle), {}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsWorldReady), {100u}), 1u);
  // The polls do more than read: once both have answered 1, the loading slot is empty, with no
  // frame run in between. The switch below is accepted only after that.
  EXPECT_EQ(C().loaded_flag, 0);
  EXPECT_EQ(C().loaded_world, 0u);

  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRequestWorldSwitch), {100u, 0u, 6u}), app::kWorldRequestDone);
  // A pending request is reported before anything about the id itself, here 50, which is the
  // current world. The refused call's 1 and 9 must not replace the 0 and 6 already stored.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRequestWorldSwitch), {50u, 1u, 9u}), app::kWorldSwitchPending);
  EXPECT_EQ(C().release_current, 0) << "the first request stands";
  EXPECT_EQ(C().switch_flag_b, 6);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeReleaseWorld), {100u}), app::kWorldIsPending);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeReleaseWorld), {50u}), app::kWorldIsActive);
  // A switch is only noted by the request; the current world stays 50 until a frame runs.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetCurrentWorldId), {}), 50u);

  // The frame carries out the pending switch. The request passed 0 for releasing the current
  // world, so the old one stays loaded and the count below is 2.
  app::GameFrame(0);
  ASSERT_EQ(*app::kCurrentWorld, next);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetCurrentWorldId), {}), 100u);
  const uint32_t count = Call(TARN_GUEST_ADDRESS(NativeGetLoadedWorldCount), {});
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetLoadedWorldId), {0u}), 50u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetLoadedWorldId), {1u}), 100u);

  // World 50 can go now that it is no longer current. The list closes up, and 100 moves from index
  // 1 to index 0.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeReleaseWorld), {50u}), app::kWorldRequestDone);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetLoadedWorldCount), {}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetLoadedWorldId), {0u}), 100u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetLoadedWorldId), {1u}), kNone) << "the stale word past the count";
}

TEST_F(WorldSwitchNativesTest, HostileIdsAndIndexesAreAnsweredWithoutState) {
  // Id 200 has an object but a kind that is not a world; id 300 has the tagged kind and no object.
  // Both are refused for their kind, so the kind is checked before the object.
  Register(1, 200, 0x1234, NewZeroed(16));
  Register(2, 300, kTaggedIdKind, 0);
  struct Case {
    const char* name;
    uint32_t id;
    uint32_t request_code;  // switch and release
    uint32_t tagged;
    float registered;
  };
  for (const Case& c : {Case{"-1", kNone, app::kWorldNotRegistered, 0, 0.0f},
                        Case{"unregistered", 999, app::kWorldNotRegistered, 0, 0.0f},
                        Case{"another kind", 200, app::kWorldWrongKind, 0, 1.0f},
                        Case{"the tagged kind", 300, app::kWorldWrongKind, 1, 1.0f}}) {
    SCOPED_TRACE(c.name);
    // The load native answers 1 even for an id it cannot load, so the loaded flag is what shows
    // that nothing was started.
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRequestWorldLoad), {c.id}), 1u) << "whatever the request answers";
    EXPECT_EQ(C().loaded_flag, 0);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsWorldReady), {c.id}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRequestWorldSwitch), {c.id, 1u, 1u}), c.request_code);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeReleaseWorld), {c.id}), c.request_code);
    EXPECT_EQ(C().pending_world, 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsKindTaggedId), {c.id}), c.tagged);
    // This native returns its answer as a float, hence CallFloat and the values 0.0 and 1.0.
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeIsIdRegistered), {c.id}), c.registered);
  }
  for (const uint32_t index : {0u, 1u, 63u, 64u, 0x7FFFFFFFu, kNone}) {
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetLoadedWorldId), {index}), kNone) << index;
  }
  C().world_count = 200;  // a count past the slots reads none of the words behind them
  // Index 100 is below the forced count of 200 but past the array, so a check against the count
  // alone would let it through.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetLoadedWorldId), {100u}), kNone);
  C().world_count = 1;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetLoadedWorldId), {0u}), kNone) << "an empty slot";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetCurrentWorldId), {}), kNone) << "no current world";
  *app::kCurrentWorld = NewZeroed(16);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetCurrentWorldId), {}), kNone) << "a world the registry lacks";
}

TEST_F(WorldSwitchNativesTest, AcquireRemembersTheIdAndClearsItsSlotForNone) {
  *kAcquiredResource = 0x1234;
  // The result word is filled with 0x1234 beforehand, so the 0 below shows that it was cleared.
  // The id is remembered even when it is -1.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAcquireResourceById), {kNone}), 0u);
  EXPECT_EQ(*kAcquiredResourceId, kNone);
  EXPECT_EQ(*kAcquiredResource, 0u);
  *kAcquiredResource = 0x1234;
  // Id 77 is not registered here: the id is still stored, and the resource word ends at 0 and does
  // not keep its earlier value.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAcquireResourceById), {77u}), 0u);
  EXPECT_EQ(*kAcquiredResourceId, 77u);
  EXPECT_EQ(*kAcquiredResource, 0u);
}

TEST_F(WorldSwitchNativesTest, WithoutAControllerNothingIsLoaded) {
  *app::kWorldController = 0;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRequestWorldLoad), {100u}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsWorldReady), {100u}), 0u);
  // Id 100 is not registered in this test either, yet the answer is the one for a missing object.
  // The controller is therefore tested before the id is looked up.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRequestWorldSwitch), {100u, 0u, 0u}), app::kWorldNoObject);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeReleaseWorld), {100u}), app::kWorldNoObject);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetLoadedWorldCount), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetLoadedWorldId), {0u}), kNone);
}

}  // namespace
}  // namespace tarn::natives
