/*
 * Does the arithmetic behind playback parameters: angles on a 720-step circle, levels and pan
 * splits, and the vector work for Doppler and positional panning. The Doppler and axis routines
 * build a difference vector in a guest stack frame, because the length and dot product take guest
 * addresses, and then combine those two results. Level conversion reads tables in the title's
 * image. The default distance record is shared state: SoundDefaultParamsStore writes it and
 * SoundParamsComputeDefault works from a copy.
 */
#include "game/sound/core/sound_param_routines.h"

#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/api_a/sound_callbacks.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_distance_level.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kReportRatio = 30;
constexpr int32_t kLastStep = int32_t(kSoundLevelSteps) - 1;

struct Vec3 {
  be<float> x, y, z;
};

// a * b - c * d with the subtracted product rounded first and the rest rounded once.
float FusedCrossTerm(float a, float b, float c, float d) { return std::fma(a, b, -(c * d)); }

// The step of row for g; the sum wraps as the console's does.
int32_t StepIndex(uint32_t row, int32_t g) {
  const SoundLevelTables& t = *g_sound_level_tables;
  // The signed shift rounds down: a sum of 0x5C000 gives step 5, and a sum of -1 gives step -1,
  // which SegmentLevel holds at 0.
  return int32_t(uint32_t(FixedMul16(t.multipliers[row], g)) + uint32_t(int32_t(t.offsets[row]))) >> 16;
}

int32_t SegmentLevel(uint32_t row, int32_t g) {
  const SoundLevelTables& t = *g_sound_level_tables;
  const int32_t index = StepIndex(row, g);
  // The tables are meant to keep the index on the row; one that does not is held at its ends.
  return t.rows[row][index < 0 ? 0 : (index > kLastStep ? kLastStep : index)];
}

float AngleTableValue(const float (&table)[kSoundAngleSteps], int32_t angle) {
  // The remainder keeps the sign of a negative angle, hence the added turn: -90 becomes 630, which
  // reads entry 270 with its sign inverted.
  const int32_t step = ((angle % 720) + 720) % 720;
  return step < int32_t(kSoundHalfTurn) ? table[step] : -table[step - kSoundHalfTurn];
}

}  // namespace

float SoundAngleTableA(int32_t angle) { return AngleTableValue(kSoundAngleTableA, angle); }
float SoundAngleTableB(int32_t angle) { return AngleTableValue(kSoundAngleTableB, angle); }

namespace {

// Toward the target's direction the shorter way round (a half-turn going the way the difference
// points), by at most limit degrees, wrapped into 0..719. Wider arithmetic: the callers' ranges
// never wrap, and nothing else may overflow.
int32_t AngleMoveToward(int64_t a, int64_t t, int64_t limit) {
  // The direction of a within one turn of 360. For a = 700 and t = 10, r is 340 and d is -330; the
  // short way is +30, so next is 730, which wraps to 10.
  const int64_t r = a - 360 * (a / 360);
  const int64_t d = t - r;
  const int64_t distance = d < 0 ? -d : d;
  int64_t step = d;
  if (distance > 180) step = t > r ? -(360 - distance) : 360 - distance;
  if (step > limit) step = limit;
  if (step < -limit) step = -limit;
  int64_t next = a + step;
  // One correction is enough: with a in 0 to 719 and t in 0 to 359, the step is at most 180 either
  // way.
  if (next >= 720) next -= 720;
  else if (next < 0) next += 720;
  return int32_t(uint32_t(uint64_t(next)));
}

}  // namespace

// The target is not reduced here, so it must already lie in 0 to 359.
int32_t SoundAngleTrackTarget(int32_t angle, int32_t target) { return AngleMoveToward(angle, target, INT64_MAX); }

int32_t SoundAngleStepToward(int32_t angle, int32_t target, int32_t step) {
  const int64_t direction = ((int64_t(target) % 360) + 360) % 360;
  // A negative limit would make the two clamps in AngleMoveToward move the angle, so it becomes 0.
  return AngleMoveToward(angle, direction, step < 0 ? 0 : step);
}

