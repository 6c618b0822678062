// The engine's fixed-point kernel: 16.16 products, saturated ratios, the level-to-gain and
// gain-to-level conversions and the curve lookup. Pure functions over their arguments and the
// constant tables; any thread may call them.
#pragma once

#include <cstdint>

namespace tarn::sound {

// floor(|a| * |b| / 65536) modulo 2^32, negated when exactly one sign is negative.
int32_t FixedMul16(int32_t a, int32_t b);
// (a >> 8) * (b >> 8), the low 32 bits.
int32_t SoundFixedMulCoarse(int32_t a, int32_t b);
// The fixed-point scale times a / b in single precision, truncated with saturation; b = 0 gives
// the saturated infinity (or the most negative value for 0 / 0).
int32_t SoundScaledRatioToInt(int32_t a, int32_t b);
// whole: x's integer part shifted left by 8; fine: x's low 16 bits as a signed value times 256.
// Either may be null.
void SoundFixedSplit(int32_t x, int32_t* whole, int32_t* fine);
// A 16.16 level to its gain (1.0 = 1 << 24); no floor.
int32_t SoundLevelConvert(int32_t level);
// The gain shifted right by (25 - bits) modulo 64; counts from 32 give the sign fill.
int32_t SoundLevelConvertShift(int32_t level, int32_t bits);
// The gain as a 16.16 value.
int32_t SoundLevelConvertInt(int32_t level);
// A per-cent gain (1.0 = 100 << 16) to its level, never below -96 dB.
int32_t SoundGainToLevel(int32_t gain);
// The level of curve number curve at a 16.16 position (step position >> 9, from 1.0 on the last
// step, a negative position the first); -96 dB for a curve number past the twelve.
int32_t SoundCurveLookup(int32_t position, uint32_t curve);

}  // namespace tarn::sound
