// Leaf voices of kinds 1 to 3 as manager sounds: a leaf played with such a kind gets a voice
// record whose sound the manager plays on its device. The tone is read back from the console
// audio tap: the leaf's pause silences it, its resume brings it back, its value is the sound's
// time, and its release stops the sound and gives the heap back. A sound that ends by itself is
// forgotten by its voice; a manager that is not running refuses the voice and leaves no leaf.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_instances.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_events.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instance_play.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_output_lists.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_wave_voice.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/audio.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_instance_fixture.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tools/sound_data/bank_wave_writer.h"

namespace tarn::sound {

uint32_t SoundLeafOutputTestData(uint32_t, uint32_t) { return 0; }
TARN_GUEST_FUNCTION(SoundLeafOutputTestData);

namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr int32_t kKey = 7;
constexpr int32_t kOwner = 11;
constexpr uint32_t kActionBytes = 96;
constexpr uint32_t kToneFrames = 48000;  // one second: it outlasts the passes read

std::vector<uint8_t> TonePcm(uint32_t frames) {
  std::vector<int16_t> s;
  for (uint32_t i = 0; i < frames; ++i) {
    s.push_back(int16_t(std::lround(0.5 * 32767.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0))));
  }
  return tools::BankWavePcm16(s);
}

class SoundLeafOutputVoiceTest : public SoundInstanceFixture {
 protected:
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    if (HasFatalFailure()) return;
    manager_ = SoundEngineManagerRecordAddress();
    SoundOutputDeviceTablesInit();
    SoundOutputDeviceSetFaults({});
    SoundReportTablesInit();
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    g_sound_engine_manager->record = SoundEngineManager{};
    g_sound_engine_manager->device_slot = 0;
    SoundEngineManagerResetCallbacks(manager_);
    const uint32_t format = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format) = SoundOutFormat{1, 16, 2, 48000};
    const uint32_t params = SoundOutputParamsNew();
    blocks_.push_back(params);
    ASSERT_EQ(SoundMgrOutputCreate(manager_, format, params), 0);
    sound_heap_ = *g_sound_heap_bytes;

    SoundTreeHeaderInit(SoundHandleMapHeader());
    *g_sound_instance_id_counter = 1;
    *g_sound_engine_started = 1;
    *g_sound_initialised = 1;
    slot_ = console::GuestMalloc(8);
    out_ = slot_ + 4;
    const uint32_t handle = console::GuestMalloc(4);
    GuestRef<be<int32_t>>(handle) = kOwner;
    SoundObjectEntry& owner = GuestRef<SoundObjectEntry>(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle));
    for (auto& callback : owner.voice_callbacks) callback = TARN_GUEST_ADDRESS(SoundLeafOutputTestData);
    owner_heap_ = *g_sound_heap_bytes - sound_heap_;
  }
  void TearDown() override {
    while (g_sound_instance_list->first != 0) {
      GuestRef<be<uint32_t>>(slot_) = g_sound_instance_list->first;
      SoundInstanceRelease(slot_);
    }
    if (M().started != 0) SoundMgrOutputStop(manager_);
    SoundOutReleaseListFreeAll();
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, owner_heap_) << "only the owner's map entry is left";
    *g_sound_engine_started = 0;
    *g_sound_initialised = 0;
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    SoundInstanceFixture::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  uint32_t Copy(const std::vector<uint8_t>& bytes) {
    const uint32_t b = Block(uint32_t(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) GuestRef<uint8_t>(b + uint32_t(i)) = bytes[i];
    return b;
  }
  SoundEngineManager& M() { return GuestRef<SoundEngineManager>(manager_); }
  // The manager's type-1 node of a resident mono tone, not bound: it plays on a platform voice.
  uint32_t ToneNode(uint32_t frames) {
    const tools::BankWaveImage image = tools::WriteBankWaves(
        {tools::BankWaveSpec{.id = 0x61, .channels = 1, .frames = frames, .data = TonePcm(frames)}});
    const uint32_t header = Copy(image.header);
    const uint32_t data = Copy(image.data);
    const uint32_t desc = Block(sizeof(SoundOutWaveDesc));
    EXPECT_NE(SoundOutputDescribeWave(SoundMgrDevice(), Copy(image.entries[0]), desc, data, header,
                                      uint32_t(image.data.size()), uint32_t(image.header.size())),
              0u);
    GuestRef<SoundBankNode>(desc).word(10) = 0;
    return desc;
  }
  // A play action (selector set: the voice is made by kind) of the node.
  uint32_t Action(uint32_t node) {
    const uint32_t a = console::GuestMalloc(kActionBytes);
    SoundMemFill(a, 0, kActionBytes);
    GuestRef<be<uint32_t>>(a + 4) = 1;
    GuestRef<be<uint32_t>>(a + 8) = node;
    GuestRef<be<uint32_t>>(a + 16) = 0x10000;  // unit pitch
    GuestRef<be<uint32_t>>(a + 72) = 1;
    GuestRef<be<uint32_t>>(a + 80) = 1;
    return a;
  }
  // The leaf played with the voice kind, or 0.
  uint32_t Play(uint32_t action, int32_t kind) {
    GuestRef<be<uint32_t>>(slot_) = action;
    GuestRef<be<uint32_t>>(out_) = 0;
    if (SoundActionPlay(-1, kKey, kOwner, slot_, 0, 0.0f, 0, 0, kind, 0, out_, 0) == 0) return 0;
    return GuestRef<be<uint32_t>>(out_);
  }
  uint32_t Sound(uint32_t leaf) { return SoundVoicePoolRecord(I(leaf).word32)->output_id; }
  // The RMS of the front left channel over passes of the console audio library.
  double Rms(uint32_t passes = 8) {
    console::AudioTapClear();
    for (uint32_t i = 0; i < passes; ++i) console::AudioRunPass();
    const std::vector<float> tap = console::AudioTapRead();
    double sum = 0;
    const size_t frames = tap.size() / console::kAudioChannels;
    for (size_t f = 0; f < frames; ++f) sum += double(tap[f * console::kAudioChannels]) * tap[f * console::kAudioChannels];
    return frames == 0 ? 0.0 : std::sqrt(sum / double(frames));
  }
  void Release(uint32_t leaf) {
    GuestRef<be<uint32_t>>(slot_) = leaf;
    SoundInstanceRelease(slot_);
  }

  uint32_t manager_ = 0;
  uint32_t sound_heap_ = 0, owner_heap_ = 0;
  uint32_t slot_ = 0, out_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundLeafOutputVoiceTest, AKindOneVoiceIsHeardPausedResumedTimedAndReleased) {
  const uint32_t node = ToneNode(kToneFrames);
  const uint32_t heap = *g_sound_heap_bytes;
  const uint32_t leaf = Play(Action(node), 1);
  ASSERT_NE(leaf, 0u);
  ASSERT_NE(SoundVoicePoolRecord(I(leaf).word32), nullptr);
  const uint32_t sound = Sound(leaf);
  ASSERT_TRUE(SoundPlaybackIsListed(manager_, sound)) << "the voice's +16 is a manager sound";
  EXPECT_EQ(SoundVoiceStateWord(I(leaf).word32), 0u);
  EXPECT_EQ(SoundInstanceVoiceValue(leaf), kSoundUnsetMarker) << "no time before the sound is voiced";

  SoundMgrUpdate();
  const double full = Rms();
  EXPECT_GT(full, 0.05) << "the tone reaches the manager's device";
  const float t1 = SoundInstanceVoiceValue(leaf);
  Rms();
  const float t2 = SoundInstanceVoiceValue(leaf);
  EXPECT_GT(t1, 0.0f);
  EXPECT_GT(t2, t1) << "the value is the sound's time";

  SoundInstancePauseLeaves(leaf);
  EXPECT_LT(Rms(), 0.01) << "paused: the sound is held";
  SoundInstanceResumeLeaves(leaf);
  EXPECT_GT(Rms(), 0.5 * full);

  Release(leaf);
  EXPECT_EQ(SoundVoicesInUse(), 0u);
  EXPECT_EQ(M().playbacks.count, 0u) << "the sound was stopped and destroyed";
  EXPECT_EQ(M().scheduler.requests.count, 0u);
  SoundOutReleaseListService();
  EXPECT_LT(Rms(), 1e-6);
  EXPECT_EQ(*g_sound_heap_bytes, heap) << "the heap is back";
}

