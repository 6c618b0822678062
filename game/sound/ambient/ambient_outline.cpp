#include "game/sound/ambient/ambient_outline.h"

#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/ambient/planar_vector.h"
#include "game/sound/ambient/sound_vec3.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

struct P2 {
  float x, y;
};

// Word by word: the points are mostly written a word at a time just before, and one wide load
// of two narrow stores cannot be forwarded.
P2 Point(uint32_t v) {
  const Vec2& p = GuestRef<Vec2>(v);
  return {p.x, p.y};
}

void Store(uint32_t v, P2 p) {
  GuestRef<Vec2>(v).x = p.x;
  GuestRef<Vec2>(v).y = p.y;
}

// fmin and fmax as the crossing test needs them (the other operand when one is NaN), without a
// library call per edge.
float Min(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}

float Max(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b > a ? b : a;
}

float Distance2(P2 a, P2 b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

uint32_t SegmentAt(const AmbientArea& a, int32_t i) { return a.segments + 16u * uint32_t(i); }

}  // namespace

uint32_t AmbientOutlineContains(uint32_t points, uint32_t n, uint32_t p) {
  if (n == 0) return 0;
  const P2 q = Point(p);
  uint32_t inside = 0;
  P2 a = Point(points);
  for (uint32_t i = 1; i <= n; ++i) {
    const P2 b = Point(i == n ? points : points + 8 * i);
    if (q.y > Min(a.y, b.y) && q.y <= Max(a.y, b.y) && q.x <= Max(a.x, b.x) && a.y != b.y) {
      if (a.x == b.x) {
        inside ^= 1;
      } else {
        const float dy = q.y - a.y, dx = b.x - a.x;
        const float product = dy * dx;
        const float quotient = product / (b.y - a.y);
        const float cross = a.x + quotient;
        if (cross >= q.x) inside ^= 1;
      }
    }
    a = b;
  }
  return inside;
}

uint32_t AmbientOutlineNearestPoint(uint32_t result, uint32_t area, uint32_t p) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  Store(result, {kAmbientZero, kAmbientZero});
  const P2 target = Point(p);
  bridge::GuestStackFrame frame;
  const uint32_t q = frame.Allocate(sizeof(Vec2));
  float best = 0;
  bool found = false;
  for (int32_t i = 0; i < int32_t(uint32_t(a.point_count)); ++i) {
    Segment2NearestPoint(q, SegmentAt(a, i), p, 1);
    const float d = Distance2(Point(q), target);
    if (!found || d < best) {
      Store(result, Point(q));
      best = d;
      found = true;
    }
  }
  return result;
}

uint32_t AmbientOutlineCircleHits(uint32_t area, uint32_t radius, uint32_t centre, uint32_t out, uint32_t capacity) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  bridge::GuestStackFrame frame;
  const uint32_t pair = frame.Allocate(2 * sizeof(Vec2));
  uint32_t count = 0;
  for (int32_t i = 0; i < int32_t(uint32_t(a.point_count)); ++i) {
    const uint32_t k = Segment2CircleIntersect(SegmentAt(a, i), radius, centre, pair);
    for (uint32_t j = 0; j < k && j < 2; ++j) {
      if (count < capacity) Store(out + 8 * count, Point(pair + 8 * j));
      ++count;
    }
  }
  if (count > capacity) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area {:08X}: {} circle crossings, {} kept", area, count, capacity);
    return capacity;
  }
  return count;
}

uint32_t AmbientOutlineNearestCircleHit(uint32_t result, uint32_t area, uint32_t, uint32_t a, uint32_t centre) {
  const P2 reference = Point(a);
  Store(result, reference);
  bridge::GuestStackFrame frame;
  const uint32_t buffer = frame.Allocate(kAmbientCircleHitCapacity * sizeof(Vec2));
  const uint32_t radius = core::GuestFieldAddress<AmbientArea>(area, GuestRef<AmbientArea>(area).radius);
  const uint32_t k = AmbientOutlineCircleHits(area, radius, centre, buffer, kAmbientCircleHitCapacity);
  float best = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const P2 hit = Point(buffer + 8 * i);
    const float d = Distance2(hit, reference);
    if (i == 0 || d < best) {
      Store(result, hit);
      best = d;
    }
  }
  return result;
}

uint32_t AmbientOutlineNearest(uint32_t out, uint32_t area, uint32_t ray) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  const P2 origin = Point(ray);
  bridge::GuestStackFrame frame;
  const uint32_t foot = frame.Allocate(sizeof(Vec2));
  Store(out, {kAmbientZero, kAmbientZero});
  Store(foot, {kAmbientZero, kAmbientZero});
  float best = 0;
  bool found = false;
  for (int32_t i = 0; i < int32_t(uint32_t(a.point_count)); ++i) {
    if (Ray2IntersectLine(SegmentAt(a, i), ray, foot) == 0) continue;
    const float d = Distance2(Point(foot), origin);
    if (!found || d < best) {
      Store(out, Point(foot));
      best = d;
      found = true;
    }
  }
  if (found) return out;
  for (uint32_t i = 0; i < a.point_count; ++i) {
    const uint32_t corner = a.points + 8 * i;
    Segment2NearestPoint(foot, ray, corner, 0);
    const float d = Distance2(Point(foot), Point(corner));
    if (i == 0 || d < best) {
      Store(out, Point(corner));
      best = d;
    }
  }
  return out;
}