void SoundPanSplit(int32_t level, uint32_t position, int32_t* out1, int32_t* out2) {
  if (out1 == nullptr || out2 == nullptr) return;
  uint32_t p = position & 0xFF;
  if (p > kSoundPanPositions - 1) p = kSoundPanPositions - 1;  // past the table's end
  // Both outputs read the same table from opposite ends: position 0 gives out2 the first entry and
  // out1 the last, while the centre gives both the same one. The unsigned sum avoids signed
  // overflow.
  const auto floored = [level](int32_t attenuation) {
    const int32_t v = int32_t(uint32_t(level) + uint32_t(attenuation));
    return v < kSoundLevelFloor ? kSoundLevelFloor : v;
  };
  *out2 = floored(kSoundPanTable[p]);
  *out1 = floored(kSoundPanTable[kSoundPanPositions - 1 - p]);
}

void SoundCopyDefaultQuad(SoundParamRecord* destination) { *destination = *g_sound_default_params; }

int32_t SoundParamsComputeDefault(float distance) {
  SoundParamRecord model{};
  SoundCopyDefaultQuad(&model);
  return SoundDistanceLevel(distance, &model);
}

int32_t SoundRatioToLevel(int32_t a, int32_t b) {
  if (b <= 0) {
    SoundSlotFlagSettle(kReportRatio);
    return kSoundLevelFloor;
  }
  const SoundLevelTables& t = *g_sound_level_tables;
  const int32_t g = SoundScaledRatioToInt(a, b);
  if (g > t.bounds[3]) {
    // Above the last bound, row 3 still serves while its index fits; past its last step a straight
    // line takes over.
    if (StepIndex(3, g) > kLastStep) {
      return int32_t(uint32_t(FixedMul16(t.multiplier_above, g)) + uint32_t(int32_t(t.offset_above)));
    }
    return SegmentLevel(3, g);
  }
  // Picks the first row whose bound is not below g. If the bounds were 10, 20, 30, 40, then 10
  // would use row 0, 11 row 1 and 25 row 2.
  uint32_t row = 0;
  if (g > t.bounds[0]) {
    row = 1;
    while (row < 3 && t.bounds[row] < g) ++row;
  }
  return SegmentLevel(row, g);
}

void SoundDefaultParamsStore(uint32_t words) {
  // Copied before any store, so the words may be the default record itself.
  const SoundParamRecord w = GuestRef<SoundParamRecord>(words);
  SoundParamRecord& d = *g_sound_default_params;
  d.words[0] = w.words[0] == -2 ? 32768 : int32_t(w.words[0]);
  d.words[1] = w.words[1] == -2 ? -1 : int32_t(w.words[1]);
  // The second word may not be below the first: 500, 200, -2, 7 is stored as 500, -1, -1, 7.
  if (d.words[1] < d.words[0]) d.words[1] = -1;
  d.words[2] = w.words[2] == -2 ? -1 : int32_t(w.words[2]);
  d.words[3] = w.words[3] == -2 ? -1 : int32_t(w.words[3]);
}

float SoundVec3ApproxLength(uint32_t vector) {
  const Vec3 v = GuestRef<Vec3>(vector);
  const float k = *g_sound_length_factor;
  const float x = std::fabs(float(v.x)), y = std::fabs(float(v.y)), z = std::fabs(float(v.z));
  // The larger part plus k times the smaller, folded in twice: (3, -4, 0) gives 4 + 3k, where the
  // true length is 5.
  const float m = std::fma(k, std::fmin(x, y), std::fmax(x, y));
  return std::fma(k, std::fmin(m, z), std::fmax(m, z));
}

float SoundVec3Dot(uint32_t a, uint32_t b) {
  const Vec3 u = GuestRef<Vec3>(a);
  const Vec3 v = GuestRef<Vec3>(b);
  // The y product is rounded on its own, then z and x are fused in; another order could change the
  // last bits.
  return std::fma(float(u.x), float(v.x), std::fma(float(u.z), float(v.z), float(u.y) * float(v.y)));
}

uint32_t SoundFloatNear(float value, float reference, float tolerance) {
  const float low = reference - tolerance;
  const float high = reference + tolerance;
  return low <= value && value <= high ? 1 : 0;
}

