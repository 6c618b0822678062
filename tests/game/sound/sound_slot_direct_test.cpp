// The direct slot operations of the voice-backed node types on a running manager: pause, resume,
// level, query and stop reach the manager's playback without the type table, and a slot switches
// to another voice-backed node only while its sound waits for a voice; a container node or a
// node without a payload is not taken over.
#include "game/sound/manager/sound_instance_slots.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/output/sound_wave_voice.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_manager_running_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

class SoundSlotDirectTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    *g_sound_heap_bytes = 0;
    running_.Start();
    SoundInstanceSlotsReset();
  }
  void TearDown() override {
    SoundInstanceSlotsReset();
    running_.Stop();
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    GuestKernelTest::TearDown();
  }
  // A tone the slots can play: full level offset 0 and a payload word.
  uint32_t Tone() {
    const uint32_t node = running_.ToneNode(48000);
    GuestRef<SoundBankNode>(node).word(kSoundNodeLevelWord) = 0;
    GuestRef<SoundBankNode>(node).word(kSoundNodePayloadWord) = 1;
    return node;
  }
  uint32_t Params(int32_t level) {
    const uint32_t r = running_.Block(sizeof(SoundPlayParams));
    SoundPlayParams& p = GuestRef<SoundPlayParams>(r);
    p.pitch = 0x10000;
    p.level = level;
    p.pan = 64;
    p.flags = kSoundPlayDirect;
    p.owner = -1;
    return r;
  }
  SoundInstanceSlot& S(uint32_t slot) { return GuestRef<SoundInstanceSlot>(slot); }
  SoundPlayback& Pb(uint32_t slot) { return GuestRef<SoundPlayback>(S(slot).voice); }
  SoundOutVoiceRequest& R(uint32_t slot) { return GuestRef<SoundOutVoiceRequest>(Pb(slot).request); }

  SoundManagerRunning running_;
};

TEST_F(SoundSlotDirectTest, PauseResumeLevelAndStopReachThePlayback) {
  const uint32_t slot = SoundNodePlay(Tone(), 0, Params(0), 0, 0, 0, 0);
  ASSERT_NE(slot, kSoundNoSlot);
  ASSERT_NE(Pb(slot).request, kSoundPlaybackNoRequest);
  SoundSlotPauseDirect(slot);
  EXPECT_EQ(S(slot).paused, 1u);
  EXPECT_EQ(R(slot).held, 1u) << "the request is held";
  SoundSlotResumeDirect(slot);
  EXPECT_EQ(S(slot).paused, 0u);
  EXPECT_EQ(R(slot).held, 0u);
  constexpr int32_t kLevel = -6 * 0x10000;
  EXPECT_NE(SoundSlotSetLevelDirect(slot, Params(kLevel), 0), 0);
  EXPECT_EQ(R(slot).level, kLevel);

  // Not started: no query, and a level change releases the slot without reaching the playback.
  S(slot).started = 0;
  EXPECT_EQ(SoundSlotQueryDirect(slot, SoundNoRequestPair()), 0);
  SoundSlotPauseDirect(slot);
  EXPECT_EQ(R(slot).held, 0u) << "an unstarted slot is not paused";
  S(slot).started = 1;
  SoundSlotStopDirect(slot);
  EXPECT_EQ(S(slot).free, 1u);
  EXPECT_EQ(running_.Manager().playbacks.count, 0u) << "the stop took the playback";
  EXPECT_EQ(SoundSlotQueryDirect(slot, SoundNoRequestPair()), 0) << "a free slot";
  SoundSlotStopDirect(slot);  // a free slot is left alone
}

TEST_F(SoundSlotDirectTest, ASlotSwitchesNodeOnlyWhileItsSoundWaitsForAVoice) {
  const uint32_t first = Tone(), second = Tone();
  const uint32_t slot = SoundNodePlay(first, 0, Params(0), 0, 0, 0, 0);
  ASSERT_NE(slot, kSoundNoSlot);
  EXPECT_EQ(SoundSlotSwitchNode(slot, second), 1);
  EXPECT_EQ(S(slot).node, second);
  EXPECT_EQ(Pb(slot).node, second);
  SoundMgrUpdate();
  ASSERT_EQ(R(slot).state, kSoundOutRequestVoiced);
  EXPECT_EQ(GuestRef<SoundOutVoiceHolder>(R(slot).voice).desc, second) << "the voice plays the new node";

  // Voiced, the playback keeps its wave; the slot still takes the node.
  EXPECT_EQ(SoundSlotSwitchNode(slot, first), 0);
  EXPECT_EQ(S(slot).node, first);
  EXPECT_EQ(Pb(slot).node, second);
  // A node without a payload answers 0; a container is not taken over.
  GuestRef<SoundBankNode>(second).word(kSoundNodePayloadWord) = 0;
  EXPECT_EQ(SoundSlotSwitchNode(slot, second), 0);
  EXPECT_EQ(S(slot).node, second);
  const uint32_t container = running_.Block(sizeof(SoundBankNode));
  GuestRef<SoundBankNode>(container).word(kSoundNodeTypeWord) = 7;
  GuestRef<SoundBankNode>(container).word(kSoundNodePayloadWord) = 1;
  EXPECT_EQ(SoundSlotSwitchNode(slot, container), 0);
  EXPECT_EQ(S(slot).node, second) << "the slot keeps a node its operations can dispatch on";
  SoundSlotStopDirect(slot);
  SoundOutReleaseListFreeAll();
}

}  // namespace
}  // namespace tarn::sound
