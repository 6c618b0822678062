/*
 * Advances the shared pool of effect particles in fixed substeps and creates, resets and marks
 * that pool. EffectPoolStep turns the game time into a step, walks the live mask and passes each
 * live record to EffectRecordStep, which ages it and runs Substep until its simulated time has
 * caught up with its age. A record that expires, on age or inside a substep, goes through
 * EffectRecordRelease, which keeps the mask, flags, owner and live count in agreement.
 * EffectRecordPoolCreate must have stored a pool in the global first, or the step does nothing.
 */
#include "game/render/effects/effect_pool.h"

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/float_util.h"
#include "orvix/console/crt_math.h"
#include "orvix/console/memory_routines.h"
#include "orvix/memory/memory.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<uint8_t> g_effect_freeze{"render.effect_freeze"};

namespace {

using Flags = EffectFlagBits;

constexpr float kZero = 0.0f;
constexpr float kUnit = 1.0f;

// Whole-vector arithmetic of the motion step: all four lanes, on the vector unit.
void MotionStep(EffectRecord& r, uint32_t kind, float s) {
  math::VectorFpScope vector_mode;
  // Damping is taken once per substep and not scaled by s: a damping of 0.1 leaves 0.9 of the
  // velocity after one substep and 0.81 after two.
  const float keep = kUnit - float(r.damping);
  for (int i = 0; i < 4; ++i) r.velocity[i] = float(r.velocity[i]) * keep;
  if (kind == Flags::kMotionDamped) {
    for (int i = 0; i < 4; ++i) {
      // Here last_motion is a velocity, while the accelerated kinds store a displacement (t * s).
      // The quad writer normalises it, so only its direction counts there.
      r.last_motion[i] = float(r.velocity[i]);
      r.position[i] = float(r.position[i]) + float(r.velocity[i]) * s;
    }
    return;
  }
  for (int i = 0; i < 4; ++i) {
    // The acceleration is gathered before the move and changed after it, so a change of
    // acceleration first affects the next substep.
    r.gathered_velocity[i] = float(r.gathered_velocity[i]) + float(r.acceleration[i]) * s;
    const float t = float(r.gathered_velocity[i]) + float(r.velocity[i]);
    r.last_motion[i] = t * s;
    r.position[i] = float(r.position[i]) + t * s;
    r.acceleration[i] = float(r.acceleration[i]) + float(r.acceleration_change[i]) * s;
  }
}

// Shrinks size X so that the particle's reach stays within the sphere; false when nothing is left.
bool SphereStep(EffectRecord& r) {
  const float dx = float(r.position[0]) - float(r.sphere_centre[0]);
  const float dy = float(r.position[1]) - float(r.sphere_centre[1]);
  const float dz = float(r.position[2]) - float(r.sphere_centre[2]);
  const float q = dx * dx + (dz * dz + dy * dy);
  // A squared distance under the tolerance is used without the root, as it is close to zero either
  // way.
  const float distance = q - kEffectDistanceTolerance < kZero ? q : std::sqrt(q);
  const float reach = distance + float(r.size[0]);
  const float radius = r.sphere_radius;
  // With radius 10 and size 3, a particle at distance 9 reaches 12, so its size becomes 1 and it
  // stays. At distance 11 it reaches 14, the size becomes -1 and the caller releases it. Size Y is
  // not changed.
  if (!(reach > radius)) return true;
  const float size = float(r.size[0]) - (reach - radius);
  r.size[0] = size;
  return size > kZero;
}

// One substep; false when the record was released.
bool Substep(EffectRecordPool& pool, EffectRecord& r, uint32_t index) {
  const uint32_t flags = r.flags;
  const float s = kEffectStepLength;
  // Advancing by the fixed length, not by the pool's step, is what lets EffectRecordStep work out
  // how many substeps are still owed.
  r.simulated_time = float(r.simulated_time) + s;
  const uint32_t motion = flags & Flags::kMotionMask;
  if (motion == Flags::kMotionDamped || motion == Flags::kMotionAccelerated || motion == Flags::kMotionAcceleratedAlt)
    MotionStep(r, motion, s);
  const uint32_t size_kind = flags & Flags::kSizeMask;
  if (size_kind == Flags::kSizeGrow || size_kind == Flags::kSizeGrowDie) {
    r.size[0] = float(r.size[0]) + s * float(r.growth[0]);
    r.size[1] = float(r.size[1]) + s * float(r.growth[1]);
    // Either side at zero or below ends the record; the negated test also ends it when a size is
    // NaN.
    if (size_kind == Flags::kSizeGrowDie && !(float(r.size[0]) > kZero && float(r.size[1]) > kZero)) {
      EffectRecordRelease(pool, index);
      return false;
    }
  }
  const uint32_t fade = flags & Flags::kFadeMask;
  if (fade == Flags::kFadeIn || fade == Flags::kFadeOut) {
    // The rate is added for both kinds, so a fade out ends only with a negative rate: alpha 0.02
    // at rate -1.8 loses 0.03, becomes -0.01 and the record is released.
    const float alpha = float(r.colour[3]) + s * float(r.fade_rate);
    r.colour[3] = alpha;
    if (fade == Flags::kFadeIn && alpha > kUnit) r.colour[3] = kUnit;
    if (fade == Flags::kFadeOut && !(alpha > kZero)) {
      EffectRecordRelease(pool, index);
      return false;
    }
  }
  // Runs after the move and the growth, so that the sphere limits the position and size of this
  // same substep.
  if ((flags & Flags::kSphere) != 0 && !SphereStep(r)) {
    EffectRecordRelease(pool, index);
    return false;
  }
  if ((flags & Flags::kSpinAcceleration) != 0) r.spin_rate = float(r.spin_rate) + s * float(r.spin_acceleration);
  if ((flags & Flags::kSpin) != 0) {
    const float angle = float(r.angle) + s * float(r.spin_rate);
    r.angle = angle;
    // The draw side reads the stored sine and cosine, not the angle, so they must be renewed
    // whenever the angle changes.
    r.angle_cosine = float(orvix::console::GuestCos(double(angle)));
    r.angle_sine = float(orvix::console::GuestSin(double(angle)));
  }
  return true;
}

}  // namespace