float SoundDopplerRatio(uint32_t first_position, uint32_t first_velocity, uint32_t second_position,
                        uint32_t second_velocity) {
  const int32_t speed = *g_sound_propagation_speed;
  if (speed == 0) return kSoundUnit;
  bridge::GuestStackFrame frame;
  const auto diff = frame.Local<Vec3>();
  const Vec3 p = GuestRef<Vec3>(first_position), q = GuestRef<Vec3>(second_position);
  *diff = Vec3{float(p.x) - float(q.x), float(p.y) - float(q.y), float(p.z) - float(q.z)};
  const float d = SoundVec3ApproxLength(diff.address());
  if (SoundFloatNear(d, kSoundZero, *g_sound_doppler_tolerance) != 0) return kSoundUnit;
  // Scaling the speed by the distance saves dividing both dot products by it. With distance 10 and
  // speed 340, cd is 3400; a still first point and a second one closing at 34 give 3400 / 3060,
  // about 1.11.
  const float cd = d * float(speed);
  const float p1 = SoundVec3Dot(first_velocity, diff.address());
  const float p2 = SoundVec3Dot(second_velocity, diff.address());
  // The test keeps the divisor above 0, and a NaN fails it and gives the unit.
  if (p1 < cd && p2 < cd) return (cd - p1) / (cd - p2);
  return kSoundUnit;
}

namespace {

uint32_t AxisPan(uint32_t p, uint32_t q, uint32_t axis, bool mirrored) {
  bridge::GuestStackFrame frame;
  const auto diff = frame.Local<Vec3>();
  const Vec3 a = GuestRef<Vec3>(p), b = GuestRef<Vec3>(q);
  *diff = Vec3{float(a.x) - float(b.x), float(a.y) - float(b.y), float(a.z) - float(b.z)};
  const float d = SoundVec3ApproxLength(diff.address());
  const float c = SoundVec3Dot(diff.address(), axis);
  const float e = d * float(*g_sound_axis_distance_scale);
  if (SoundFloatNear(e, kSoundZero, *g_sound_axis_tolerance) != 0) return 64;
  // c is compared with the plain distance, so the axis should have unit length; a longer one
  // reaches the ends early.
  if (c <= -d) return mirrored ? 128 : 0;
  if (c >= d) return mirrored ? 0 : 128;
  const float scale = *g_sound_axis_position_scale;
  const float offset = (c * scale) / e;
  float v = mirrored ? float(*g_sound_axis_centre) - offset : float(*g_sound_axis_centre) + offset;
  // Held in range before the conversion, which drops the fraction.
  if (v < kSoundZero) v = kSoundZero;
  if (v > scale) v = scale;
  return uint32_t(math::TruncateToInt64Saturated(double(v))) & 0xFF;
}

}  // namespace

// The third argument is ignored, so both forms take the same four arguments and each picks its own
// axis.
uint32_t SoundAxisPan(uint32_t p, uint32_t q, uint32_t, uint32_t second_axis) {
  return AxisPan(p, q, second_axis, false);
}

uint32_t SoundAxisPanMirrored(uint32_t p, uint32_t q, uint32_t first_axis, uint32_t) {
  return AxisPan(p, q, first_axis, true);
}

void SoundVec3Cross(uint32_t a, uint32_t b, uint32_t destination) {
  // Both inputs are copied first, so the destination may be either of them.
  const Vec3 u = GuestRef<Vec3>(a);
  const Vec3 v = GuestRef<Vec3>(b);
  Vec3& d = GuestRef<Vec3>(destination);
  d.x = FusedCrossTerm(u.y, v.z, u.z, v.y);
  d.y = FusedCrossTerm(u.z, v.x, u.x, v.z);
  d.z = FusedCrossTerm(u.x, v.y, u.y, v.x);
}

TARN_GUEST_FUNCTION(SoundAngleTableA, 82388DC0);
TARN_GUEST_FUNCTION(SoundDefaultParamsStore, 82388E20);
TARN_GUEST_FUNCTION(SoundRatioToLevel, 82388F18);
TARN_GUEST_FUNCTION(SoundDopplerRatio, 82389238);
TARN_GUEST_FUNCTION(SoundAxisPan, 82389430);
TARN_GUEST_FUNCTION(SoundAxisPanMirrored, 82389560);
TARN_GUEST_FUNCTION(SoundVec3Cross, 82388A58);
TARN_GUEST_FUNCTION(SoundVec3ApproxLength, 82388AB0);
TARN_GUEST_FUNCTION(SoundVec3Dot, 82388A30);
TARN_GUEST_FUNCTION(SoundFloatNear, 82395BD0);

}  // namespace tarn::sound
