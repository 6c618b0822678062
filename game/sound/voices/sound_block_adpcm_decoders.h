// The two per-sample decoders of block-ADPCM streams and the channel state they keep. Both
// dequantize a code's distance from a centre through a log-domain table added to the channel's
// adaptive scale; decoder A predicts with two pole and four zero coefficients, decoder B from the
// previous sample and difference alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

// One channel's decoder state; also the record of a stream's snapshots.
struct SoundAdpcmChannelState {
  be<uint32_t> word0;
  be<int32_t> scale;           // log domain, kept within 271..2560
  be<int32_t> zeroEstimate1;   // decoder A's zero estimate of the previous sample
  be<int32_t> zeroEstimate2;   // and of the one before
  be<int16_t> a1;              // pole coefficients, 1.0 = 1024
  be<int16_t> a2;
  be<uint32_t> word20;
  be<int16_t> b[4];            // zero coefficients, 1.0 = 1024
  be<int16_t> sample1;
  be<int16_t> sample2;
  be<uint16_t> words36[2];
  be<int16_t> diff[5];         // dequantized differences, newest first
  be<uint16_t> word50;
};
static_assert(offsetof(SoundAdpcmChannelState, scale) == 4 && offsetof(SoundAdpcmChannelState, zeroEstimate1) == 8);
static_assert(offsetof(SoundAdpcmChannelState, zeroEstimate2) == 12 && offsetof(SoundAdpcmChannelState, a1) == 16);
static_assert(offsetof(SoundAdpcmChannelState, a2) == 18 && offsetof(SoundAdpcmChannelState, b) == 24);
static_assert(offsetof(SoundAdpcmChannelState, sample1) == 32 && offsetof(SoundAdpcmChannelState, sample2) == 34);
static_assert(offsetof(SoundAdpcmChannelState, diff) == 40 && offsetof(SoundAdpcmChannelState, word50) == 50);
static_assert(sizeof(SoundAdpcmChannelState) == 52);

inline constexpr int32_t kSoundAdpcmScaleMin = 271;
inline constexpr int32_t kSoundAdpcmScaleMax = 2560;
inline constexpr int32_t kSoundAdpcmCentreA = 7;
inline constexpr int32_t kSoundAdpcmCentreB = 31;
inline constexpr uint32_t kSoundAdpcmQuantEntriesA = 9;
inline constexpr uint32_t kSoundAdpcmQuantEntriesB = 33;

// The dequantizer's tables (entries 0..8 for A, 0..32 for B).
extern const int32_t kSoundAdpcmQuantA[kSoundAdpcmQuantEntriesA];
extern const int32_t kSoundAdpcmScaleStepA[kSoundAdpcmQuantEntriesA];
extern const int32_t kSoundAdpcmQuantB[kSoundAdpcmQuantEntriesB];
extern const int32_t kSoundAdpcmScaleStepB[kSoundAdpcmQuantEntriesB];

// The difference of a signed distance from the centre, and the distance's magnitude (held to the
// table's last entry: a code wider than the stream's decoder names no entry).
void SoundAdpcmDequantize(int32_t distance, const int32_t* quant, uint32_t entries, const SoundAdpcmChannelState& state,
                          int32_t& difference, uint32_t& magnitude);
// Decoder A's state after one sample: differences and samples shifted in, predictor and scale
// adapted.
void SoundAdpcmUpdateA(SoundAdpcmChannelState& state, int32_t difference, int32_t sample, uint32_t magnitude,
                       int32_t zeroEstimate);
void SoundAdpcmPredictorUpdate(SoundAdpcmChannelState& state, int32_t zeroEstimate);

// One code through a channel's state: the full 32-bit sample (its low 16 bits are the output).
int32_t SoundAdpcmDecoderA(uint32_t code, SoundAdpcmChannelState& state);
int32_t SoundAdpcmDecoderB(uint32_t code, SoundAdpcmChannelState& state);

}  // namespace tarn::sound
