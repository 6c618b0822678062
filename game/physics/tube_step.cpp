/*
 * Moves a tube's points by one period through two calls that share a pair of position buffers.
 * TubeIntegrate reads the previous position from the non-current buffer and overwrites it with the
 * predicted one; TubeSolveLinks then corrects those predictions link by link. Velocity is not
 * stored but follows from the difference between the buffers. Neither call switches the current
 * buffer, so integration must come first and the switch only after solving.
 */
#include "game/physics/tube_step.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/vec3.h"

namespace tarn::physics {

namespace {

using core::GuestRef;
using math::Vec3f;

constexpr float kRest = kTubeRestValue;
constexpr float kUnit = kTubeUnitValue;

TubeForceSource& Source(const TubeInstance& t, uint32_t j) {
  return GuestRef<TubeForceSource>(uint32_t(t.force_sources) + j * uint32_t(sizeof(TubeForceSource)));
}
TubePoint& Point(const TubeInstance& t, uint32_t i) { return GuestRef<TubePoint>(TubePointAddress(t, i)); }

void AdvanceRamp(TubeForceSource& f, float period) {
  const float t = f.ramp_time;
  if (!(t > kRest)) return;  // off, or a constant source
  const float remaining = t - period;
  if (remaining > kRest) {
    const float current = f.current_strength;
    // The rate is taken over the time left after this period. Strength 1, target 0, ramp_time 1
    // and period 0.25 give 0.75 remaining, a rate of 4/3 and a new strength of 2/3.
    const float rate = (current - float(f.target_strength)) / remaining;
    f.current_strength = current - rate * period;
    f.ramp_time = remaining;
  } else {
    f.current_strength = float(f.target_strength);
    // TubeIntegrate skips a source whose ramp_time equals kRest, so a finished ramp stops acting.
    // A constant source therefore needs a negative ramp_time.
    f.ramp_time = kRest;
  }
}

bool BeyondLimit(Vec3f a) {
  return std::fabs(a.x) >= kTubeForceLimit || std::fabs(a.y) >= kTubeForceLimit || std::fabs(a.z) >= kTubeForceLimit;
}

// What source f adds to the acceleration of a point at cur.
Vec3f SourceAcceleration(const TubeForceSource& f, const math::Vec3& cur) {
  const Vec3f a = math::Load(f.acceleration);
  const float t = f.ramp_time;
  const Vec3f v = t > kRest ? Scale(a, f.current_strength) : a;
  switch (f.type) {
    case uint8_t(TubeForceKind::kUniform):
      return v;
    case uint8_t(TubeForceKind::kLineField): {
      math::Vec3 far;
      // The acceleration doubles as the line's direction; the unscaled vector is used, so a ramp
      // doesn't shift this second point.
      math::Store(far, Add(math::Load(f.line_origin), a));
      const float d = math::PointLineDistance(&cur, &f.line_origin, &far);
      const float inner = f.inner_radius, outer = f.outer_radius;
      if (d <= inner) return v;
      // Falls off linearly: radii 1 and 3 with d = 2.5 give a factor of 0.25. Reaching this line
      // implies inner < outer, so the divisor is not zero.
      if (d < outer) return Scale(v, (outer - d) * (kUnit / (outer - inner)));
      return {kRest, kRest, kRest};
    }
    default:
      return {kRest, kRest, kRest};
  }
}

// Moves point i's new position (and the far point's) towards the link's rest distance.
void SolveDistanceLink(const TubeInstance& t, uint32_t i, const TubeLink& link, uint32_t o) {
  const uint32_t j = link.other_point;
  if (j >= t.point_count) return;
  math::Vec3& pi = Point(t, i).buffer[o];
  math::Vec3& pj = Point(t, j).buffer[o];
  const Vec3f d = Sub(math::Load(pj), math::Load(pi));
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (len == kRest) return;  // coincident ends: no direction, and the stretch would be NaN
  const float rest = link.rest_length;
  // Signed fraction of the current length, positive when stretched: length 2 and rest 1.5 give
  // 0.25.
  float e = (len - rest) / len;
  switch (link.kind) {
    case uint8_t(TubeLinkKind::kDistance):
      break;
    case uint8_t(TubeLinkKind::kMinimumDistance):
      if (!(len < rest)) return;
      break;
    case uint8_t(TubeLinkKind::kMaximumDistance):
      if (!(len > rest)) return;
      break;
    case uint8_t(TubeLinkKind::kDeadBandDistance):
      if (e > kTubeSlackHigh) {
        e = e - kTubeSlackHigh;
      } else if (e < kTubeSlackLow) {
        e = e + kTubeSlackHigh;
      } else {
        return;
      }
      break;
    default:
      return;
  }
  const float w = link.share;
  // For d = (2, 0, 0) and e = 0.25, a share of 0 moves only the far point, by 0.5, and a share of
  // 0.5 moves each end 0.25 towards the other.
  math::Store(pi, Add(math::Load(pi), Scale(Scale(d, w), e)));
  math::Store(pj, Sub(math::Load(pj), Scale(Scale(d, kUnit - w), e)));
}

}  // namespace

void TubeIntegrate(uint32_t instance) {
  TubeInstance& t = GuestRef<TubeInstance>(instance);
  const uint32_t b = TubeCurrentBuffer(t), o = 1 - b;
  const float period = t.period;
  for (uint32_t j = 0; j < TubeForceSourceCount(t); ++j) AdvanceRamp(Source(t, j), period);

  const float p2 = period * period;
  for (uint32_t i = 0; i < t.point_count; ++i) {
    const uint8_t flags = GuestRef<uint8_t>(uint32_t(t.point_flags) + i);
    if (flags & TubePointFlags::kHeld) continue;
    TubePoint& p = Point(t, i);
    const Vec3f cur = math::Load(p.buffer[b]), prev = math::Load(p.buffer[o]);
    // Bit j of the shifted flags lets source j act on this point.
    const uint32_t selected = uint32_t(flags) >> TubePointFlags::kSourceShift;
    Vec3f sum = {kRest, kRest, kRest};
    const uint32_t sources = TubeForceSourceCount(t);
    for (uint32_t j = 0; j < sources; ++j) {
      if ((selected & (1u << j)) == 0) continue;
      const TubeForceSource& f = Source(t, j);
      if (float(f.ramp_time) == kRest || BeyondLimit(math::Load(f.acceleration))) continue;
      sum = Add(sum, SourceAcceleration(f, p.buffer[b]));
    }
    const float retention = t.velocity_retention;
    // With retention 1, current 1.0, previous 0.9, acceleration -10 and period 0.1, the next
    // position is 0.1 + 1.0 - 0.1 = 1.0.
    math::Store(p.buffer[o], Add(Add(Scale(Sub(cur, prev), retention), cur), Scale(sum, p2)));
  }
}

void TubeSolveLinks(uint32_t instance) {
  const TubeInstance& t = GuestRef<TubeInstance>(instance);
  for (uint32_t pass = 0; pass < TubeSolverPasses(t); ++pass) {
    for (uint32_t i = 0; i < t.point_count; ++i) {
      for (uint32_t k = 0; k < TubeLinksPerPoint(t); ++k) {
        const uint32_t b = TubeCurrentBuffer(t), o = 1 - b;
        const TubeLink& link = GuestRef<TubeLink>(TubeLinkAddress(t, i, k));
        if (link.kind == uint8_t(TubeLinkKind::kHold)) {
          TubePoint& p = Point(t, i);
          // TubeIntegrate skips held points, so their non-current buffer still has the older
          // position until this copy.
          p.buffer[o] = p.buffer[b];
        } else {
          SolveDistanceLink(t, i, link, o);
        }
      }
    }
  }
}

}  // namespace tarn::physics
