// Platform voices made whole (constructed, their library voice created from a mono 48 kHz wave
// format) over a fresh console audio engine, settings blocks for them, a looping 1 kHz tone, and
// what the main output carried in the next passes: per-channel RMS, zero crossings and frequency.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "game/sound/voices/sound_voice_effect_chain.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_voice_start.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/console/audio.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound::test {

class SoundPlatformVoiceFixture : public tarn::test::GuestKernelTest {
 protected:
  static constexpr uint32_t kToneFrames = 4800;  // 100 ms: a whole number of 1 kHz cycles
  static constexpr double kToneAmplitude = 0.5;

  struct Heard {
    uint32_t crossings = 0;  // sign changes
    double frequency = 0;    // from the first and last rising crossing, interpolated
  };

  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundOutBaseTablesStaticInit();
    SoundEffectChainTableStaticInit();
    SoundDecoderDescriptionStaticInit();
    *g_sound_out_send_bus = 0;
    g_sound_out_voice_count->count = 0;
    const uint32_t init = Block(sizeof(orvix::console::AudioEngineInitRecord));
    core::GuestRef<orvix::console::AudioEngineInitRecord>(init).one = 1;
    ASSERT_GE(orvix::console::AudioEngineInit(init, 0), 0);
    orvix::console::AudioTapClear();
  }
  void TearDown() override {
    for (const uint32_t v : voices_) SoundOutPlatformVoiceFinalize(v);
    orvix::console::AudioEngineShutdown();
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) core::GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  // A voice in 2D (mode 0) or 3D (mode 1) mode, finalised at the end.
  uint32_t Voice(uint32_t mode) {
    const uint32_t voice = Block(kSoundOutPlatformVoiceBytes);
    SoundOutPlatformVoiceCtor(voice);
    const uint32_t format = Block(8);
    core::GuestRef<be<uint16_t>>(format) = 1;
    core::GuestRef<be<uint16_t>>(format + 2) = 1;
    core::GuestRef<be<uint32_t>>(format + 4) = orvix::console::kAudioRate;
    EXPECT_EQ(SoundOutPlatformVoiceInit(voice, format, 0, 0, mode, orvix::console::kAudioFormatPcm, 0), 1u);
    voices_.push_back(voice);
    return voice;
  }
  // A 1 kHz tone, big-endian 16-bit mono.
  uint32_t Tone(uint32_t frames = kToneFrames) {
    const uint32_t data = Block(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
      const double s = kToneAmplitude * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0);
      core::GuestRef<be<int16_t>>(data + 2 * i) = int16_t(std::lround(s * 32767.0));
    }
    return data;
  }
  uint32_t Settings(uint32_t ratio, int32_t level, uint8_t pan, uint32_t flags,
                    orvix::console::Audio3DVector position = {0, 0, 0},
                    orvix::console::Audio3DVector velocity = {0, 0, 0}) {
    const uint32_t block = Block(sizeof(SoundPlayParams));
    SoundPlayParams& b = core::GuestRef<SoundPlayParams>(block);
    b.pitch = ratio;
    b.level = level;
    b.pan = pan;
    b.flags = flags;
    b.position[0] = position.x;
    b.position[1] = position.y;
    b.position[2] = position.z;
    b.velocity[0] = velocity.x;
    b.velocity[1] = velocity.y;
    b.velocity[2] = velocity.z;
    return block;
  }
  // A voice of the mode started through the layer on the looping tone (centred, full level).
  uint32_t StartedTone(uint32_t mode) {
    const uint32_t voice = Voice(mode);
    SoundOutBufferSetData(voice, Tone(), kToneFrames * 2);
    EXPECT_EQ(SoundOutBufferSetLoop(voice, 0, kToneFrames * 2), 1u);
    EXPECT_EQ(SoundOutPlatformVoiceStart(voice, Settings(kSoundOutRatioUnity, 0, 64, kSoundOutSettingsLooping)), 1u);
    return voice;
  }
  std::vector<float> Passes(uint32_t passes) {
    orvix::console::AudioTapClear();
    for (uint32_t i = 0; i < passes; ++i) orvix::console::AudioRunPass();
    return orvix::console::AudioTapRead();
  }
  // The RMS of each main channel over the next passes.
  std::vector<double> Rms(uint32_t passes = 8) {
    const std::vector<float> tap = Passes(passes);
    const uint32_t n = orvix::console::kAudioChannels;
    std::vector<double> sum(n, 0.0);
    const size_t frames = tap.size() / n;
    for (size_t f = 0; f < frames; ++f)
      for (uint32_t c = 0; c < n; ++c) sum[c] += double(tap[f * n + c]) * tap[f * n + c];
    for (double& s : sum) s = frames == 0 ? 0.0 : std::sqrt(s / double(frames));
    return sum;
  }
  Heard Listen(uint32_t channel, uint32_t passes = 32) {
    const std::vector<float> tap = Passes(passes);
    const uint32_t n = orvix::console::kAudioChannels;
    Heard h;
    double first = -1, last = -1;
    uint32_t rising = 0;
    for (size_t f = 1; f < tap.size() / n; ++f) {
      const float a = tap[(f - 1) * n + channel], b = tap[f * n + channel];
      if ((a < 0) != (b < 0)) ++h.crossings;
      if (a < 0 && b >= 0) {
        const double t = double(f - 1) + double(a) / double(a - b);
        if (first < 0) first = t;
        last = t;
        ++rising;
      }
    }
    if (rising > 1) h.frequency = double(rising - 1) / (last - first) * orvix::console::kAudioRate;
    return h;
  }
  static double ToneRms() { return kToneAmplitude / std::sqrt(2.0); }

  std::vector<uint32_t> voices_;
  std::vector<uint32_t> blocks_;
};

}  // namespace tarn::sound::test
