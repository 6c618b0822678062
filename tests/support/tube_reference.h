// A plain host tube simulation: points in two host buffers, force sources and links in host
// vectors, and one period as flip, Verlet step and link passes written as direct loops. Tests and
// the tube bench run it beside the guest routines on the same data and expect the same bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/math/vec3.h"
#include "game/physics/tube_instance.h"

namespace tarn::test {

struct RefTubeVec {
  float x = 0, y = 0, z = 0;
};

struct RefTubeSource {
  RefTubeVec acceleration, line_origin;
  float ramp_time = 0, target = 0, current = 0, inner = 0, outer = 0;
  uint8_t type = 0;
};

struct RefTubeLink {
  float rest = 0;
  uint8_t other = 0, kind = 0;
  float share = 0;
};

struct RefTube {
  std::vector<RefTubeVec> buffer[2];  // one entry per point in each
  std::vector<uint8_t> flags;
  std::vector<RefTubeSource> sources;
  std::vector<RefTubeLink> links;  // links_per_point per point
  uint32_t links_per_point = 2, passes = 1, current = 0;
  float period = 1.0f / 60.0f, retention = 1.0f;

  uint32_t Points() const { return uint32_t(flags.size()); }
};

// Fixtures: a strand held at point 0 under constant gravity, and a grid held along its first
// strand with a ramping uniform source and a line field, both laid out near the origin.
// Deterministic small offsets, so that links start off their rest lengths.
inline float RefTubeJitter(uint32_t i, uint32_t axis) { return float(int((i * 7 + axis * 13) % 11) - 5) * 0.01f; }

inline RefTube RefTubeStrand(uint32_t n, float spacing, float period) {
  RefTube t;
  t.period = period;
  for (uint32_t i = 0; i < n; ++i) {
    const RefTubeVec p{RefTubeJitter(i, 0), RefTubeJitter(i, 1), -float(i) * spacing + RefTubeJitter(i, 2)};
    t.buffer[0].push_back(p);
    t.buffer[1].push_back(p);
    t.flags.push_back(i == 0 ? physics::TubePointFlags::kHeldStart : physics::TubePointFlags::kFreeStrandStart);
    t.links.push_back({spacing, uint8_t(i + 1), uint8_t(i + 1 < n ? physics::TubeLinkKind::kDistance : physics::TubeLinkKind::kNone), 0});
    t.links.push_back({});
  }
  RefTubeSource gravity;
  gravity.acceleration = {0, 0, -9.8f};
  gravity.ramp_time = -1;  // constant
  t.sources = {gravity, {}};
  return t;
}

inline RefTube RefTubeGrid(uint32_t strands, uint32_t columns, float spacing, float period) {
  RefTube t;
  t.period = period;
  t.retention = 0.98f;
  for (uint32_t r = 0; r < strands; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      const uint32_t i = r * columns + c;
      const RefTubeVec p{float(r) * spacing + RefTubeJitter(i, 0), RefTubeJitter(i, 1), -float(c) * spacing + RefTubeJitter(i, 2)};
      t.buffer[0].push_back(p);
      t.buffer[1].push_back({p.x, p.y + 0.01f, p.z});  // some velocity to carry
      const bool held = r == 0;
      t.flags.push_back(held ? physics::TubePointFlags::kHeldStart : physics::TubePointFlags::kFreeGridStart);
      const float share = held ? physics::kTubeRestValue : physics::kTubeGridShare;
      const uint8_t dead_band = uint8_t(physics::TubeLinkKind::kDeadBandDistance);
      t.links.push_back(held ? RefTubeLink{0, 0, uint8_t(physics::TubeLinkKind::kHold), 0}
                             : RefTubeLink{spacing, uint8_t(i + 1), uint8_t(c + 1 < columns ? dead_band : 0), share});
      t.links.push_back({spacing, uint8_t(i + columns), uint8_t(r + 1 < strands ? dead_band : 0), share});
    }
  }
  RefTubeSource wind;  // ramping up
  wind.acceleration = {0.5f, 2.0f, 0};
  wind.ramp_time = 0.25f;
  wind.target = 1.0f;
  RefTubeSource field;  // a line field along z through x = 1
  field.type = 1;
  field.acceleration = {0, 0, -3.0f};
  field.line_origin = {1.0f, 0, 0};
  field.ramp_time = -1;
  field.inner = 0.5f;
  field.outer = 2.0f;
  t.sources = {wind, field};
  return t;
}

// The line distance is the math library's, as the guest step uses it.
inline float RefTubeLineDistance(RefTubeVec p, RefTubeVec a, RefTubeVec b) {
  math::Vec3 gp, ga, gb;
  math::Store(gp, {p.x, p.y, p.z});
  math::Store(ga, {a.x, a.y, a.z});
  math::Store(gb, {b.x, b.y, b.z});
  return math::PointLineDistance(&gp, &ga, &gb);
}

