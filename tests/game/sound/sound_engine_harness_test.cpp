// The front end's tests play through the engine harness: its plays are the manager's own sounds
// (silence nodes that outlast a test), made by a manager started as the engine's start-up starts
// it, and its stop leaves no sound behind, also after a test that shut the engine down itself.

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_shutdown.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/sound_engine_harness.h"

namespace tarn::sound {
namespace {

uint32_t ManagerSounds() {
  return core::GuestRef<SoundEngineManager>(SoundEngineManagerRecordAddress()).playbacks.count;
}

class SoundEngineHarnessTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    SoundLockStaticInit();
    engine_.Start();
  }
  void TearDown() override {
    engine_.Stop();
    EXPECT_EQ(core::GuestRef<SoundEngineManager>(SoundEngineManagerRecordAddress()).started, 0u)
        << "the manager's output is stopped";
    GuestKernelTest::TearDown();
  }
  test::SoundEngineHarness engine_;
};

TEST_F(SoundEngineHarnessTest, APlayIsTheManagersSoundUntilItsInstanceEnds) {
  ASSERT_EQ(ManagerSounds(), 0u);
  const uint32_t a = engine_.Play();
  const uint32_t b = engine_.Play();
  EXPECT_TRUE(engine_.Playing(a) && engine_.Playing(b));
  EXPECT_EQ(ManagerSounds(), 2u) << "each instance's leaf is a sound of the manager";
  test::SoundEngineHarness::EndAll();
  EXPECT_EQ(ManagerSounds(), 0u) << "the instances' release stops their sounds";
}

TEST_F(SoundEngineHarnessTest, AnEngineShutDownByTheTestLeavesTheHarnessNothingToStop) {
  engine_.Play();
  SoundEngineShutdown();
  EXPECT_EQ(core::GuestRef<SoundEngineManager>(SoundEngineManagerRecordAddress()).started, 0u)
      << "the engine's shutdown stops the manager it started";
}

}  // namespace
}  // namespace tarn::sound
