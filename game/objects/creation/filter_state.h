// The signal work of the game's two sound filter effects: a first-order filter (one pole, one
// zero) over the interleaved big-endian float samples of the sound engine's processing record,
// and the level stage of the four-parameter effect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

inline constexpr uint32_t kFilterStateChannels = 12;
// The result of a run that was refused (a negative s32).
inline constexpr uint32_t kFilterRunFailed = 0x80004005;

// The sound engine's processing record.
struct SoundProcessRecord {
  uint8_t byte0;
  uint8_t channels;        // interleaved channels of the buffer
  uint8_t padding2[2];
  be<uint32_t> sample_rate;  // frames per second
  be<uint32_t> samples;      // frames x channels big-endian f32
  be<uint32_t> frames;
};
static_assert(offsetof(SoundProcessRecord, channels) == 1 && offsetof(SoundProcessRecord, frames) == 12);

struct FilterChannelHistory {
  be<float> input;
  be<float> output;
};

// y[n] = b0 x[n] + b1 x[n-1] - a1 y[n-1], per channel.
struct FilterState {
  be<uint32_t> class_table;  // EmptyInterfaceBase's
  be<float> b0;
  be<float> b1;
  be<float> a1;
  be<uint32_t> reserved[2];
  FilterChannelHistory history[kFilterStateChannels];
};
static_assert(sizeof(FilterState) == 30 * 4);

// The four-parameter effect's mix block.
struct FilterMixBlock {
  be<uint32_t> on;      // 0 or 1
  be<uint32_t> dirty;
  be<float> level;
  be<float> applied;    // the level the stage works with, taken over when dirty
  be<uint32_t> words[2];
};
static_assert(sizeof(FilterMixBlock) == 24);

// A low-pass at cutoff (Hz, held below half the rate) for the one-parameter effect. A rate of 0
// leaves the signal as it is.
void FilterStateSetup1(uint32_t state, float cutoff, uint32_t sample_rate);
// A high-pass at cutoff (parameter B, Hz) with the output scaled by gain (parameter A).
void FilterStateSetup2(uint32_t state, uint32_t sample_rate, float cutoff, float gain);
// Filters the buffer in place: 0, or kFilterRunFailed (nothing touched) for no channels, more
// than kFilterStateChannels, or a buffer that is missing or would run past guest memory.
int32_t FilterStateRun(uint32_t state, uint8_t channels, uint32_t samples, uint32_t frames);
// Takes over a changed level, then scales the record's buffer by it while the stage is on: 0, or
// kFilterRunFailed as FilterStateRun.
int32_t FilterPostMix(uint32_t mix, uint32_t record);

}  // namespace tarn::objects
