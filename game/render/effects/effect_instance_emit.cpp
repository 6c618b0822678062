// Emission into an instance's slots: one element, at a rate, in script-driven bursts, the emission
// vectors of the four emission kinds, and the run of one element through its life.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/trig.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_instance_walk.h"
#include "game/render/effects/effect_random.h"
#include "game/render/effects/effect_spawn.h"
#include "orvix/console/critical_section.h"

namespace tarn::render {
namespace {

using core::GuestRef;
using orvix::be;

// These constants hold guest addresses, not values; TitleK supplies the float for an address at
// each use.
constexpr uint32_t kOldClockScale = 0x8209AF84;
constexpr uint32_t kNewClockScale = 0x8209B608;
constexpr uint32_t kRateScale = 0x82043FAC;
constexpr uint32_t kFirstInterval = 0x8264B4D4;  // a game global
constexpr uint32_t kNearZero = 0x8209AE70;
constexpr uint32_t kSimulationStep = 0x8209B4F0;
constexpr uint32_t kSelectorScale = 0x8209B57C;
constexpr uint32_t kSignScale = 0x8209ADB0;
constexpr uint32_t kNegativeSign = 0x8209ACF4;
constexpr uint32_t kAngleScale = 0x8209B568;

constexpr int32_t kKindPlane = 0, kKindDisc = 2, kKindSphere = 3;
// A life run through in more steps than this is cut there.
constexpr int64_t kMaxSimulationSteps = int64_t(1) << 20;

// Three floats and a fourth word, on the guest stack.
struct EmissionVector {
  be<float> x, y, z, w;
};
static_assert(sizeof(EmissionVector) == 16);

// Draws from the random table at a cursor of their own, stored back once the sampling is done.
class Draws {
 public:
  // hold_ is declared before cursor_, so the lock is taken before the shared cursor is read.
  // Without Store the shared cursor would stay behind and the next sampler would draw the same
  // entries again.
  Draws() : hold_(EffectRandomLock()), cursor_(*kEffectRandomCursor) {}
  float Next() { return EffectRandomEntry(cursor_++); }
  void Store() const { *kEffectRandomCursor = cursor_; }