inline void RefTubeIntegrate(RefTube& t) {
  using namespace physics;
  const float R = kTubeRestValue, P = t.period;
  for (RefTubeSource& s : t.sources) {
    if (s.ramp_time > R) {
      const float left = s.ramp_time - P;
      if (left > R) {
        const float q = (s.current - s.target) / left;
        s.current = s.current - q * P;
        s.ramp_time = left;
      } else {
        s.current = s.target;
        s.ramp_time = R;
      }
    }
  }
  const float P2 = P * P;
  const uint32_t b = t.current, o = 1 - b;
  for (uint32_t i = 0; i < t.Points(); ++i) {
    if (t.flags[i] & 0x02) continue;
    const RefTubeVec c = t.buffer[b][i], p = t.buffer[o][i];
    float sx = R, sy = R, sz = R;
    for (uint32_t j = 0; j < t.sources.size() && j < 3; ++j) {
      const RefTubeSource& s = t.sources[j];
      if (((t.flags[i] >> (5 + j)) & 1) == 0 || s.ramp_time == R) continue;
      const RefTubeVec a = s.acceleration;
      if (std::fabs(a.x) >= kTubeForceLimit || std::fabs(a.y) >= kTubeForceLimit || std::fabs(a.z) >= kTubeForceLimit)
        continue;
      float vx = a.x, vy = a.y, vz = a.z;
      if (s.ramp_time > R) vx = a.x * s.current, vy = a.y * s.current, vz = a.z * s.current;
      float k = 0;
      if (s.type == 0) {
        k = 1;
      } else if (s.type == 1) {
        const RefTubeVec far{s.line_origin.x + a.x, s.line_origin.y + a.y, s.line_origin.z + a.z};
        const float d = RefTubeLineDistance(c, s.line_origin, far);
        if (d <= s.inner) {
          k = 1;
        } else if (d < s.outer) {
          const float f = (s.outer - d) * (kTubeUnitValue / (s.outer - s.inner));
          vx = vx * f, vy = vy * f, vz = vz * f;
          k = 1;
        }
      }
      if (k == 0) continue;
      sx = sx + vx, sy = sy + vy, sz = sz + vz;
    }
    t.buffer[o][i] = {(c.x - p.x) * t.retention + c.x + sx * P2, (c.y - p.y) * t.retention + c.y + sy * P2,
                      (c.z - p.z) * t.retention + c.z + sz * P2};
  }
}

inline void RefTubeSolve(RefTube& t) {
  using namespace physics;
  const uint32_t b = t.current, o = 1 - b;
  for (uint32_t pass = 0; pass < t.passes; ++pass) {
    for (uint32_t i = 0; i < t.Points(); ++i) {
      for (uint32_t k = 0; k < t.links_per_point; ++k) {
        const RefTubeLink& l = t.links[i * t.links_per_point + k];
        if (l.kind == 1) {
          t.buffer[o][i] = t.buffer[b][i];
          continue;
        }
        if (l.kind < 2 || l.kind > 5 || l.other >= t.Points()) continue;
        RefTubeVec& pi = t.buffer[o][i];
        RefTubeVec& pj = t.buffer[o][l.other];
        const float dx = pj.x - pi.x, dy = pj.y - pi.y, dz = pj.z - pi.z;
        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (len == 0) continue;
        float e = (len - l.rest) / len;
        if (l.kind == 3 && !(len < l.rest)) continue;
        if (l.kind == 4 && !(len > l.rest)) continue;
        if (l.kind == 5) {
          if (e > kTubeSlackHigh) {
            e = e - kTubeSlackHigh;
          } else if (e < kTubeSlackLow) {
            e = e + kTubeSlackHigh;
          } else {
            continue;
          }
        }
        const float w = l.share, v = kTubeUnitValue - l.share;
        pi = {pi.x + dx * w * e, pi.y + dy * w * e, pi.z + dz * w * e};
        pj = {pj.x - dx * v * e, pj.y - dy * v * e, pj.z - dz * v * e};
      }
    }
  }
}

// Writes t into a guest instance whose arrays are already there and large enough: its counts,
// setup, period and retention, then every point, flag, link and source.
inline void RefTubeStore(const RefTube& t, uint32_t instance) {
  using namespace physics;
  using core::GuestRef;
  TubeInstance& g = GuestRef<TubeInstance>(instance);
  const uint32_t n = t.Points();
  g.point_count = uint8_t(n);
  g.strand_count = 1;
  g.points_per_strand = uint8_t(n);
  g.solver_setup = uint8_t((t.passes << TubeSolverSetup::kPassShift) | t.sources.size());
  g.buffer_flags = uint8_t((g.buffer_flags & TubeBufferFlags::kKeptMask) | (t.links_per_point << TubeBufferFlags::kLinkShift) |
                           (t.current ? TubeBufferFlags::kCurrentBuffer : 0));
  g.period = t.period;
  g.velocity_retention = t.retention;
  for (uint32_t i = 0; i < n; ++i) {
    TubePoint& p = GuestRef<TubePoint>(g.points + i * uint32_t(sizeof(TubePoint)));
    for (uint32_t b = 0; b < 2; ++b) math::Store(p.buffer[b], {t.buffer[b][i].x, t.buffer[b][i].y, t.buffer[b][i].z});
    GuestRef<uint8_t>(g.point_flags + i) = t.flags[i];
  }
  for (uint32_t k = 0; k < t.links.size(); ++k) {
    TubeLink& l = GuestRef<TubeLink>(g.links + uint32_t(sizeof(TubeLink)) * k);
    l.rest_length = t.links[k].rest;
    l.other_point = t.links[k].other;
    l.kind = t.links[k].kind;
    l.share = t.links[k].share;
  }
  for (uint32_t j = 0; j < t.sources.size(); ++j) {
    const RefTubeSource& s = t.sources[j];
    TubeForceSource& f = GuestRef<TubeForceSource>(g.force_sources + uint32_t(sizeof(TubeForceSource)) * j);
    math::Store(f.acceleration, {s.acceleration.x, s.acceleration.y, s.acceleration.z});
    math::Store(f.line_origin, {s.line_origin.x, s.line_origin.y, s.line_origin.z});
    f.ramp_time = s.ramp_time;
    f.target_strength = s.target;
    f.current_strength = s.current;
    f.inner_radius = s.inner;
    f.outer_radius = s.outer;
    f.type = s.type;
  }
}

// One period as the frame driver runs it on the points: flip, step, links.
inline void RefTubePeriod(RefTube& t) {
  t.current ^= 1;
  RefTubeIntegrate(t);
  RefTubeSolve(t);
}

}  // namespace tarn::test
