// Pause and resume from scripts on a real manager over the engine: a channel's instances, and
// everything, counted per instance so that a channel paused by itself stays paused through a
// pause-all and resume-all; a second pause-all does nothing, a resume-all without one does
// nothing, and the listed (positional) objects' sounds are paused and resumed with the rest.
#include "game/sound/sound_pause.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/sound_requests.h"
#include "tests/game/sound/sound_front_end_fixture.h"

namespace tarn::sound::test {

// The hold (3) and resume (4) entries of the ambient voice table: (entry, flags, time bits).
std::vector<std::array<uint32_t, 3>> g_voice_holds;
// Records the call and does nothing to a voice. The time is kept as its bit pattern, so whole
// records compare exactly as integers.
void SoundPauseVoiceHold(uint32_t, uint32_t, uint32_t flags, float time) {
  g_voice_holds.push_back({3, flags, std::bit_cast<uint32_t>(time)});
}
void SoundPauseVoiceResume(uint32_t, uint32_t, uint32_t flags, float time) {
  g_voice_holds.push_back({4, flags, std::bit_cast<uint32_t>(time)});
}
// The ambient voice table holds guest addresses, not host pointers, so both recorders must be
// registered before TARN_GUEST_ADDRESS can name them.
TARN_GUEST_FUNCTION(SoundPauseVoiceHold);
TARN_GUEST_FUNCTION(SoundPauseVoiceResume);

namespace {

// Handles of the engine objects behind the two channels. The positional test also gives kChannel1
// to a listed object, so that one sound is reached by two routes.
constexpr int32_t kChannel0 = 0x7000, kChannel1 = 0x7001;

// Two channels each play one instance of the same request. Comparing the two pause counts then
// shows which channel a call reached and how often.
class SoundPauseTest : public SoundFrontEndTest {
 protected:
  void SetUp() override {
    SoundFrontEndTest::SetUp();
    M().channel_count = 2;
    EngineObject(kChannel0);
    EngineObject(kChannel1);
    M().channel_entries[0].engine_channel = uint32_t(kChannel0);
    M().channel_entries[1].engine_channel = uint32_t(kChannel1);
    M().mix_targets[0] = kSoundNoHandle;
    M().mix_targets[1] = kSoundNoHandle;
    tarn::test::SoundEngineHarness::AdmitAll(M());
    request_ = engine_.Descriptor(0x5001);
    on0_ = SoundChannelOpen(manager_, request_, 0, 0, 0);
    on1_ = SoundChannelOpen(manager_, request_, 1, 0, 0);
    // The tests count pauses on these two instances, so a failed open stops the test here instead
    // of showing up later as a wrong count.
    ASSERT_TRUE(engine_.Playing(on0_) && engine_.Playing(on1_));
  }
  // The count nests: each pause adds one, each resume takes one away, and 0 means that no pause
  // holds the instance. It is read afresh from the handle on every call.
  int32_t Pauses(uint32_t handle) { return At<SoundInstance>(engine_.Instance(handle)).pause_count; }
  void ChannelPause(uint32_t c, float fade) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundChannelPause), 0u, c, fade, 1u);
  }
  void ChannelResume(uint32_t c, float fade) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundChannelResume), 0u, c, fade, 1u);
  }
  // The mode is passed on to the ambient voice entries as their flags word, which the group B test
  // checks.
  void PauseAll(uint32_t mode, float fade) { bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundPauseAll), 0u, mode, fade); }
  void ResumeAll(uint32_t mode, float fade) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundResumeAll), 0u, mode, fade);
  }

  uint32_t request_ = 0, on0_ = 0, on1_ = 0;
};

// Channel 1 counts 0, 1, 2, 1, 0 through its own pause, the pause-all, the resume-all and its own
// resume. Channel 0 only sees the pair for everything: 0, 1, 0.
TEST_F(SoundPauseTest, AChannelPausedByItselfStaysPausedThroughPauseAllAndResumeAll) {
  ChannelPause(1, 0.0f);
  EXPECT_EQ(Pauses(on1_), 1);
  EXPECT_EQ(Pauses(on0_), 0) << "another channel";
  PauseAll(0, 0.0f);
  // The all_paused flag stops this repeat. Without it channel 0 would stand at 2, and the single
  // resume-all below would leave it paused at 1.
  PauseAll(0, 0.0f);
  EXPECT_EQ(Pauses(on0_), 1) << "the second pause-all does nothing";
  EXPECT_EQ(Pauses(on1_), 2);
  EXPECT_EQ(M().all_paused, 1u);
  ResumeAll(0, 0.0f);
  EXPECT_EQ(Pauses(on0_), 0) << "one resume-all plays everything again";
  EXPECT_EQ(Pauses(on1_), 1) << "the channel's own pause stands";
  EXPECT_EQ(M().all_paused, 0u);
  // If this call were not ignored, it would take channel 1 from 1 to 0 and undo a pause that
  // belongs to the channel alone.
  ResumeAll(0, 0.0f);
  EXPECT_EQ(Pauses(on1_), 1) << "a resume-all without a pause-all does nothing";
  ChannelResume(1, 0.0f);
  EXPECT_EQ(Pauses(on1_), 0);
}