 private:
  std::lock_guard<std::recursive_mutex> hold_;
  uint32_t cursor_;
};

// K3 when draw x K2 - 1 falls below the unset float, else the diagonal float.
float Sign(float draw) {
  const float one = TitleK(kDiagonalFloat);
  return std::fma(draw, TitleK(kSignScale), -one) < TitleK(kUnsetFloat) ? TitleK(kNegativeSign) : one;
}

float Lerp(float lo, float hi, float draw) { return std::fma(hi - lo, draw, lo); }

uint32_t DirectionOf(uint32_t instance) { return instance + uint32_t(offsetof(BatchInstance, emission_direction)); }

void Write(uint32_t out, float x, float y, float z) {
  be<float>* v = &GuestRef<be<float>>(out);
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

// Adds a signed amount of u to a signed amount of v. The draws come in a fixed order: selector,
// then sign and amount for each, five in all, or six when the selector is 0 or 1.
void SamplePlane(uint32_t instance, uint32_t out) {
  bridge::GuestStackFrame locals;
  auto u = locals.Local<EmissionVector>();
  auto v = locals.Local<EmissionVector>();
  EmissionBasis(DirectionOf(instance), u.address(), v.address());
  const BatchInstance& in = Instance(instance);
  Draws draw;
  const int32_t selector = math::TruncateToInt32Saturated(draw.Next() * TitleK(kSelectorScale));
  const float min0 = in.colour_min[0], max0 = in.colour_max[0];
  const float min1 = in.colour_min[1], max1 = in.colour_max[1];
  const float sign_a = Sign(draw.Next());
  float a = sign_a * Lerp(min0, max0, draw.Next());
  // Replaces the amount with a fraction of the larger bound, which reaches below the minimum: for
  // bounds 2 and 5 a draw of 0.1 gives 0.5 where Lerp gives 2.3. The earlier Lerp draw stays
  // consumed.
  if (selector == 0) a = sign_a * std::max(min0, max0) * draw.Next();
  const float sign_b = Sign(draw.Next());
  float b = sign_b * Lerp(min1, max1, draw.Next());
  if (selector == 1) b = sign_b * std::max(min1, max1) * draw.Next();
  draw.Store();
  const float ax = a * float(u->x), ay = a * float(u->y), az = a * float(u->z);
  const float bx = b * float(v->x), by = b * float(v->y), bz = b * float(v->z);
  Write(out, ax + bx, ay + by, az + bz);
}

// Turns one draw into an angle and the next into a radius between shape_a and shape_b, then
// combines u and v by them. The radius is linear in its draw, not weighted by area.
void SampleDisc(uint32_t instance, uint32_t out) {
  Draws draw;
  const float first = draw.Next();
  bridge::GuestStackFrame locals;
  auto u = locals.Local<EmissionVector>();
  auto v = locals.Local<EmissionVector>();
  EmissionBasis(DirectionOf(instance), u.address(), v.address());
  const math::SinCos sc = math::SinCosValues(first * TitleK(kAngleScale));
  const BatchInstance& in = Instance(instance);
  const float radius = Lerp(in.shape_a, in.shape_b, draw.Next());
  draw.Store();
  const float c = sc.cos * radius, s = sc.sin * radius;
  Write(out, float(u->x) * c + float(v->x) * s, float(u->y) * c + float(v->y) * s,
        float(u->z) * c + float(v->z) * s);
}

void SampleSphere(uint32_t instance, uint32_t out) {
  Draws draw;
  math::SinCos sc[3];
  for (math::SinCos& e : sc) e = math::SinCosValues(draw.Next() * TitleK(kAngleScale));
  const BatchInstance& in = Instance(instance);
  const float radius = Lerp(in.shape_a, in.shape_b, draw.Next());
  draw.Store();
  const float z0 = TitleK(kUnsetFloat);
  const float s0 = sc[0].sin, c0 = sc[0].cos, s1 = sc[1].sin, c1 = sc[1].cos, s2 = sc[2].sin, c2 = sc[2].cos;
  const float a = std::fma(s1, c0, -(c1 * z0));
  const float x = std::fma(c1, c0, s1 * z0) * radius;
  const float y = std::fma(a, s2, s0 * c2) * radius;
  const float z = std::fma(s2, s0, -(a * c2)) * radius;
  Write(out, x, y, z);
}

// Each axis takes two draws, sign then amount. No basis is built, so the box lies along the axes
// whatever emission_direction holds.
void SampleBox(uint32_t instance, uint32_t out) {
  const BatchInstance& in = Instance(instance);
  Draws draw;
  float value[3];
  for (int i = 0; i < 3; ++i) {
    const float sign = Sign(draw.Next());
    value[i] = sign * Lerp(in.colour_min[i], in.colour_max[i], draw.Next());
  }
  draw.Store();
  Write(out, value[0], value[1], value[2]);
}

// BatchInstanceEmitOne; false when nothing was emitted.
bool EmitOne(uint32_t instance, uint32_t origin_offset, uint32_t matrix, uint32_t extra, float time, float param_a,
             float param_b) {
  const uint32_t source = Instance(instance).source;
  if (source == 0 || Instance(instance).slot_count == 0 || BatchSourceTreeDrawable(source) == kTreeNotDrawable ||
      Instance(instance).stopped != 0)
    return false;
  // The slot array is made on the first emission. The allocation can leave it empty, so the fields
  // are checked again afterwards.
  if (Instance(instance).slots == 0) BatchInstanceAllocSlots(instance);
  const BatchInstance& in = Instance(instance);
  if (in.slots == 0 || in.live_bits == 0 || in.slot_count <= 0) return false;
  const uint32_t count = uint32_t(int32_t(in.slot_count));
  uint32_t w = count;
  bool fresh = false;
  // The first clear live bit wins. If no bit is clear although the counts differ, w ends at count
  // and nothing is emitted.
  if (in.live_count != in.slot_count) {
    for (w = 0; w < count && LiveBit(in.live_bits, w); ++w) {
    }
    fresh = true;
  } else if (SourceRecord(source).flags & kSourceRecycleOldest) {
    // The oldest slot is the one with the smallest spawn_time. The strict comparison lets the
    // lowest index win a tie: times 5, 3, 3 pick slot 1.
    w = 0;
    float oldest = GuestRef<scene::BatchSlot>(SlotAddress(in.slots, 0)).spawn_time;
    for (uint32_t i = 1; i < count; ++i) {
      const float age = GuestRef<scene::BatchSlot>(SlotAddress(in.slots, i)).spawn_time;
      if (age < oldest) {
        oldest = age;
        w = i;
      }
    }
  }
  if (w >= count) return false;
  bridge::GuestStackFrame locals;
  auto e = locals.Local<EmissionVector>();
  *e = EmissionVector{};
  BatchInstanceSampleEmission(instance, e.address());
  auto p = locals.Local<EmissionVector>();
  const BatchInstance& after = Instance(instance);
  *p = {after.offset[0], after.offset[1], after.offset[2], TitleK(kUnsetFloat)};
  if (origin_offset != 0) {
    const be<float>* f = &GuestRef<be<float>>(origin_offset);
    p->x = float(p->x) + float(f[0]);
    p->y = float(p->y) + float(f[1]);
    p->z = float(p->z) + float(f[2]);
  }
  const uint32_t slots = after.slots, words = after.live_bits;
  scene::BatchSlotSpawn(SlotAddress(slots, w), matrix, p.address(), e.address(), source, instance, extra, time,
                        param_a, param_b);
  SetLiveBit(words, w);
  // A recycled slot was already live and counted; counting it again would push live_count past
  // slot_count.
  if (fresh) Instance(instance).live_count = Instance(instance).live_count + 1;
  return true;
}

// Emits count elements, a count from data that nothing bounds: without recycling no more than
// fill the free slots, with it no more than the slot count.
void EmitMany(uint32_t instance, int64_t count, uint32_t origin_offset, uint32_t matrix, float time) {
  const bool recycle = Instance(instance).source != 0 &&
                       (SourceRecord(Instance(instance).source).flags & kSourceRecycleOldest) != 0;
  for (int64_t n = 0; n < count; ++n) {
    const BatchInstance& in = Instance(instance);
    // With 8 slots, a count of 100 ends after 8 recycling emissions; without recycling and with 3
    // slots free, the fourth EmitOne returns false and ends it.
    if (recycle && n >= int64_t(std::max<int32_t>(in.slot_count, 0))) break;
    // What stops one emission (no slots, stopped, nothing to draw, all alive without recycling)
    // stops the rest.
    if (!EmitOne(instance, origin_offset, matrix, 0, time, in.size_scale, in.alpha_scale)) break;
  }
}

// O: the offset (or three unset floats), plus the instance's origin for a child slot that asks
// for it.
void ChildOffset(uint32_t instance, uint32_t source, uint32_t k, uint32_t origin_offset, EmissionVector& o) {
  const float unset = TitleK(kUnsetFloat);
  float p[3] = {unset, unset, unset};
  if (origin_offset != 0) {
    const be<float>* f = &GuestRef<be<float>>(origin_offset);
    for (int i = 0; i < 3; ++i) p[i] = f[i];
  }
  if (SourceRecord(source).child_emitters[k].flags & kChildOffsetByOrigin) {
    for (int i = 0; i < 3; ++i) p[i] = p[i] + float(Instance(instance).offset[i]);
  }
  o = {p[0], p[1], p[2], unset};
}

// child_count is signed and comes from the record, so it is clamped before it bounds an index: -1
// gives 0, and a value that is too large gives kBatchSourceChildEmitters.
uint32_t ChildExtentBound(uint32_t source) {
  return std::min<uint32_t>(uint32_t(std::max<int32_t>(SourceRecord(source).child_count, 0)), kBatchSourceChildEmitters);
}

// First follows level switches down to the instance to play, then updates that instance's
// children, then emits its burst. The instances passed on the way emit nothing themselves.
void UpdateAt(uint32_t instance, uint32_t matrix, uint32_t origin_offset, float time, uint32_t depth) {
  if (Instance(instance).source == 0) return;
  bool descend = true;
  for (;;) {
    const uint32_t source = Instance(instance).source;
    if (BatchSourceTreeDrawable(source) == kTreeNotDrawable) return;
    // Called for its effect: it computes the extent that ChildExtentBound reads below.
    BatchSourceChildExtent(source);
    // A level past the depth bound gets no child bindings and is not descended into.
    descend = DescendOrLog("BatchInstanceUpdate", instance, depth);
    // descend is false here, so the child loop is skipped while the burst still takes place.
    if (!descend) break;
    for (uint32_t k = 0; k < kBatchChildBindings; ++k) ChildBindingMatch(instance, source, k, true);
    if ((SourceRecord(source).flags & kSourceLevelSwitch) == 0) break;
    const uint32_t sel = BatchInstanceSelectLevel(instance);
    const uint32_t child = ChildInstance(instance, sel);
    // A selected level without a template or an instance ends the update with no burst.
    if (ChildSource(source, sel) == 0 || child == 0 || Instance(child).source == 0) return;
    instance = child;
    // Each switch followed counts as a level, so a chain of switches meets the same bound as the
    // recursion.
    ++depth;
  }
  const uint32_t source = Instance(instance).source;
  for (uint32_t j = 0; descend && j < ChildExtentBound(source); ++j) {
    if (ChildSource(source, j) == 0) continue;
    const uint32_t child = ChildInstance(instance, j);
    if (child == 0) continue;
    bridge::GuestStackFrame locals;
    auto o = locals.Local<EmissionVector>();
    ChildOffset(instance, source, j, origin_offset, *o);
    // The child hands o on to its own children, so origins add up down the path wherever a slot's
    // flag asks for them. The frame holding o outlives the recursive call.
    UpdateAt(child, matrix, o.address(), time, depth + 1);
  }
  const BatchInstance& in = Instance(instance);
  const int32_t lo = in.burst_min, hi = in.burst_max;
  // The product is truncated, so hi is not reached by draws below 1: bounds 2 and 6 give 4 for a
  // draw of 0.5 and 5 for 0.99.
  const int64_t n = int64_t(lo) + math::TruncateToInt32Saturated((float(hi) - float(lo)) * EffectRandomDraw());
  // Entered after the children are done, so it covers just this instance's burst.
  EffectSectionScope section;
  if (n >= 1) EmitMany(instance, n, origin_offset, matrix, time);
}

}  // namespace

void BatchInstanceEmitOne(uint32_t instance, uint32_t origin_offset, uint32_t matrix, uint32_t extra, float time,
                          float param_a, float param_b) {
  EmitOne(instance, origin_offset, matrix, extra, time, param_a, param_b);
}

void BatchInstanceEmitByRate(uint32_t instance, uint32_t matrix, uint32_t origin_offset, float time, float step) {
  const uint32_t source = Instance(instance).source;
  if (source == 0 || BatchSourceTreeDrawable(source) == kTreeNotDrawable) return;
  const float old_clock = Instance(instance).emission_clock;
  const float new_clock = old_clock + step;
  Instance(instance).emission_clock = new_clock;
  const int32_t a = math::TruncateToInt32Saturated(old_clock * TitleK(kOldClockScale));
  const int32_t b = math::TruncateToInt32Saturated(new_clock * TitleK(kNewClockScale));
  // Unsigned arithmetic makes the negated sum wrap instead of overflowing. With a 3 and b -5 there
  // are 2 steps; a result of zero or less skips the loop, though the clock has still advanced.
  const int32_t steps = int32_t(uint32_t(0) - uint32_t(a) - uint32_t(b));
  const float unset = TitleK(kUnsetFloat);
  for (int32_t i = 0; i < steps; ++i) {
    BatchInstance& in = Instance(instance);
    const BatchSource& s = SourceRecord(source);
    // burst_min serves as elements per unit of time unless the source derives the rate from its
    // slots: 60 slots over a divisor of 3 give 20.
    float rate = float(int32_t(in.burst_min));
    if (s.flags & kSourceRateFromSlots) {
      rate = float(int32_t(in.slot_count)) / ((float(s.rate_b) + float(s.rate_a)) * TitleK(kRateScale));
    }
    in.emission_rate = rate;
    float elapsed;
    // The unset value marks an instance that has not emitted by rate yet; it gets a fixed first
    // interval instead of a time difference.
    if (float(in.last_emission_time) == unset) {
      in.last_emission_time = time;
      elapsed = TitleK(kFirstInterval);
    } else {
      elapsed = time - float(in.last_emission_time);
    }
    // Truncation leaves partial elements out: an elapsed 0.25 at rate 10 gives 2, and the half is
    // not carried over.
    const int32_t n = math::TruncateToInt32Saturated(elapsed * rate);
    // A step that counts nothing leaves every input of the next one as it was: the rest count
    // nothing either.
    if (n == 0) break;
    if (n >= 1) EmitMany(instance, n, origin_offset, matrix, time);
    // Moved only when n is not 0, so short intervals add up over later calls until a whole element
    // is due.
    Instance(instance).last_emission_time = time;
  }
}

void BatchInstanceSampleEmission(uint32_t instance, uint32_t out) {
  switch (int32_t(Instance(instance).emission_kind)) {
    case kKindPlane:
      SamplePlane(instance, out);
      break;
    case kKindDisc:
      SampleDisc(instance, out);
      break;
    case kKindSphere:
      SampleSphere(instance, out);
      break;
    default:
      SampleBox(instance, out);
      break;
  }
}

// u is the normalised direction with two components swapped, v the normalised cross product of u
// and that direction. The caller's direction is overwritten, so later calls start from the
// normalised one.
void EmissionBasis(uint32_t direction, uint32_t u, uint32_t v) {
  be<float>* d = &GuestRef<be<float>>(direction);
  const float unset = TitleK(kUnsetFloat), one = TitleK(kDiagonalFloat), near_zero = TitleK(kNearZero);
  float x = d[0], y = d[1], z = d[2];
  // A direction too short to normalise becomes the z axis, which keeps the division below away
  // from zero.
  if (std::fabs(x) < near_zero && std::fabs(y) < near_zero && std::fabs(z) < near_zero) {
    x = unset;
    y = unset;
    z = one;
  }
  const float s = std::sqrt(one / std::fma(z, z, std::fma(y, y, x * x)));
  x = x * s;
  y = y * s;
  z = z * s;
  d[0] = x;
  d[1] = y;
  d[2] = z;
  float e[3] = {x, y, z};
  const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  // i is the component of largest size; ties go to x over y and to either over z. A direction of
  // (0.6, 0, 0.8) gives i 2 and j 0, so e becomes (0.8, 0, 0.6).
  const int i = az > std::max(ax, ay) ? 2 : (ay > ax ? 1 : 0);
  const int j = (i + 1) % 3;
  std::swap(e[i], e[j]);
  Write(u, e[0], e[1], e[2]);
  const float vx = std::fma(e[1], z, -(e[2] * y));
  const float vy = std::fma(e[2], x, -(e[0] * z));
  const float vz = std::fma(e[0], y, -(e[1] * x));
  const float t = std::sqrt(one / std::fma(vz, vz, std::fma(vy, vy, vx * vx)));
  Write(v, vx * t, vy * t, vz * t);
}

void BatchInstanceUpdate(uint32_t instance, uint32_t matrix, uint32_t origin_offset, float time) {
  UpdateAt(instance, matrix, origin_offset, time, 0);
}

void BatchInstanceUpdateChild(uint32_t instance, uint32_t k, uint32_t matrix, float time) {
  // Masked before the range test, so bits outside kChildIndexMask are ignored rather than refused.
  k &= kChildIndexMask;
  if (k >= kBatchChildBindings || Instance(instance).source == 0) return;
  const uint32_t source = Instance(instance).source;
  BatchSourceChildExtent(source);
  const uint32_t binding = ChildBindingMatch(instance, source, k, true);
  if (binding != 0 && Binding(binding).instance != 0) BatchInstanceUpdate(Binding(binding).instance, matrix, 0, time);
}

// The element lives in a scratch slot, but the updates run against the given instance, whose step
// fields and child_instance are overwritten and not restored.
float BatchSlotSimulate(uint32_t source, uint32_t matrix, uint32_t emission, uint32_t instance, float least_life) {
  bridge::GuestStackFrame locals;
  auto slot = locals.Local<scene::BatchSlot>();
  *slot = scene::BatchSlot{};
  auto p = locals.Local<EmissionVector>();
  const float unset = TitleK(kUnsetFloat), one = TitleK(kDiagonalFloat);
  *p = {unset, unset, unset, unset};
  // The probe's spawn: no instance of its own (the spawn stands a zeroed one in).
  scene::BatchSlotSpawn(slot.address(), matrix, p.address(), emission, source, 0, 0, unset, one, one);
  const float life = slot->duration;
  // The negated comparison also turns away a NaN life.
  if (!(life > least_life) || instance == 0) return unset;
  const float step = TitleK(kSimulationStep);
  // The element dies once its age passes its life, one step at a time; a looping element never
  // does, so the run ends there all the same.
  const double bound = step > 0.0f ? std::floor(double(life) / double(step)) + 1.0 : 1.0;
  // A life of 1 at a step of 0.25 allows 5 steps; a bound that is not finite takes
  // kMaxSimulationSteps.
  const int64_t steps = std::isfinite(bound) ? std::min<int64_t>(int64_t(bound), kMaxSimulationSteps) : kMaxSimulationSteps;
  float t = unset;
  for (int64_t i = 0; i < steps && (slot->flags & scene::kSlotLive) != 0; ++i) {
    BatchInstance& in = Instance(instance);
    // BatchSlotUpdate is passed just the slot and the instance, so time, step, matrix and source
    // go through these fields, set before each call.
    in.step_time = t;
    in.step_length = step;
    in.step_frame = matrix;
    in.step_source = source;
    in.child_instance = 0;
    scene::BatchSlotUpdate(slot.address(), instance);
    t = t + step;
  }
  return t;
}

}  // namespace tarn::render
