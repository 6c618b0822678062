// A plain host tube simulation: points in two host buffers, force sources and links in host
// vectors, and one period as flip, Verlet step and link passes written as direct loops. Tests and
// the tube bench run it beside the guest routines on the same data and expect the same bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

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

// One period as the frame driver runs it on the points: flip, step, links.
inline void RefTubePeriod(RefTube& t) {
  t.current ^= 1;
  RefTubeIntegrate(t);
  RefTubeSolve(t);
}

}  // namespace tarn::test
