/*
 * Plays vibration effects as curves over time and mixes them into two motor levels on each update.
 * Effects in use are packed at the front of a fixed array, while ids come from a stack of free
 * ones, so an id stays with its effect when the effect moves to another index. Starting an effect
 * takes an id and a reference on its curve resource; removal, eviction and an immediate stop give
 * both back. A fading stop, a pause and a resume only change the effect's state, which the next
 * update acts on.
 */
#include "game/input/vibration_mixer.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/input/input_log.h"
#include "game/input/input_records.h"
#include "game/math/curves/curve.h"
#include "game/math/curves/curve_resource.h"
#include "game/math/float_util.h"
#include "orvix/console/memory_routines.h"

namespace tarn::input {

using core::GuestRef;

namespace {

VibrationMixer& Mixer(uint32_t mixer) { return GuestRef<VibrationMixer>(mixer); }

uint32_t EffectAddress(uint32_t mixer, uint32_t i) {
  return mixer + offsetof(VibrationMixer, effects) + i * sizeof(VibrationEffect);
}

bool Paused(const VibrationEffect& e) {
  const uint32_t s = e.state;
  return s == uint32_t(VibrationState::kPaused) || s == uint32_t(VibrationState::kPausedFading);
}
bool Fading(const VibrationEffect& e) { return e.state == uint32_t(VibrationState::kFading); }

// The id stack lives inside the record: a top that a damaged record carries past the stack is
// refused instead of followed.
void PushFreeId(VibrationMixer& m, uint8_t id) {
  // With no free id the top is 0xFF, and adding 1 in eight bits wraps it to 0, the first stack
  // place.
  const uint8_t top = uint8_t(m.free_top + 1);
  if (top >= kVibrationEffectLimit) {
    ORVIX_LOG_REPEATED_ERROR(InputLog(), "vibration mixer: free-id stack full (top {}), id {} not given back",
                             m.free_top, id);
    return;
  }
  m.free_top = top;
  m.free_ids[top] = id;
}
uint8_t PopFreeId(VibrationMixer& m) {
  if (m.free_top >= kVibrationEffectLimit) {
    ORVIX_LOG_REPEATED_ERROR(InputLog(), "vibration mixer: no free effect id (top {})", m.free_top);
    return kNoFreeEffectId;
  }
  const uint8_t id = m.free_ids[m.free_top];
  // Taking the last id, at top 0, wraps the top to 0xFF, which the check above then refuses.
  m.free_top = uint8_t(m.free_top - 1);
  return id;
}

void ReleaseResource(VibrationEffect& e) {
  if (e.resource == 0) return;
  math::CurveResourceRelease(e.resource);
  e.resource = 0;
}

// Gives effect i's id and resource back and fills its place with the last effect.
void RemoveEffect(uint32_t mixer, uint32_t i) {
  // The count must be at least 1 here. The last effect moves into the gap, so indexes are not
  // stable across a removal; a caller that walks the array has to look at index i again.
  VibrationMixer& m = Mixer(mixer);
  VibrationEffect& e = m.effects[i];
  PushFreeId(m, e.id);
  ReleaseResource(e);
  const uint32_t last = uint32_t(m.count) - 1;
  orvix::console::GuestMemmove(EffectAddress(mixer, i), EffectAddress(mixer, last), sizeof(VibrationEffect));
  // The resource reference moved with the copied record, so the old place is cleared without a
  // release; releasing it would drop a reference that effect i still holds. When i is the last
  // effect, its resource is already 0.
  m.effects[last].resource = 0;
  m.count = uint8_t(last);
}

// The resource's curve at t: its inline value, or the evaluated curve.
float EffectValue(uint32_t resource, float t) {
  if (resource == 0) return 0.0f;
  const uint32_t curve = resource + offsetof(math::CurveResource, curve);
  const math::CurveRecord& record = GuestRef<math::CurveRecord>(curve);
  // A constant curve keeps the bits of its float in the data field, so time plays no part.
  if (record.kind == uint8_t(math::CurveKind::kConstant)) return math::FloatFromBits(record.data);
  return math::CurveEvaluate(curve, t);
}

// The Hermite ease-out from 1 at r = 0 to 0 at r = 1: 1 − 3r² + 2r³.
float FadeFactor(float r) {
  // Halfway, at r = 0.5, r2 is 0.25, base is 1 − 0.75 = 0.25 and the added term is 0.5 × 0.5 =
  // 0.25, which gives a factor of 0.5.
  const float r2 = r * r;
  const float base = math::FusedNegativeMultiplySubtract(r2, 3.0f, 1.0f);
  return math::FusedMultiplyAdd(r2 * 2.0f, r, base);
}

bool Active(const VibrationEffect& e) {
  if (e.state == uint32_t(VibrationState::kPlaying)) return true;
  return Fading(e) && e.fade_elapsed < e.fade_length;
}
// kMotorBoth matches on either side: an effect on both motors answers a query for A, and a query
// for both finds an effect on A alone. An effect on A does not answer a query for B.
bool MotorMatches(const VibrationEffect& e, uint32_t motor) {
  return e.motor == kMotorBoth || motor == kMotorBoth || e.motor == motor;
}

// The index of the first effect in use whose id is id, or −1.
int32_t FindEffect(const VibrationMixer& m, int8_t id) {
  for (uint32_t i = 0; i < m.count && i < kVibrationEffectLimit; ++i) {
    if (m.effects[i].id == uint8_t(id)) return int32_t(i);
  }
  return -1;
}

// Calls apply(effect) for every effect in use (kAllEffects) or the first one with the id.
template <typename Apply>
void ForEffects(uint32_t mixer, int8_t id, Apply&& apply) {
  VibrationMixer& m = Mixer(mixer);
  if (id == kAllEffects) {
    for (uint32_t i = 0; i < m.count && i < kVibrationEffectLimit; ++i) apply(m.effects[i]);
    return;
  }
  if (const int32_t i = FindEffect(m, id); i >= 0) apply(m.effects[i]);
}

}  // namespace

void VibrationMixerUpdate(uint32_t mixer, float dt) {
  float a = 0.0f;
  float b = 0.0f;
  VibrationMixer& m = Mixer(mixer);
  for (int8_t i = 0; i < int8_t(m.count) && i < int8_t(kVibrationEffectLimit);) {
    VibrationEffect& e = m.effects[i];
    // A paused effect ages neither its time nor its fade, so after a resume it goes on from the
    // same point.
    if (Paused(e)) {
      ++i;
      continue;
    }
    e.time = e.time + dt;
    e.fade_elapsed = e.fade_elapsed + dt;
    if (!(e.time < e.duration) && e.loop == 0) {
      RemoveEffect(mixer, uint32_t(i));
      // The index stays put because the former last effect now sits here and has not been advanced
      // this frame.
      continue;
    }
    // This removal comes before the division by fade_length below, so a fade of length 0 ends here
    // and does not become a divisor.
    if (e.fade_length <= e.fade_elapsed && Fading(e)) {
      RemoveEffect(mixer, uint32_t(i));
      continue;
    }
    if (!Fading(e) && e.state != uint32_t(VibrationState::kPlaying)) {
      ++i;
      continue;
    }
    // A loop carries its overshoot along: with a duration of 2.0, a time of 2.1 becomes 0.1, which
    // keeps the rhythm independent of the frame length.
    if (e.loop != 0 && e.duration < e.time) e.time = e.time - e.duration;
    float v = EffectValue(e.resource, e.time);
    if (Fading(e)) v = v * FadeFactor(e.fade_elapsed / e.fade_length);
    // Curve values at or below zero are dropped before the gain, so one effect's curve cannot
    // lower what another adds.
    if (v > 0.0f) {
      v = v * e.gain;
      switch (e.motor) {
        case kMotorA: a = a + v; break;
        case kMotorB: b = b + v; break;
        case kMotorBoth:
          b = b + v;
          a = a + v;
          break;
        default: break;
      }
    }
    ++i;
  }
  auto clamp = [](float level) { return level > 1.0f ? 1.0f : (level < 0.0f ? 0.0f : level); };
  // The output runs on every update, even with no effects left, so the motors are sent 0 once the
  // last effect ends. Sums are clamped only here: effects of 0.7 and 0.6 on one motor give 1.3,
  // sent as 1.0.
  bridge::GuestInvoke(ClassSlotTarget(mixer, kMixerSlotOutput), mixer, clamp(a), clamp(b));
}
TARN_GUEST_FUNCTION(VibrationMixerUpdate);

uint8_t VibrationMixerPlay(uint32_t mixer, uint32_t motor, uint32_t resource, uint8_t loop, float duration) {
  VibrationMixer& m = Mixer(mixer);
  if (m.count < kVibrationEffectLimit) {
    m.count = uint8_t(m.count + 1);
  } else {
    // A full mixer evicts the first effect that does not loop, or the one at index 0 when all
    // eight loop.
    uint32_t k = 0;
    for (uint32_t i = 0; i < kVibrationEffectLimit; ++i) {
      if (m.effects[i].loop == 0) {
        k = i;
        break;
      }
    }
    // The evicted id goes back first, so that the pop at the end finds one even when all eight
    // were in use.
    PushFreeId(m, m.effects[k].id);
    ReleaseResource(m.effects[k]);
    const uint32_t last = kVibrationEffectLimit - 1;
    // Later effects move down one place to leave the last one free for the new effect. With k = 2,
    // effects 3 to 7 move to 2 to 6, and the count stays at 8.
    if (k < last) {
      orvix::console::GuestMemmove(EffectAddress(mixer, k), EffectAddress(mixer, k + 1),
                                   (last - k) * sizeof(VibrationEffect));
    }
    m.effects[last].resource = 0;
  }
  // The fade fields keep whatever they held: they matter only while fading, and VibrationMixerStop
  // sets both when a fade starts.
  VibrationEffect& e = m.effects[m.count - 1];
  e.gain = 1.0f;
  e.loop = loop;
  e.duration = duration;
  e.motor = motor;
  e.time = 0.0f;
  e.state = uint32_t(VibrationState::kPlaying);
  e.resource = resource;
  // A lookup that found no resource plays silence instead of counting a reference at address 0.
  if (resource != 0) {
    auto& count = GuestRef<math::CurveResource>(resource).reference_count;
    count = uint16_t(count + 1);
  }
  const uint8_t id = PopFreeId(m);
  e.id = id;
  return id;
}
TARN_GUEST_FUNCTION(VibrationMixerPlay);

void VibrationMixerStop(uint32_t mixer, int8_t id, float fade) {
  VibrationMixer& m = Mixer(mixer);
  if (id == kAllEffects && fade <= 0.0f) {
    m.count = 0;
    for (uint8_t j = 0; j < kVibrationEffectLimit; ++j) {
      // All ids become free again in a fresh stack, so the next effect gets id 7, the top one.
      m.free_ids[j] = j;
      ReleaseResource(m.effects[j]);
    }
    m.free_top = kVibrationEffectLimit - 1;
    return;
  }
  ForEffects(mixer, id, [fade](VibrationEffect& e) {
    // A paused effect is already silent, so it gets a fade of length 0 and the next update removes
    // it instead of letting it sound again while fading.
    e.fade_length = Paused(e) ? 0.0f : fade;
    e.fade_elapsed = 0.0f;
    e.state = uint32_t(VibrationState::kFading);
  });
}
TARN_GUEST_FUNCTION(VibrationMixerStop);

void VibrationMixerPause(uint32_t mixer, int8_t id) {
  ForEffects(mixer, id, [](VibrationEffect& e) {
    if (e.state == uint32_t(VibrationState::kPlaying)) {
      e.state = uint32_t(VibrationState::kPaused);
    } else if (Fading(e)) {
      // Two paused states record whether the effect was playing or fading, which lets
      // VibrationMixerResume restore the right one.
      e.state = uint32_t(VibrationState::kPausedFading);
    }
  });
}
TARN_GUEST_FUNCTION(VibrationMixerPause);

void VibrationMixerResume(uint32_t mixer, int8_t id) {
  ForEffects(mixer, id, [](VibrationEffect& e) {
    if (e.state == uint32_t(VibrationState::kPaused)) {
      e.state = uint32_t(VibrationState::kPlaying);
    } else if (e.state == uint32_t(VibrationState::kPausedFading)) {
      e.state = uint32_t(VibrationState::kFading);
    }
  });
}

void VibrationMixerSetGain(uint32_t mixer, int8_t id, float gain) {
  ForEffects(mixer, id, [gain](VibrationEffect& e) { e.gain = gain; });
}

// Paused effects count as inactive, and so does a fading one whose fade time has run out but which
// no update has removed yet.
uint32_t VibrationMixerIsActive(uint32_t mixer, int8_t id, uint32_t motor) {
  const VibrationMixer& m = Mixer(mixer);
  if (id == kAllEffects) {
    for (uint32_t i = 0; i < m.count && i < kVibrationEffectLimit; ++i) {
      if (Active(m.effects[i]) && MotorMatches(m.effects[i], motor)) return 1;
    }
    return 0;
  }
  const int32_t i = FindEffect(m, id);
  return i >= 0 && Active(m.effects[i]) && MotorMatches(m.effects[i], motor) ? 1 : 0;
}
TARN_GUEST_FUNCTION(VibrationMixerIsActive);

void VibrationMixerMark(uint32_t mixer) {
  if (!core::GcVisitObject(mixer)) return;
  VibrationMixer& m = Mixer(mixer);
  core::GcRelocateField(m.owner);
  // The effects' resources may have moved with the compaction: each is brought up to date (and
  // its curve's data with it) before the release below frees what was its last reference.
  for (VibrationEffect& e : m.effects) {
    if (const uint32_t resource = core::GcRelocateField(e.resource); resource >= core::kGcPlainNumberLimit) {
      math::GcMarkObjectCB(resource);
    }
  }
  // A fade of 0 takes the branch that empties the mixer at once. It releases resources from all
  // eight places, which is why the loop above covers them all and not just the first count.
  VibrationMixerStop(mixer, kAllEffects, 0.0f);
}
TARN_GUEST_FUNCTION(VibrationMixerMark);

}  // namespace tarn::input
