// A running manager over the output device, for the tests whose leaves get manager sounds (voice
// kinds 1 to 3): the engine's locks, the device's tables and the manager's output created with
// {1, 16, 2, 48000}. ToneNode makes a resident mono tone the manager plays on a platform voice;
// FeedStart lets the console audio library's passes run on their own thread, as in the program.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_output_lists.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_wave_voice.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/audio/sdl_audio_system.h"
#include "orvix/console/audio.h"
#include "orvix/console/heaps.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/sound_engine_base.h"
#include "tools/sound_data/bank_wave_writer.h"

namespace tarn::sound {

class SoundManagerRunning {
 public:
  // Call from SetUp with an empty engine heap; the manager's own blocks are counted in Heap().
  void Start() {
    manager_ = SoundEngineManagerRecordAddress();
    tarn::test::SoundEngineBaseStart();
    const uint32_t format = Block(sizeof(SoundOutFormat));
    core::GuestRef<SoundOutFormat>(format) = SoundOutFormat{1, 16, 2, 48000};
    const uint32_t params = SoundOutputParamsNew();
    blocks_.push_back(params);
    const uint32_t before = *g_sound_heap_bytes;
    ASSERT_EQ(SoundMgrOutputCreate(manager_, format, params), 0);
    output_heap_ = *g_sound_heap_bytes - before;
  }
  // The engine heap that the output's start took, which its stop gives back.
  uint32_t OutputHeap() const { return output_heap_; }
  // The console audio library's passes from here on run on the mixer's feed thread, paced by SDL's
  // dummy device, as in the program: HeardRms reads what they mixed.
  void FeedStart() { feed_.Start(); }
  void FeedStop() { feed_.Stop(); }
  // Call from TearDown once the leaves are released: the manager's blocks go back.
  void Stop() {
    FeedStop();
    if (manager_ == 0) return;
    if (Manager().started != 0) SoundMgrOutputStop(manager_);
    SoundOutReleaseListFreeAll();
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    blocks_.clear();
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    manager_ = 0;
  }
  uint32_t Address() const { return manager_; }
  SoundEngineManager& Manager() { return core::GuestRef<SoundEngineManager>(manager_); }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) core::GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  uint32_t Copy(const std::vector<uint8_t>& bytes) {
    const uint32_t b = Block(uint32_t(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) core::GuestRef<uint8_t>(b + uint32_t(i)) = bytes[i];
    return b;
  }
  // The manager's type-1 node of a resident 1 kHz mono tone at half scale, not bound.
  uint32_t ToneNode(uint32_t frames) {
    std::vector<int16_t> s;
    for (uint32_t i = 0; i < frames; ++i) {
      s.push_back(int16_t(std::lround(0.5 * 32767.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0))));
    }
    const tools::BankWaveImage image = tools::WriteBankWaves(
        {tools::BankWaveSpec{.id = 0x61, .channels = 1, .frames = frames, .data = tools::BankWavePcm16(s)}});
    const uint32_t header = Copy(image.header);
    const uint32_t data = Copy(image.data);
    const uint32_t desc = Block(sizeof(SoundOutWaveDesc));
    EXPECT_NE(SoundOutputDescribeWave(SoundMgrDevice(), Copy(image.entries[0]), desc, data, header,
                                      uint32_t(image.data.size()), uint32_t(image.header.size())),
              0u);
    core::GuestRef<SoundBankNode>(desc).word(10) = 0;  // no voice part: a platform voice plays it
    return desc;
  }
  // A play action's direct voice (selector 0) of a silence node that outlasts any test: an
  // instance slot whose voice is the manager's silent sound. Node and block lie in the console
  // heap, so the engine heap counts only the manager's sound.
  uint32_t SilentVoice() const {
    const uint32_t node = tarn::test::SoundSilenceNode();
    const uint32_t block = orvix::console::GuestMalloc(sizeof(SoundPlayParams));
    core::GuestRef<SoundPlayParams>(block) = SoundPlayParams{};
    core::GuestRef<SoundPlayParams>(block).pitch = kSoundOutRatioUnity;
    core::GuestRef<SoundPlayParams>(block).pan = 64;
    return SoundVoiceCreateDirect(node, 0, block, 0, 0, 0, 0);
  }
  // Whether the manager still plays the sound (a slot's voice).
  bool Plays(uint32_t sound) const { return manager_ != 0 && SoundPlaybackIsListed(manager_, sound); }
  // An output voice of leaf voice kind 1, 2 or 3 over a sound of node, made as a leaf's play makes
  // it (the leaf and its block in the console heap).
  static uint32_t OutputVoice(int32_t kind, uint32_t node) {
    const uint32_t leaf = orvix::console::GuestMalloc(sizeof(SoundInstance));
    const uint32_t block = orvix::console::GuestMalloc(sizeof(SoundPlayParams));
    core::GuestRef<SoundInstance>(leaf) = SoundInstance{};
    core::GuestRef<SoundInstance>(leaf).word40 = node;
    core::GuestRef<SoundPlayParams>(block) = SoundPlayParams{};
    core::GuestRef<SoundPlayParams>(block).pitch = kSoundOutRatioUnity;
    core::GuestRef<SoundPlayParams>(block).pan = 64;
    if (kind == 1) {
      return SoundVoiceCreateKind0(kSoundVoiceBlock, -1, leaf + uint32_t(offsetof(SoundInstance, word40)), block, 0,
                                   0, 0, 0);
    }
    return kind == 2 ? SoundVoiceCreateKind1(kSoundVoiceBlock, -1, leaf, block, 0)
                     : SoundVoiceCreateKind2(kSoundVoiceBlock, -1, leaf, block, 0);
  }
  // The RMS of the front left channel over the next passes that the feed thread mixes (the pass
  // running at the call is skipped: it may have begun before the caller's change); -1 when they
  // did not come within a bound.
  static double HeardRms(uint32_t passes = 8) {
    const std::vector<float> left = tarn::test::SoundTapChannel(tarn::test::SoundTapAfterPasses(passes + 1, passes), 0);
    return left.empty() ? -1.0 : tarn::test::SoundRms(left);
  }
  // The RMS of the front left channel over passes of the console audio library, run here.
  static double Rms(uint32_t passes = 8) {
    namespace console = orvix::console;
    console::AudioTapClear();
    for (uint32_t i = 0; i < passes; ++i) console::AudioRunPass();
    return tarn::test::SoundRms(tarn::test::SoundTapChannel(console::AudioTapRead(), 0));
  }

 private:
  tarn::test::SoundDeviceFeed feed_;
  uint32_t manager_ = 0, output_heap_ = 0;
  std::vector<uint32_t> blocks_;
};

}  // namespace tarn::sound