uint32_t AmbientEmitterSetOrientation(uint32_t area, uint32_t y_axis, uint32_t x_axis) {
  AmbientArea& a = GuestRef<AmbientArea>(area);
  const uint32_t stored_y = core::GuestFieldAddress<AmbientArea>(area, a.axis_y);
  const uint32_t stored_x = core::GuestFieldAddress<AmbientArea>(area, a.axis_x);
  if (Vec3Equal(x_axis, stored_x) != 0 && Vec3Equal(y_axis, stored_y) != 0) return 0;
  // Both are read before either is stored: a caller may hand in the emitter's own fields.
  const math::Vec3 y = GuestRef<math::Vec3>(y_axis), x = GuestRef<math::Vec3>(x_axis);
  a.axis_x = x;
  a.axis_y = y;
  bridge::GuestStackFrame frame;
  const uint32_t z_at = frame.Allocate(sizeof(math::Vec3));
  Vec3Cross(z_at, stored_x, stored_y);
  const math::Vec3 z = GuestRef<math::Vec3>(z_at);
  const math::Vec3* rows[3] = {&x, &y, &z};
  for (uint32_t r = 0; r < 3; ++r) {
    const float v[3] = {rows[r]->x, rows[r]->y, rows[r]->z};
    for (uint32_t c = 0; c < 3; ++c) {
      a.from_plane[3 * r + c] = v[c];
      a.to_plane[3 * c + r] = v[c];
    }
  }
  return 1;
}

uint32_t AmbientEmitterToLocal(uint32_t out, uint32_t area, uint32_t point) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  const math::Vec3& p = GuestRef<math::Vec3>(point);
  const float dx = float(p.x) - float(a.origin.x), dy = float(p.y) - float(a.origin.y);
  const float dz = float(p.z) - float(a.origin.z);
  float r[3];
  for (uint32_t k = 0; k < 3; ++k) {
    const float t = dy * float(a.to_plane[3 + k]);
    r[k] = std::fma(dx, float(a.to_plane[k]), std::fma(dz, float(a.to_plane[6 + k]), t));
  }
  GuestRef<math::Vec3>(out) = {r[0], r[1], r[2]};
  return out;
}

void AmbientEmitterListenerLocal(uint32_t area, uint32_t listener) {
  AmbientArea& a = GuestRef<AmbientArea>(area);
  AmbientEmitterToLocal(core::GuestFieldAddress<AmbientArea>(area, a.listener), area, listener);
  bridge::GuestStackFrame frame;
  const uint32_t ahead = frame.Allocate(sizeof(math::Vec3));
  SoundVec3Sum(ahead, core::GuestFieldAddress<AmbientArea>(area, a.origin), listener + uint32_t(sizeof(math::Vec3)));
  AmbientEmitterToLocal(core::GuestFieldAddress<AmbientArea>(area, a.listener_second), area, ahead);
}

uint32_t AmbientAreaLocalToWorld(uint32_t result, uint32_t area, uint32_t p) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  const math::Vec3& v = GuestRef<math::Vec3>(p);
  const float x = v.x, y = v.y, z = v.z;
  float out[3];
  for (uint32_t c = 0; c < 3; ++c) {
    float t = a.from_plane[c] * x;
    t = std::fma(float(a.from_plane[6 + c]), z, t);
    out[c] = std::fma(float(a.from_plane[3 + c]), y, t);
  }
  math::Vec3& r = GuestRef<math::Vec3>(result);
  r.x = out[0];
  r.y = out[1];
  r.z = out[2];
  SoundVec3AddTo(result, core::GuestFieldAddress<AmbientArea>(area, a.origin));
  return result;
}

// The world point goes straight into its words: the move reads the whole point first.
void AmbientEmitterPlacePoint(uint32_t area, uint32_t point, uint32_t target) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  const AmbientVoiceBlock& b = GuestRef<AmbientVoiceBlock>(target);
  if (a.positional == 0) {
    AmbientAreaLocalToWorld(core::GuestFieldAddress<AmbientVoiceBlock>(target, b.plain), area, point);
    return;
  }
  const uint32_t positioned = core::GuestFieldAddress<AmbientVoiceBlock>(target, b.positioned);
  AmbientAreaLocalToWorld(positioned, area, point);
  AmbientHostCallPlace(positioned, a.host_word412);
}

void AmbientAreaClampHeight(uint32_t area, uint32_t q, uint32_t result, float h) {
  const P2 planar = Point(q);
  math::Vec3& r = GuestRef<math::Vec3>(result);
  r.x = planar.x;
  r.y = planar.y;
  const float v = kAmbientHalf * GuestRef<AmbientArea>(area).height;
  r.z = h > v ? v : (h < -v ? -v : h);
}

uint32_t AmbientAreaSetOrigin(uint32_t area, uint32_t p) {
  AmbientArea& a = GuestRef<AmbientArea>(area);
  const math::Vec3 given = GuestRef<math::Vec3>(p);
  const math::Vec3 origin = a.origin;
  if (float(given.x) == float(origin.x) && float(given.y) == float(origin.y) && float(given.z) == float(origin.z)) {
    return 0;
  }
  a.origin = given;
  return 1;
}

}  // namespace tarn::sound