void EffectRecordRelease(EffectRecordPool& pool, uint32_t index) {
  // Index 70 is bit 6 of word 2. The record must be live: the bit is not tested first, and a
  // second release would lower live_count again.
  pool.live_mask[index / 32] = uint32_t(pool.live_mask[index / 32]) & ~(1u << (index % 32));
  pool.records[index].flags = 0;
  pool.owners[index] = 0;
  pool.live_count = uint32_t(pool.live_count) - 1;
}

void EffectRecordStep(uint32_t pool_address, uint32_t record, uint32_t index) {
  EffectRecordPool& pool = core::GuestRef<EffectRecordPool>(pool_address);
  EffectRecord& r = core::GuestRef<EffectRecord>(record);
  if ((uint32_t(r.flags) & Flags::kFrameLifetime) != 0 &&
      uint32_t(pool.frame_counter) - uint32_t(r.birth_frame) > uint32_t(r.frame_lifetime)) {
    EffectRecordRelease(pool, index);
    return;
  }
  const float age = float(r.age) + float(pool.step);
  r.age = age;
  if (!(age < float(r.lifetime))) {
    EffectRecordRelease(pool, index);
    return;
  }
  // Whole substeps only; the remainder waits for a later frame. Age 0.04 with nothing simulated
  // gives 2.4, so 2 substeps run and about 0.007 is carried over.
  const int32_t n = math::TruncateToInt32Saturated(double((age - float(r.simulated_time)) * kEffectSubstepRate));
  for (int32_t i = 0; i < n; ++i) {
    // False means the record is already released, so neither another substep nor a second release
    // may follow.
    if (!Substep(pool, r, index)) return;
  }
}

void EffectPoolStep(uint32_t, float time) {
  const uint32_t pool_address = *g_effect_pool;
  if (pool_address == 0) return;
  EffectRecordPool& pool = core::GuestRef<EffectRecordPool>(pool_address);
  if (*g_effect_freeze != 0) {
    // last_time is left alone, so the first step after a freeze covers the time that passed during
    // it.
    pool.step = kZero;
    return;
  }
  const float d = time - float(pool.last_time);
  // A time that repeats, runs backwards or is NaN leaves the clock and the records as they were.
  if (!(d > kZero)) return;
  pool.last_time = time;
  pool.step = d;
  // Counted even with no live record, because frame lifetimes are measured against this counter.
  pool.frame_counter = uint32_t(pool.frame_counter) + 1;
  if (uint32_t(pool.live_count) == 0) return;
  for (uint32_t w = 0; w < kEffectScannedMaskWords; ++w) {
    // The walk uses a copy of the word, so a release that clears a bit in live_mask does not
    // disturb it.
    uint32_t bits = pool.live_mask[w];
    while (bits != 0) {
      const uint32_t k = 32 * w + uint32_t(std::countr_zero(bits));
      bits &= bits - 1;
      EffectRecordStep(pool_address, pool_address + uint32_t(offsetof(EffectRecordPool, records)) + k * sizeof(EffectRecord), k);
    }
  }
}

uint32_t EffectRecordPoolCreate(uint32_t) {
  if (const uint32_t pool = *g_effect_pool; pool != 0) return pool;
  const uint32_t pool = core::NewLockedZeroed(sizeof(EffectRecordPool));
  if (pool == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "EffectRecordPoolCreate: no room for the effect record pool");
    return 0;
  }
  // The pool is reset before the global names it, so the step never finds it half prepared.
  EffectRecordPoolReset(pool);
  *g_effect_pool = pool;
  return pool;
}

// Records and owner words keep their old contents; with the mask cleared, the walks over live
// records no longer reach them.
void EffectRecordPoolReset(uint32_t pool) {
  EffectRecordPool& p = core::GuestRef<EffectRecordPool>(pool);
  const float zero = *orvix::memory::Memory::active()->At<orvix::be<float>>(kEffectTitleZero);
  p.live_count = 0;
  p.last_time = zero;
  p.step = zero;
  p.frame_counter = 0;
  orvix::console::GuestMemset(pool + uint32_t(offsetof(EffectRecordPool, live_mask)), 0, kEffectMaskClearBytes);
}

// Every count, a full pool included: the objects of live records must outlive the collection.
void GcMarkEffectRecordPool(uint32_t pool) {
  if (!core::GcVisitObject(pool)) return;
  EffectRecordPool& p = core::GuestRef<EffectRecordPool>(pool);
  for (uint32_t w = 0; w < kEffectScannedMaskWords; ++w) {
    uint32_t bits = p.live_mask[w];
    while (bits != 0) {
      const uint32_t k = 32 * w + uint32_t(std::countr_zero(bits));
      bits &= bits - 1;
      const uint32_t value = core::GcRelocateField(p.owners[k]);
      // An owner word below the limit, such as 0 for no owner, is not visited as an object.
      if (value >= core::kGcPlainNumberLimit) core::GcVisitObject(value);
    }
  }
}

}  // namespace tarn::render
