// Guest memory with threads, a resource registry and the image pages of the current-world,
// controller and game-singleton words, on which the engine start-up and the per-frame jobs run.
#pragma once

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
    GuestThreadsTest::SetUp();
    render::DeviceLockStaticInit();
    sound::SoundLockStaticInit();
    CommitOrFail(kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    CommitOrFail(script::kGameSingleton.address() & ~0xFFFFu, 0x10000);  // the script frame reads it
    *kCurrentWorld = 0;
    registry_ = Zeroed(sizeof(core::ResourceRegistry));
    *core::g_resource_registry = registry_;
  }
  void TearDown() override {
    *kCurrentWorld = 0;
    GuestThreadsTest::TearDown();
  }

  core::ResourceRegistry& Registry() { return At<core::ResourceRegistry>(registry_); }

  uint32_t registry_ = 0;
};

}  // namespace tarn::app::test
