/*
 * Turns one ADPCM code into one sample and adapts the channel's state for the next code. Each
 * decoder dequantizes the code's distance from its centre against the current scale, adds a
 * prediction built from earlier output, then stores the new history and scale. Everything carried
 * between samples sits in the channel state, so codes must be decoded in stream order. Decoder A
 * also adapts its filter coefficients, while decoder B's prediction has none.
 */
#include "game/sound/voices/sound_block_adpcm_decoders.h"

#include <algorithm>

namespace tarn::sound {

// Log-domain offsets (8 fractional bits) of each distance; entry 0 gives no difference.
const int32_t kSoundAdpcmQuantA[kSoundAdpcmQuantEntriesA] = {-2048, 512, 768, 918, 1024, 1106, 1174, 1231, 1280};
// Ten times the scale each distance pulls towards: small codes shrink the scale, large ones grow it.
const int32_t kSoundAdpcmScaleStepA[kSoundAdpcmQuantEntriesA] = {1800, 2400, 3500, 5500, 9000, 14000, 20000, 26000, 30000};
// From entry 1 on, entry n is 256 × log2(n) rounded, so entry 5 is 594; table A follows 4n
// instead. Adding it to the log-domain scale multiplies the distance by the step size.
const int32_t kSoundAdpcmQuantB[kSoundAdpcmQuantEntriesB] = {
    -2048, 0,    256,  406,  512,  594,  662,  719,  768,  811,  850,  886,  918,  947,  975,  1000, 1024,
    1046,  1067, 1087, 1106, 1124, 1142, 1158, 1174, 1189, 1203, 1217, 1231, 1244, 1256, 1268, 1280};
// Entry n is 2000 + 800n. The ends pull towards 200 and 2760, both outside the permitted scale
// range, so long runs of them rest on the clamp.
const int32_t kSoundAdpcmScaleStepB[kSoundAdpcmQuantEntriesB] = {
    2000,  2800,  3600,  4400,  5200,  6000,  6800,  7600,  8400,  9200,  10000, 10800, 11600, 12400, 13200, 14000, 14800,
    15600, 16400, 17200, 18000, 18800, 19600, 20400, 21200, 22000, 22800, 23600, 24400, 25200, 26000, 26800, 27600};

namespace {

// 1024 × 2^(k/32): the mantissa of the difference's exponent.
constexpr int32_t kMantissaPos[32] = {1024, 1046, 1069, 1093, 1117, 1141, 1166, 1192, 1218, 1244, 1272,
                                      1300, 1328, 1357, 1387, 1417, 1448, 1480, 1512, 1545, 1579, 1614,
                                      1649, 1685, 1722, 1760, 1798, 1838, 1878, 1919, 1961, 2004};
constexpr int32_t kMantissaNeg[32] = {-1024, -1046, -1069, -1093, -1117, -1141, -1166, -1192, -1218, -1244, -1272,
                                      -1300, -1328, -1357, -1387, -1417, -1448, -1480, -1512, -1545, -1579, -1614,
                                      -1649, -1685, -1722, -1760, -1798, -1838, -1878, -1919, -1961, -2004};

// Zero counts as positive, so a zero difference still moves the zero coefficients.
int32_t Sign(int64_t x) { return x < 0 ? -1 : 1; }

// A snapshot's scale is a word of the stream: wide arithmetic, so that any word only clamps.
int32_t NextScale(int32_t scale, int32_t step, bool toward_zero) {
  // Settles where 246 × scale + step equals 256 × scale, that is at step / 10. With scale 2000 and
  // step 30000 the sum is 522000 and the next scale 2039.
  const int64_t sum = 246 * int64_t(scale) + step;
  // The two roundings differ only for negative sums, which the clamp raises to the minimum either
  // way.
  const int64_t s = toward_zero ? sum / 256 : sum >> 8;
  return int32_t(std::clamp<int64_t>(s, kSoundAdpcmScaleMin, kSoundAdpcmScaleMax));
}

}  // namespace

void SoundAdpcmDequantize(int32_t distance, const int32_t* quant, uint32_t entries, const SoundAdpcmChannelState& state,
                          int32_t& difference, uint32_t& magnitude) {
  magnitude = std::min<uint32_t>(uint32_t(distance < 0 ? -distance : distance), entries - 1);
  // The upper bits of t are a power of two and the next five pick the mantissa. Scale 544 plus 512
  // gives 1056: e = 4, k = 4, and 1117 × 16 / 1024 yields 17.
  const int64_t t = int64_t(int32_t(state.scale)) + quant[magnitude];
  const int64_t e = t >> 8;
  if (e <= 0) {
    difference = 0;
    return;
  }
  const int32_t k = (t >> 3) & 31;
  // The final shift rounds down, so the same example with a negative distance yields -18, not -17.
  const int64_t m = distance < 0 ? kMantissaNeg[k] : kMantissaPos[k];
  // Only a damaged snapshot's scale takes e past 31; its difference just wraps.
  difference = int32_t(uint32_t(uint64_t((m << std::min<int64_t>(e, 31)) >> 10)));
}

// Expects diff already shifted, with diff[0] the new difference, while zeroEstimate1 and 2 still
// belong to the two earlier samples; they move on only after the signs are taken.
void SoundAdpcmPredictorUpdate(SoundAdpcmChannelState& state, int32_t zeroEstimate) {
  const int32_t d = state.diff[0];
  const int64_t p = int64_t(d) + zeroEstimate;
  int32_t a1 = state.a1;
  int32_t a2 = state.a2;
  if (p != 0) {
    const int32_t s1 = Sign(p) * Sign(int64_t(int32_t(state.zeroEstimate1)) + state.diff[1]);
    const int32_t s2 = Sign(p) * Sign(int64_t(int32_t(state.zeroEstimate2)) + state.diff[2]);
    // Leaks 1/256 of the coefficient and nudges it by 12 according to sign agreement. The a2 step
    // below uses this new a1, before its limit is applied.
    a1 = int16_t((255 * a1 + 3072 * s1) >> 8);
    const int32_t f = a1 > 512 ? 2048 : 4 * a1;
    a2 = int16_t((2 * (127 * a2 + 1024 * s2 - f * s1)) >> 8);
  } else {
    a1 = int16_t((255 * a1) >> 8);
    a2 = int16_t((254 * a2) >> 8);
  }
  // Limits a2 to 0.75 and then a1 to 0.9375 - a2, which keeps the two-pole filter stable. a2 must
  // be settled first: at 768 it leaves a1 only ±192, at -768 it leaves ±1728.
  if (a2 >= 769 || a2 <= -769) a2 = a2 < 0 ? -768 : 768;
  const int32_t a1_limit = 960 - a2;
  if (a1 > a1_limit || a1 < -a1_limit) a1 = a1 < 0 ? -a1_limit : a1_limit;
  state.a1 = int16_t(a1);
  state.a2 = int16_t(a2);
  state.zeroEstimate2 = int32_t(state.zeroEstimate1);
  state.zeroEstimate1 = zeroEstimate;
  for (int i = 0; i < 4; ++i) {
    // After the shift, diff[i + 1] is the difference b[i] was multiplied with in this prediction.
    // Clamping before the shift holds each coefficient to -128..127.
    const int32_t v = std::clamp(255 * int32_t(state.b[i]) + 2048 * Sign(d) * Sign(state.diff[i + 1]), -32768, 32767);
    state.b[i] = int16_t(v >> 8);
  }
}

void SoundAdpcmUpdateA(SoundAdpcmChannelState& state, int32_t difference, int32_t sample, uint32_t magnitude,
                       int32_t zeroEstimate) {
  // Runs from the oldest entry down; the other direction would copy one value into all of them.
  for (int i = 4; i > 0; --i) state.diff[i] = int16_t(state.diff[i - 1]);
  state.diff[0] = int16_t(difference);
  state.sample2 = int16_t(state.sample1);
  state.sample1 = int16_t(sample);
  SoundAdpcmPredictorUpdate(state, zeroEstimate);
  state.scale = NextScale(state.scale, kSoundAdpcmScaleStepA[magnitude], false);
}

int32_t SoundAdpcmDecoderA(uint32_t code, SoundAdpcmChannelState& state) {
  const int32_t pole = (int32_t(state.a1) * state.sample1 + int32_t(state.a2) * state.sample2) >> 10;
  // Kept apart from the pole part because the predictor update stores it as the zero estimate.
  int32_t zero = 0;
  for (int i = 0; i < 4; ++i) zero += int32_t(state.b[i]) * state.diff[i];
  zero >>= 10;
  int32_t d = 0;
  uint32_t m = 0;
  // Code 7 is distance 0; code 0 gives -7 and code 15 gives 8, the last table entry.
  SoundAdpcmDequantize(int32_t(code) - kSoundAdpcmCentreA, kSoundAdpcmQuantA, kSoundAdpcmQuantEntriesA, state, d, m);
  // The full sum wraps as 32-bit words do; the block keeps its low half.
  const int32_t sample = int32_t(uint32_t(int64_t(pole) + zero + d));
  SoundAdpcmUpdateA(state, d, sample, m, zero);
  return sample;
}

int32_t SoundAdpcmDecoderB(uint32_t code, SoundAdpcmChannelState& state) {
  int32_t d = 0;
  uint32_t m = 0;
  SoundAdpcmDequantize(int32_t(code) - kSoundAdpcmCentreB, kSoundAdpcmQuantB, kSoundAdpcmQuantEntriesB, state, d, m);
  // Uses the previous difference before it is overwritten: with sample1 100, diff[0] 5 and d 17
  // the sample is 122, and the next prediction is 139.
  const int32_t sample = int32_t(uint32_t(int64_t(d) + state.diff[0] + state.sample1));
  state.diff[0] = int16_t(d);
  state.sample1 = int16_t(sample);
  state.scale = NextScale(state.scale, kSoundAdpcmScaleStepB[m], true);
  return sample;
}

}  // namespace tarn::sound
