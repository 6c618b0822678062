// The manager layer's start and stop: every slot free with slot 0 first, the start status and
// started flag in the settings block (also for a failed start), the default distance model, the
// playlist list from start to stop and the per-frame playlist step.
#include "game/sound/manager/sound_manager_start.h"

#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/output/sound_output_ops.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/game/sound/sound_node_graph_fixture.h"

namespace tarn::sound::test {
namespace {

using SoundManagerStartTest = SoundNodeGraphTest;

TEST_F(SoundManagerStartTest, TheStartFreesEverySlotAndKeepsItsStatus) {
  SoundSlotAlloc();
  SoundSlotAlloc();
  EXPECT_EQ(SoundMgrStop(), 0);
  EXPECT_EQ(SoundMgrStart(config_), 1);
  EXPECT_EQ(SlotsInUse(), 0u);
  EXPECT_EQ(SoundSlotAlloc(), g_sound_instance_slots.address());
  EXPECT_EQ(g_sound_settings->start_status, 1u);
  EXPECT_EQ(g_sound_settings->started, 1u);
  SoundParamRecord model;
  SoundCopyDefaultQuad(&model);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_sound_manager_default_model->words[i], model.words[i]);
  EXPECT_NE(SoundPlaylistListAddress(), 0u);
  EXPECT_EQ(SoundOutputWordA(), TARN_GUEST_ADDRESS(SoundPlaylistLayerCallbackA)) << "the playlist layer's callbacks";
  EXPECT_EQ(SoundOutputWordB(), TARN_GUEST_ADDRESS(SoundPlaylistLayerCallbackB));
  EXPECT_NE(SoundOutputWordA(), SoundOutputWordB());
  const uint32_t frames = SoundPlaylistLayerFrames();
  SoundManagerUpdate();
  EXPECT_EQ(SoundPlaylistLayerFrames(), frames + 1) << "the manager's update runs the playlist step";
}

TEST_F(SoundManagerStartTest, AFailedStartStillMarksTheBlockStartedAndMakesThePlaylistList) {
  EXPECT_EQ(SoundMgrStop(), 0);
  EXPECT_EQ(SoundPlaylistListAddress(), 0u);
  SoundOutputDeviceSetFaults({});
  SoundHeapSetFailureFilter(SoundOutputDeviceAllocation);
  g_sound_settings->started = 0;
  EXPECT_EQ(SoundMgrStart(config_), 0);
  EXPECT_EQ(g_sound_settings->start_status, 0u);
  EXPECT_EQ(g_sound_settings->started, 1u);
  EXPECT_EQ(g_sound_engine_manager->record.started, 0u);
  const uint32_t frames = SoundPlaylistLayerFrames();
  SoundManagerUpdate();
  EXPECT_EQ(SoundPlaylistLayerFrames(), frames + 1) << "the playlist list is there all the same";
  EXPECT_EQ(SoundMgrStop(), 0);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(SoundMgrStart(config_), 1);
}

}  // namespace
}  // namespace tarn::sound::test
