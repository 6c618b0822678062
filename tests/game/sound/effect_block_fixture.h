// Planar blocks of samples for the sound effect kernels' tests: a SoundEffectBuffer and its
// samples in the game heap, read and written by channel and frame.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/core/heap.h"
#include "game/sound/effects/effect_buffer.h"
#include "tests/support/heap_fixture.h"

namespace tarn::test {

class EffectBlockTest : public GameHeapTest {
 protected:
  static constexpr uint32_t kRate = 48000;

  // A block of channels × frames samples, sample (c, f) = value(c, f).
  uint32_t NewBlock(uint32_t channels, uint32_t frames, const std::function<float(uint32_t, uint32_t)>& value,
                    uint32_t rate = kRate) {
    const uint32_t buffer = core::NewLockedZeroed(sizeof(sound::SoundEffectBuffer));
    sound::SoundEffectBuffer& b = At<sound::SoundEffectBuffer>(buffer);
    b.channels = uint8_t(channels);
    b.sample_rate = rate;
    b.frames = frames;
    b.samples = core::NewLockedZeroed(4 * channels * frames + 4);
    EXPECT_NE(b.samples, 0u);
    for (uint32_t c = 0; c < channels; ++c)
      for (uint32_t f = 0; f < frames; ++f) Sample(buffer, c, f) = value(c, f);
    return buffer;
  }
  uint32_t Samples(uint32_t buffer) { return At<sound::SoundEffectBuffer>(buffer).samples; }
  uint32_t Frames(uint32_t buffer) { return At<sound::SoundEffectBuffer>(buffer).frames; }
  orvix::be<float>& Sample(uint32_t buffer, uint32_t c, uint32_t f) {
    return At<orvix::be<float>>(Samples(buffer) + 4 * (c * Frames(buffer) + f));
  }
  // Channel c's samples.
  std::vector<float> Plane(uint32_t buffer, uint32_t c) {
    std::vector<float> out(Frames(buffer));
    for (uint32_t f = 0; f < out.size(); ++f) out[f] = Sample(buffer, c, f);
    return out;
  }
};

}  // namespace tarn::test
