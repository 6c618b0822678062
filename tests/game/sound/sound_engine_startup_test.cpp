// The engine's start-up: the locks made with mutex A given back at the end, the root object as
// handle 0, an empty instance list, the manager's start answered (a failed one leaves no engine
// and a later start works), posting possible afterwards and the shutdown undoing it.
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/core/sound_engine_startup.h"

#include <gtest/gtest.h>


#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_shutdown.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_output_ops.h"
#include "orvix/console/heaps.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

class SoundEngineStartupTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    SoundOutputDeviceTablesInit();  // the manager's start makes a device, a mixer and a converter
    SoundOutputDeviceSetFaults({});
    SoundTreeHeaderInit(SoundHandleMapHeader());
    g_sound_engine_manager->record = SoundEngineManager{};
    config_ = orvix::console::GuestMalloc(16);
  }
  void TearDown() override {
    SoundMgrStop();
    SoundEngineShutdown();
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    SoundOutputDeviceSetFaults({});
    GuestKernelTest::TearDown();
  }
  uint32_t config_ = 0;

  // Whether no acquisition of mutex A is left but the one taken here: the counts may be read only
  // by a holder, and the output thread's fills take and give it back.
  static bool MutexAGivenBack() {
    if (!SoundLockA()) return false;
    const bool only_this_one = static_cast<int32_t>(g_sound_lock_state->count_a) == 1;
    SoundUnlockA();
    return only_this_one;
  }
};

TEST_F(SoundEngineStartupTest, TheEngineStartsWithItsRootObjectAndGivesMutexABack) {
  *g_sound_instance_list = SoundInstanceList{0x1234, 0x1234, 3};
  EXPECT_EQ(SoundEngineStartup(config_), 1u);
  EXPECT_EQ(*g_sound_engine_started, 1u);
  // A start-up that kept A would leave its acquisition under the one taken here.
  EXPECT_TRUE(MutexAGivenBack()) << "mutex A is given back";
  EXPECT_EQ(g_sound_instance_list->first, 0u);
  EXPECT_EQ(g_sound_instance_list->count, 0);
  const uint32_t header = SoundHandleMapHeader();
  EXPECT_NE(SoundTreeFindInt(header, 0), header) << "the root object is handle 0";
  ASSERT_TRUE(SoundLockA()) << "the locks are made";
  SoundUnlockA();
  SoundEngineShutdown();
  EXPECT_EQ(*g_sound_engine_started, 0u);
}

// The settings record is reset before any configuration, so that its setters store; the
// shutdown disables it again and the next start-up resets it anew.
TEST_F(SoundEngineStartupTest, TheStartUpResetsTheSettingsRecordForTheConfiguration) {
  *g_sound_settings = SoundSettingsBlock{};
  g_sound_settings->s13 = 4;
  g_sound_settings->valid_s13 = 1;
  ASSERT_EQ(SoundEngineStartup(config_), 1u);
  EXPECT_EQ(g_sound_settings->enabled, 1u);
  EXPECT_EQ(g_sound_settings->valid_s13, 0u);
  EXPECT_EQ(SoundMgrBankVariantOption(), 0u);
  SoundSettingsSetS13(2);
  EXPECT_EQ(SoundMgrBankVariantOption(), 2u);
  SoundEngineShutdown();
  EXPECT_EQ(g_sound_settings->enabled, 0u);
  ASSERT_EQ(SoundEngineStartup(config_), 1u);
  EXPECT_EQ(SoundMgrBankVariantOption(), 0u) << "reset again";
}

TEST_F(SoundEngineStartupTest, AManagerThatDoesNotStartLeavesNoEngineAndALaterStartWorks) {
  SoundOutputDeviceSetFaults({});
  SoundHeapSetFailureFilter(SoundOutputDeviceAllocation);
  EXPECT_EQ(SoundEngineStartup(config_), 0u);
  EXPECT_EQ(*g_sound_engine_started, 0u);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(SoundEngineStartup(config_), 1u);
  EXPECT_EQ(*g_sound_engine_started, 1u);
  EXPECT_EQ(SoundEngineStartup(config_), 0u) << "a second start while one runs";
}

}  // namespace
}  // namespace tarn::sound
