// Guest memory with threads, a resource registry and the image pages of the current-world,
// controller and game-singleton words, on which the engine start-up and the per-frame jobs run.
// The frame hooks are put back as the test found them: tests that clear them would otherwise
// leave later tests without the bindings the program makes at start (the natives' object tick).
#pragma once

#include "game/app/app_object.h"
#include "game/app/frame_job_hooks.h"
#include "game/app/initializer_table.h"
#include "game/app/world_record.h"
#include "game/core/resource_registry.h"
#include "game/render/device_lock.h"
#include "game/script/script_vm.h"
#include "game/sound/sound_front_end.h"
#include "tests/game/app/job_test_support.h"

namespace tarn::app::test {

class EngineTest : public GuestThreadsTest {
 protected:
  void SetUp() override {
    saved_hooks_ = g_frame_job_hooks;
    GuestThreadsTest::SetUp();
    CommitOrFail(kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    CommitOrFail(kAppObject.address() & ~0xFFFFu, 0x10000);
    CommitOrFail(script::kGameSingleton.address() & ~0xFFFFu, 0x10000);  // the script frame reads it
    // As in the game: xstart runs the start-up initialisers (the locks among them) before main
    // reaches the engine start-up, which enters the lookup lock.
    for (const auto initializer : StartupInitializers()) initializer();
    *kCurrentWorld = 0;
    registry_ = Zeroed(sizeof(core::ResourceRegistry));
    *core::g_resource_registry = registry_;
  }
  void TearDown() override {
    *kCurrentWorld = 0;
    GuestThreadsTest::TearDown();
    g_frame_job_hooks = saved_hooks_;
  }

  core::ResourceRegistry& Registry() { return At<core::ResourceRegistry>(registry_); }

  uint32_t registry_ = 0;
  FrameJobHooks saved_hooks_;
};

}  // namespace tarn::app::test
