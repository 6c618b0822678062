#include "game/sound/core/sound_param_routines.h"

#include <cmath>
#include <cstdlib>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_voice_services.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kReportRatio = 30;
constexpr int32_t kSilentLevel = -0x600000;
constexpr int32_t kLastStep = int32_t(kSoundLevelSteps) - 1;

struct Vec3 {
  be<float> x, y, z;
};

// a * b - c * d with the subtracted product rounded first and the rest rounded once.
float FusedCrossTerm(float a, float b, float c, float d) { return std::fma(a, b, -(c * d)); }

// The step of row for g; the sum wraps as the console's does.
int32_t StepIndex(uint32_t row, int32_t g) {
  const SoundLevelTables& t = *g_sound_level_tables;
  return int32_t(uint32_t(FixedMul16(t.multipliers[row], g)) + uint32_t(int32_t(t.offsets[row]))) >> 16;
}

int32_t SegmentLevel(uint32_t row, int32_t g) {
  const SoundLevelTables& t = *g_sound_level_tables;
  const int32_t index = StepIndex(row, g);
  // The tables are meant to keep the index on the row; one that does not is held at its ends.
  return t.rows[row][index < 0 ? 0 : (index > kLastStep ? kLastStep : index)];
}

}  // namespace

int32_t FixedMul16(int32_t a, int32_t b) {
  const uint64_t magnitude = uint64_t(std::llabs(int64_t(a))) * uint64_t(std::llabs(int64_t(b)));
  const uint32_t kept = uint32_t(magnitude >> 16);
  return (a < 0) != (b < 0) ? int32_t(0u - kept) : int32_t(kept);
}

float SoundAngleTableA(int32_t angle) {
  const int32_t step = ((angle % 720) + 720) % 720;
  const SoundLevelTables& t = *g_sound_level_tables;
  return step < int32_t(kSoundHalfTurn) ? float(t.angles[step]) : -float(t.angles[step - kSoundHalfTurn]);
}

int32_t SoundRatioToLevel(int32_t a, int32_t b) {
  if (b <= 0) {
    SoundSlotFlagSettle(kReportRatio);
    return kSilentLevel;
  }
  const SoundLevelTables& t = *g_sound_level_tables;
  const int32_t g = SoundScaledRatioToInt(a, b);
  if (g > t.bounds[3]) {
    if (StepIndex(3, g) > kLastStep) {
      return int32_t(uint32_t(FixedMul16(t.multiplier_above, g)) + uint32_t(int32_t(t.offset_above)));
    }
    return SegmentLevel(3, g);
  }
  uint32_t row = 0;
  if (g > t.bounds[0]) {
    row = 1;
    while (row < 3 && t.bounds[row] < g) ++row;
  }
  return SegmentLevel(row, g);
}

void SoundVec3Cross(uint32_t a, uint32_t b, uint32_t destination) {
  const Vec3 u = GuestRef<Vec3>(a);
  const Vec3 v = GuestRef<Vec3>(b);
  Vec3& d = GuestRef<Vec3>(destination);
  d.x = FusedCrossTerm(u.y, v.z, u.z, v.y);
  d.y = FusedCrossTerm(u.z, v.x, u.x, v.z);
  d.z = FusedCrossTerm(u.x, v.y, u.y, v.x);
}

}  // namespace tarn::sound