TEST_F(SoundPauseTest, AFadedChannelPauseCountsAtOnceAndFadesOut) {
  ChannelPause(0, 0.5f);
  EXPECT_EQ(Pauses(on0_), 1);
  EXPECT_EQ(At<SoundInstance>(engine_.Instance(on0_)).pause_fade_state, 2) << "fading out";
  // No pass runs between the two calls, so the resume arrives while the fade-out is still under
  // way. The count drops at once, without waiting for either fade.
  ChannelResume(0, 0.5f);
  EXPECT_EQ(Pauses(on0_), 0);
}

TEST_F(SoundPauseTest, PauseAllHandsGroupBAndTheListedSoundsTheirWords) {
  // A live ambient area of one bed voice, whose voice table records holds and resumes.
  AmbientPlaybackOps& ops = *g_ambient_playback_ops[0];
  // The voice table is shared by the whole process, so its entries are copied here and put back at
  // the end; otherwise later tests would call the recorders.
  const AmbientPlaybackOps saved = ops;
  ops.entries[kAmbientOpPause] = TARN_GUEST_ADDRESS(SoundPauseVoiceHold);
  ops.entries[kAmbientOpResume] = TARN_GUEST_ADDRESS(SoundPauseVoiceResume);
  g_voice_holds.clear();
  g_ambient_layer->initialised = 1;
  const uint32_t desc = New(sizeof(AmbientAreaDesc)), ids = New(4);
  At<be<uint32_t>>(ids) = 0x5001;
  // With no one-shot sound and one bed sound the area has a single voice, so one pause-all must
  // leave exactly one record.
  At<AmbientAreaDesc>(desc).one_shot_sound = kAmbientNoVoice;
  At<AmbientAreaDesc>(desc).bed_count = 1;
  At<AmbientAreaDesc>(desc).bed_sounds = AmbientBedSoundList{1, ids};
  const uint32_t area = AmbientAreaCreateEntry(desc, 0x99);
  ASSERT_NE(area, kAmbientEntryFailed);
  // Channel 1's owner is a listed (positional) object: the listed-sound pause counts again.
  const uint32_t objects = g_sound_positional.address() + uint32_t(offsetof(SoundPositionalBlock, objects));
  const SoundPlatformArray saved_objects = At<SoundPlatformArray>(objects);
  ASSERT_EQ(uint32_t(saved_objects.first), 0u) << "no positional layer runs here";
  const uint32_t listed = New(sizeof(SoundPositionalObject)), slot = New(4);
  At<SoundPositionalObject>(listed).handle = kChannel1;
  // The push takes the address of a word that holds the object's address, not the address of the
  // object itself.
  At<be<uint32_t>>(slot) = listed;
  ASSERT_TRUE(SoundListenerListPush(objects, slot));
  M().host_registered = 1;
  M().group_b_present = 1;
  M().group_b_class = 0x4B00;  // no group B engine runs: its entry does nothing
  M().listener_flag = 1;
  PauseAll(3, kSoundZero);
  EXPECT_EQ(At<AmbientArea>(area).paused, 1u) << "the ambient area is held";
  // In the record the first 3 is the hold entry and the second is the mode given to PauseAll.
  EXPECT_EQ(g_voice_holds, (std::vector<std::array<uint32_t, 3>>{{3, 3, Bits(kSoundZero)}}))
      << "the caller's words whatever the time";
  EXPECT_EQ(Pauses(on0_), 1);
  // One count comes from the channel and one from the listed object with the same handle: 1 + 1 =
  // 2, with no channel pause involved.
  EXPECT_EQ(Pauses(on1_), 2) << "the listed object's sounds are paused at once as well";
  // Mode and time differ from those of the pause, so the last record can only match if the resume
  // hands on its own arguments.
  ResumeAll(2, 0.25f);
  EXPECT_EQ(At<AmbientArea>(area).paused, 0u);
  EXPECT_EQ(g_voice_holds.back(), (std::array<uint32_t, 3>{4, 2, Bits(0.25f)}));
  EXPECT_EQ(Pauses(on0_), 0);
  EXPECT_EQ(Pauses(on1_), 0) << "both resumes count down";
  // The list was empty before the push, so this storage belongs to the test. It is freed before
  // the saved array is copied back, which overwrites the pointer to it.
  SoundHeapFree(At<SoundPlatformArray>(objects).first);
  At<SoundPlatformArray>(objects) = saved_objects;
  // The area is destroyed while the layer globals and the recorder entries it was created with are
  // still in place; they are reset only afterwards.
  AmbientAreaDestroyEntry(area);
  *g_ambient_layer = AmbientLayerGlobals{};
  ops = saved;
}

TEST_F(SoundPauseTest, ADisabledManagerOrAChannelPastTheEntriesPausesNothing) {
  M().enabled = 0;
  ChannelPause(0, 0.0f);
  PauseAll(0, 0.0f);
  EXPECT_EQ(Pauses(on0_), 0);
  // The flag must stay clear as well: if a refused pause-all set it, the next real one would be
  // taken for a repeat and ignored.
  EXPECT_EQ(M().all_paused, 0u);
  M().enabled = 1;
  // The entry count is the first index past the array, so this is the smallest channel number that
  // must be refused.
  ChannelPause(kSoundChannelEntryCount, 0.0f);
  EXPECT_EQ(Pauses(on0_), 0);
  EXPECT_EQ(Pauses(on1_), 0);
}

}  // namespace
}  // namespace tarn::sound::test
