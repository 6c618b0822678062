/*
 * Keeps the last four positions of a moving point and three normalised directions through them.
 * The public overloads all end in Push, on a free-standing history or on the one embedded in an
 * emitter.
 */
#include "game/scene/trails/motion_history.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/vec3.h"

namespace tarn::scene {

namespace {

math::Vec3 Difference(const math::Vec3& a, const math::Vec3& b) {
  math::Vec3 d;
  d.x = float(a.x) - float(b.x);
  d.y = float(a.y) - float(b.y);
  d.z = float(a.z) - float(b.z);
  return d;
}

void Push(MotionHistory& h, const math::Vec3& point) {
  const math::Vec3 q = point;  // point may lie inside the history
  // Oldest first, so that no position is overwritten before it has moved on.
  h.p3 = h.p2;
  h.p2 = h.p1;
  h.p1 = h.p0;
  h.p0 = q;
  // Direction k belongs to position k: d0 looks back one step, d1 and d2 span both neighbours.
  // Pushing x = 0, 1, 3, 6 gives differences 3, 5 and 3 before normalising.
  h.d0 = Difference(h.p0, h.p1);
  math::Vec3NormalizeGuarded(&h.d0, &h.d0);
  h.d1 = Difference(h.p0, h.p2);
  math::Vec3NormalizeGuarded(&h.d1, &h.d1);
  h.d2 = Difference(h.p1, h.p3);
  math::Vec3NormalizeGuarded(&h.d2, &h.d2);
}

}  // namespace

uint32_t MotionHistoryAlloc() {
  core::HeapLockScope lock;
  return core::HeapNew(sizeof(MotionHistory));
}

void MotionHistoryPush(uint32_t history, uint32_t point) {
  MotionHistoryPush(history, core::GuestRef<math::Vec3>(point));
}

void TrailEmitterHistoryPush(uint32_t emitter, uint32_t point) {
  TrailEmitterHistoryPush(emitter, core::GuestRef<math::Vec3>(point));
}

void MotionHistoryPush(uint32_t history, const math::Vec3& point) {
  Push(core::GuestRef<MotionHistory>(history), point);
}

void TrailEmitterHistoryPush(uint32_t emitter, const math::Vec3& point) {
  Push(core::GuestRef<TrailEmitter>(emitter).history, point);
}

void TrailEmitterHistoryClear(uint32_t emitter) {
  core::GuestRef<TrailEmitter>(emitter).history = MotionHistory{};
}

}  // namespace tarn::scene
