/*
 * Controls the parts of the current object's parts object: vectors, switches, resets, particle
 * factors and object-wide flags. CurrentParts follows the object's extension to the table and
 * PartAt picks a record by index, while SystemOf goes on to the particle system for parts of that
 * kind. Address 0 stands for absence at each of these steps, and the natives then change nothing
 * or answer 0. Resets copy from the template object behind the holder, matching parts by index.
 */
#include "game/natives/effect_part_natives.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/core/game_clock.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/particle_system.h"
#include "game/render/effects/parts_object.h"
#include "game/render/resources/font_load.h"

namespace tarn::natives {
namespace {

using render::ParticleSystem;
using render::PartRecord;
using render::PartsObject;

// The squared length above which the record's vector counts.
inline constexpr uint32_t kSignificantLengthSq = 0x82092128;
// Bits in the flags of the whole parts object, not of a single part; SetFlag changes them.
inline constexpr uint16_t kFlagA = 0x2, kFlagB = 0x4, kFlagC = 0x10;

uint32_t CurrentParts() {
  const uint32_t object = CurrentObject();
  const uint32_t ext = object != 0 ? uint32_t(Object(object).ext) : 0u;
  return ext != 0 ? uint32_t(core::GuestRef<objects::ObjectExtension>(ext).parts) : 0u;
}
PartsObject& Parts(uint32_t parts) { return core::GuestRef<PartsObject>(parts); }

// Part n of the current object (the low byte of the argument), or 0 past the count.
uint32_t PartAt(uint32_t n) {
  const uint32_t parts = CurrentParts();
  // Only the low byte counts, so 0x102 picks part 2. The mask must come before the comparison with
  // part_count.
  n &= 0xFFu;
  return parts != 0 && n < Parts(parts).part_count ? render::PartsObjectPart(parts, n) : 0u;
}
PartRecord& Part(uint32_t part) { return core::GuestRef<PartRecord>(part); }

// The particle system of a part of that kind, else 0.
uint32_t SystemOf(uint32_t part) {
  // The target is taken for a particle system only when the kind says so; for another kind it must
  // not be read as one.
  if (part == 0 || Part(part).kind != render::PartKind::kParticleSystem) return 0;
  return Part(part).target;
}
ParticleSystem& System(uint32_t system) { return core::GuestRef<ParticleSystem>(system); }

void CopyIn(orvix::be<float> (&dst)[3], uint32_t v) {
  const math::Vec3* s = ScriptRecordOrRefused<const math::Vec3>("NativeSetPartVector", v);
  // A refused address leaves the part's vector as it was.
  if (s == nullptr) return;
  dst[0] = s->x;
  dst[1] = s->y;
  dst[2] = s->z;
}
// Writes nothing to a refused address. Its callers also skip it when the part is missing, so a
// script's output vector then keeps its old contents.
void CopyOut(uint32_t out, const orvix::be<float> (&src)[3]) {
  math::Vec3* d = ScriptRecordOrRefused<math::Vec3>("NativeGetPartVector", out);
  if (d == nullptr) return;
  d->x = src[0];
  d->y = src[1];
  d->z = src[2];
}

// The default part n of the parts object's template, or 0.
uint32_t DefaultPart(uint32_t parts, uint32_t n) {
  const uint32_t holder = Parts(parts).holder;
  const uint32_t from = holder != 0 ? uint32_t(core::GuestRef<render::PartsObjectHolder>(holder).object) : 0u;
  // The template has its own count, which can be smaller than the live object's, so n is checked
  // against it separately.
  return from != 0 && n < Parts(from).part_count ? render::PartsObjectPart(from, n) : 0u;
}

// Seconds toward zero, saturating: NaN the smallest value, 2^63 and above the largest.
int64_t SecondsStamp(double s) {
  // Converting a double outside the int64 range is undefined in C++, so the ends are settled
  // before the cast. In range the fraction is cut: 12.9 gives 12 and -3.7 gives -3.
  if (std::isnan(s) || s <= -9.223372036854775808e18) return std::numeric_limits<int64_t>::min();
  if (s >= 9.223372036854775808e18) return std::numeric_limits<int64_t>::max();
  return int64_t(s);
}

using SystemFloat = orvix::be<float> ParticleSystem::*;

// The member pointer picks the factor, so the three float natives share one lookup; a part that is
// not a particle system is skipped.
void SetFloat(uint32_t n, float v, SystemFloat field) {
  if (const uint32_t s = SystemOf(PartAt(n))) System(s).*field = v;
}
void SetAllFloat(float v, SystemFloat field) {
  const uint32_t parts = CurrentParts();
  if (parts == 0) return;
  // The same filter as SetFloat, run over the whole table: parts of other kinds are passed by
  // without ending the loop.
  for (uint32_t n = 0; n < Parts(parts).part_count; ++n) {
    if (const uint32_t s = SystemOf(render::PartsObjectPart(parts, n))) System(s).*field = v;
  }
}
void SetFlag(uint32_t on, uint16_t bit) {
  const uint32_t parts = CurrentParts();
  if (parts == 0) return;
  const uint16_t f = Parts(parts).flags;
  // Only the low byte of on is tested, so 0x100 means off. The other bits stay: flags 0x12 with
  // bit 0x10 turned off give 0x02.
  Parts(parts).flags = uint16_t((on & 0xFFu) != 0 ? f | bit : f & ~bit);
}

}  // namespace

void NativeSetPartVectorA(uint32_t n, uint32_t v) {
  if (const uint32_t p = PartAt(n)) CopyIn(Part(p).offset, v);
}
TARN_GUEST_FUNCTION(NativeSetPartVectorA, 820FE848);

void NativeGetPartVectorA(uint32_t out, uint32_t n) {
  if (const uint32_t p = PartAt(n)) CopyOut(out, Part(p).offset);
}
TARN_GUEST_FUNCTION(NativeGetPartVectorA, 820FE888);

void NativeSetPartVectorB(uint32_t n, uint32_t v) {
  if (const uint32_t p = PartAt(n)) CopyIn(Part(p).direction, v);
}
TARN_GUEST_FUNCTION(NativeSetPartVectorB, 820FE8C8);

void NativeGetPartVectorB(uint32_t out, uint32_t n) {
  if (const uint32_t p = PartAt(n)) CopyOut(out, Part(p).direction);
}
TARN_GUEST_FUNCTION(NativeGetPartVectorB, 820FE908);

void NativeSetPartEnabled(uint32_t n, uint32_t on) {
  // The one call serves both directions; the low byte of on tells it which.
  if (const uint32_t p = PartAt(n)) render::BatchRecordRemove(p, uint8_t(on));
}
TARN_GUEST_FUNCTION(NativeSetPartEnabled, 820FE948);

void NativeSetAllPartsEnabled(uint32_t on) {
  const uint32_t parts = CurrentParts();
  if (parts == 0) return;
  for (uint32_t n = 0; n < Parts(parts).part_count; ++n) render::BatchRecordRemove(render::PartsObjectPart(parts, n), uint8_t(on));
}
TARN_GUEST_FUNCTION(NativeSetAllPartsEnabled, 820FECD8);

uint32_t NativeIsPartEnabled(uint32_t n) {
  const uint32_t p = PartAt(n);
  // Reads the part's switch alone. NativeIsPartActive asks for live content instead, so the two
  // answers can differ.
  return p != 0 && (Part(p).flags & render::PartRecordFlags::kActive) != 0 ? 1u : 0u;
}
TARN_GUEST_FUNCTION(NativeIsPartEnabled, 820FE9A8);

uint32_t NativeIsPartActive(uint32_t n) {
  const uint32_t p = PartAt(n);
  return p != 0 ? render::PartHasLiveContent(p) : 0u;
}
TARN_GUEST_FUNCTION(NativeIsPartActive, 820FE9E8);

uint32_t NativeIsAnyPartActive() {
  const uint32_t parts = CurrentParts();
  if (parts == 0) return 0;
  const uint32_t count = Parts(parts).part_count;
  for (uint32_t n = 0; n < count; ++n) {
    // Stops at the first part with live content; an empty table falls through to 0.
    if (render::PartHasLiveContent(render::PartsObjectPart(parts, n)) != 0) return 1;
  }
  return 0;
}
TARN_GUEST_FUNCTION(NativeIsAnyPartActive, 820FEB40);

uint32_t NativeGetPartCount() {
  const uint32_t parts = CurrentParts();
  return parts != 0 ? Parts(parts).part_count : 0u;
}
TARN_GUEST_FUNCTION(NativeGetPartCount, 820FEA10);

void NativeResetPart(uint32_t n) {
  const uint32_t p = PartAt(n);
  if (p == 0) return;
  // DefaultPart does not mask its index as PartAt does, so the low byte is taken again here to
  // make both name the same part.
  if (const uint32_t d = DefaultPart(CurrentParts(), n & 0xFFu)) render::PartResetFromTemplate(p, d);
}
TARN_GUEST_FUNCTION(NativeResetPart, 820FE970);

void NativeResetAllParts() {
  const uint32_t parts = CurrentParts();
  if (parts == 0) return;
  const uint32_t clock = *core::g_game_clock;
  const int64_t stamp = SecondsStamp(clock != 0 ? double(core::GuestRef<core::GameClock>(clock).accumulated_seconds) : 0.0);
  // The 64-bit stamp is stored as two words, the high one apart: 5000000000 seconds give 1 and
  // 0x2A05F200. It is written even when there is no template to reset from.
  Parts(parts).start_high = uint32_t(uint64_t(stamp) >> 32);
  Parts(parts).start_low = uint32_t(uint64_t(stamp));
  // The count is read again each time: a reset may change the table.
  for (uint32_t n = 0; n < Parts(parts).part_count; ++n) {
    const uint32_t d = DefaultPart(parts, n);
    // Indices only grow, so once the template has no part n it has none after it; the remaining
    // live parts keep their state.
    if (d == 0) break;
    render::PartResetFromTemplate(render::PartsObjectPart(parts, n), d);
  }
}
TARN_GUEST_FUNCTION(NativeResetAllParts, 820FEC18);

void NativeSetPartFloatA(uint32_t n, float v) { SetFloat(n, v, &ParticleSystem::speed_factor); }
TARN_GUEST_FUNCTION(NativeSetPartFloatA, 820FEA30);
void NativeSetPartFloatB(uint32_t n, float v) { SetFloat(n, v, &ParticleSystem::life_factor); }
TARN_GUEST_FUNCTION(NativeSetPartFloatB, 820FEA60);
void NativeSetPartFloatC(uint32_t n, float v) { SetFloat(n, v, &ParticleSystem::rate_factor); }
TARN_GUEST_FUNCTION(NativeSetPartFloatC, 820FEA90);
void NativeSetAllPartsFloatA(float v) { SetAllFloat(v, &ParticleSystem::speed_factor); }
TARN_GUEST_FUNCTION(NativeSetAllPartsFloatA, 820FEEA0);
void NativeSetAllPartsFloatB(float v) { SetAllFloat(v, &ParticleSystem::life_factor); }
TARN_GUEST_FUNCTION(NativeSetAllPartsFloatB, 820FEEF8);
void NativeSetAllPartsFloatC(float v) { SetAllFloat(v, &ParticleSystem::rate_factor); }
TARN_GUEST_FUNCTION(NativeSetAllPartsFloatC, 820FEF50);

void NativeSetPartSquaredLimit(uint32_t n, uint32_t on, float v) {
  const uint32_t s = SystemOf(PartAt(n));
  if (s == 0) return;
  ParticleSystem& r = System(s);
  const uint16_t f = r.flags;
  if ((on & 0xFFu) == 0) {
    // Turning the limit off clears only the flag; the stored value stays but is replaced by the
    // next call that turns it on.
    r.flags = uint16_t(f & ~render::ParticleSystemFlags::kDistanceLimit);
    return;
  }
  // Kept squared, so 10 is stored as 100, and -10 gives the same limit.
  r.distance_limit_squared = v * v;
  r.flags = uint16_t(f | render::ParticleSystemFlags::kDistanceLimit);
}
TARN_GUEST_FUNCTION(NativeSetPartSquaredLimit, 820FEE48);

void NativeSetPartRecordVector(uint32_t n, uint32_t v) {
  const uint32_t s = SystemOf(PartAt(n));
  // Address 0 leaves both the vector and its flag as they were.
  if (s == 0 || v == 0) return;
  ParticleSystem& r = System(s);
  r.acceleration = VecAt(v);
  const float x = r.acceleration.x, y = r.acceleration.y, z = r.acceleration.z;
  // Summed y, x, z, since float addition depends on order. The vector (0, 3, 4) gives 9, 9 and
  // then 25.
  float sq = y * y;
  sq = sq + x * x;
  sq = sq + z * z;
  const uint16_t f = r.flags;
  // The flag follows the length on every call. A vector at or below the threshold, or one with a
  // NaN, is still stored but has its flag cleared.
  r.flags = uint16_t(sq > render::TitleK(kSignificantLengthSq) ? f | render::ParticleSystemFlags::kAccelerate
                                                               : f & ~render::ParticleSystemFlags::kAccelerate);
}
TARN_GUEST_FUNCTION(NativeSetPartRecordVector, 820FEAC0);

void NativeSetPartsFlagA(uint32_t on) { SetFlag(on, kFlagA); }
TARN_GUEST_FUNCTION(NativeSetPartsFlagA, 820FED48);
void NativeSetPartsFlagB(uint32_t on) { SetFlag(on, kFlagB); }
TARN_GUEST_FUNCTION(NativeSetPartsFlagB, 820FED88);
void NativeSetPartsFlagC(uint32_t on) { SetFlag(on, kFlagC); }
TARN_GUEST_FUNCTION(NativeSetPartsFlagC, 820FEE08);

void NativeSetPartsByte(uint32_t v) {
  // Cut to the low byte, so 0x100 stores 0.
  if (const uint32_t parts = CurrentParts()) Parts(parts).suspended = uint8_t(v);
}
TARN_GUEST_FUNCTION(NativeSetPartsByte, 820FEDC8);

uint32_t NativeGetPartsByte() {
  const uint32_t parts = CurrentParts();
  // 0 can mean a stored 0 or no parts object at all.
  return parts != 0 ? Parts(parts).suspended : 0u;
}
TARN_GUEST_FUNCTION(NativeGetPartsByte, 820FEDE8);

}  // namespace tarn::natives