TEST_F(SoundLeafOutputVoiceTest, EveryOutputKindPlaysTheLeafsNodeThroughTheManager) {
  const uint32_t node = ToneNode(kToneFrames);
  for (int32_t kind : {1, 2, 3}) {
    SCOPED_TRACE(kind);
    const uint32_t leaf = Play(Action(node), kind);
    ASSERT_NE(leaf, 0u);
    EXPECT_EQ(SoundVoicePoolRecord(I(leaf).word32)->kind, kind);
    SoundMgrUpdate();
    EXPECT_GT(Rms(), 0.05);
    EXPECT_GT(SoundInstanceVoiceValue(leaf), 0.0f);
    Release(leaf);
    EXPECT_EQ(M().playbacks.count, 0u);
  }
  EXPECT_EQ(SoundVoicesInUse(), 0u);
}

TEST_F(SoundLeafOutputVoiceTest, ASoundThatEndsIsForgottenByItsVoice) {
  const uint32_t leaf = Play(Action(ToneNode(2400)), 1);  // 50 ms
  ASSERT_NE(leaf, 0u);
  const uint32_t voice = I(leaf).word32;
  SoundMgrUpdate();
  EXPECT_EQ(SoundVoicePoolPlaying(voice), 1u);
  Rms(32);  // well past its end
  EXPECT_EQ(SoundVoicePoolPlaying(voice), 0u) << "the manager's update finds the sound ended";
  EXPECT_EQ(M().playbacks.count, 0u);
  EXPECT_EQ(SoundVoicesInUse(), 0u) << "and the record went back";
  I(leaf).word32 = kSoundNoVoice;  // as the leaf's finish does
  Release(leaf);
}

TEST_F(SoundLeafOutputVoiceTest, AManagerThatIsNotRunningRefusesTheVoiceAndNoLeafStays) {
  const uint32_t node = ToneNode(kToneFrames);
  SoundMgrOutputStop(manager_);
  for (int32_t kind : {1, 2, 3}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(Play(Action(node), kind), 0u);
  }
  EXPECT_EQ(g_sound_instance_list->count, 0u);
  EXPECT_EQ(SoundVoicesInUse(), 0u);
}

}  // namespace
}  // namespace tarn::sound
