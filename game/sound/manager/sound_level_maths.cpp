/*
 * Converts between sound levels and gains in integer fixed point, and supplies the multiply and
 * split helpers for that. Both conversions bisect a table of descending breakpoints for a segment,
 * then evaluate that segment's slope and offset with FixedMul16. Nothing here keeps state, and
 * sums that overflow wrap.
 */
#include "game/sound/manager/sound_level_maths.h"

#include "game/math/float_util.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

constexpr uint32_t kLastSegment = kSoundSegmentCount - 1;

int32_t Wrap(uint32_t v) { return int32_t(v); }

int32_t Segment(const SoundSegmentTable& table, uint32_t segment, int32_t x) {
  const int32_t slope = table.pairs[2 * segment], offset = table.pairs[2 * segment + 1];
  return Wrap(uint32_t(FixedMul16(slope, x)) + uint32_t(offset));
}

}  // namespace

int32_t FixedMul16(int32_t a, int32_t b) {
  const uint32_t ma = a < 0 ? 0u - uint32_t(a) : uint32_t(a);  // -2^31 has magnitude 2^31
  const uint32_t mb = b < 0 ? 0u - uint32_t(b) : uint32_t(b);
  const uint32_t ah = ma >> 16, al = ma & 0xFFFF, bh = mb >> 16, bl = mb & 0xFFFF;
  // Multiplies magnitudes and restores the sign afterwards, so results round toward zero: -1 times
  // 0x8000 gives 0, where shifting the signed product would give -1. Bits above 32 are lost.
  const uint32_t kept = ((al * bl) >> 16) + ah * bl + al * bh + ((ah * bh) << 16);
  return (a < 0) != (b < 0) ? Wrap(0u - kept) : Wrap(kept);
}

int32_t SoundFixedMulCoarse(int32_t a, int32_t b) {
  return Wrap(uint32_t(int64_t(a >> 8) * int64_t(b >> 8)));
}

int32_t SoundScaledRatioToInt(int32_t a, int32_t b) {
  const float q = float(double(a)) / float(double(b));
  return math::TruncateToInt32Saturated(double(kSoundFixedScale * q));
}

void SoundFixedSplit(int32_t x, int32_t* whole, int32_t* fine) {
  // The low half is taken as signed and the whole part is not adjusted for it: 0x1C000 gives whole
  // 0x100 and fine -0x400000.
  if (whole != nullptr) *whole = (x >> 8) & ~0xFF;
  if (fine != nullptr) *fine = int32_t(int16_t(uint16_t(uint32_t(x) & 0xFFFF))) * 256;
}

int32_t SoundLevelConvert(int32_t level) {
  const int32_t* b = kSoundLevelTable.breakpoints;
  uint32_t lo = 0, hi = kLastSegment;
  // Equal levels stay in the upper segment. With breakpoints 0, -100, -200 and -300, level -150
  // ends at segment 1.
  while (hi - lo >= 2) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (b[mid] < level) hi = mid; else lo = mid;
  }
  return Segment(kSoundLevelTable, lo, level);
}

int32_t SoundLevelConvertShift(int32_t level, int32_t bits) {
  const int32_t gain = SoundLevelConvert(level);
  // For example, 16 bits shift by 9, while 26 bits wrap to 63 and leave only the sign.
  const uint32_t count = (uint32_t(25) - uint32_t(bits)) & 63;
  if (count >= 32) return gain < 0 ? -1 : 0;  // a host shift this far is undefined
  return gain >> count;
}

int32_t SoundLevelConvertInt(int32_t level) { return SoundLevelConvert(level) >> 8; }

int32_t SoundGainToLevel(int32_t gain) {
  const int32_t* g = kSoundGainTable.breakpoints;
  uint32_t lo = 0, hi = kSoundSegmentCount;
  while (hi - lo >= 2) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (gain < g[mid]) lo = mid; else hi = mid;
  }
  const int32_t level = Segment(kSoundGainTable, lo, gain);
  return level < kSoundLevelFloor ? kSoundLevelFloor : level;
}

int32_t SoundCurveLookup(int32_t position, uint32_t curve) {
  if (curve >= kSoundCurveCount) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound curves: no curve {}", curve);
    return kSoundLevelFloor;
  }
  // Each step spans 512 positions: 0x8000 reads step 64, and 0x10000 or more reads the last.
  const int32_t step = position < 0 ? 0 : (position < 0x10000 ? position >> 9 : int32_t(kSoundCurveSteps) - 1);
  return kSoundCurveTable[curve][step];
}

}  // namespace tarn::sound
