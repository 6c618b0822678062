/*
 * Lays down the new segments of a trail for one frame. TrailEmitterEmit collects the histories of
 * the emitter and its linked parts, finds a point on each path, lets TrailEmitterEndPoints decide
 * where those points drift during the segment's life, and spawns a segment between each pair of
 * neighbouring points. The newest block carries the write index, live count and texture coordinate
 * from frame to frame. The histories have to be pushed, and a block put in the first slot, before
 * the call.
 */
#include "game/scene/trails/trail_emission.h"

#include <algorithm>
#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/hermite_point.h"
#include "game/render/effects/parts_object.h"
#include "game/scene/particles/particle_constants.h"
#include "game/scene/trails/trail_blocks.h"

namespace tarn::scene {
namespace {

using math::Vec3;

Vec3 Add(const Vec3& a, const Vec3& b) {
  Vec3 r;
  r.x = float(a.x) + float(b.x);
  r.y = float(a.y) + float(b.y);
  r.z = float(a.z) + float(b.z);
  return r;
}
Vec3 Sub(const Vec3& a, const Vec3& b) {
  Vec3 r;
  r.x = float(a.x) - float(b.x);
  r.y = float(a.y) - float(b.y);
  r.z = float(a.z) - float(b.z);
  return r;
}
Vec3 Scale(const Vec3& a, float k) {
  Vec3 r;
  r.x = float(a.x) * k;
  r.y = float(a.y) * k;
  r.z = float(a.z) * k;
  return r;
}
float Length(const Vec3& v) {
  const float x = v.x, y = v.y, z = v.z;
  return std::sqrt(x * x + y * y + z * z);
}

const Vec3& Position(const MotionHistory& h, uint32_t k) {
  const Vec3* p[] = {&h.p0, &h.p1, &h.p2, &h.p3};
  return *p[k];
}
// k runs from 0 to 2 here, against 0 to 3 for positions. Direction k is the one that passes
// through position k, so the curve code can use the same index for both.
const Vec3& Direction(const MotionHistory& h, uint32_t k) {
  const Vec3* d[] = {&h.d0, &h.d1, &h.d2};
  return *d[k];
}

// The histories of the points, the emitter's own first; false when a link or its history is missing.
bool Histories(const TrailEmitter& e, uint32_t m, const MotionHistory** out) {
  out[0] = &e.history;
  for (uint32_t i = 0; i < m; ++i) {
    // One missing link cancels the emission for the whole emitter, since a segment needs both of
    // its neighbouring points.
    if (e.links[i] == 0) return false;
    const uint32_t history = core::GuestRef<render::PartRecord>(e.links[i]).target;
    if (history == 0) return false;
    out[i + 1] = &core::GuestRef<MotionHistory>(history);
  }
  return true;
}

// The working set of one call: m links give m + 1 points and m segments. The references point into
// the guest records, so changes to the block are seen at once by Spawn.
struct Emission {
  TrailEmitter& e;
  uint32_t block;
  TrailBlock& b;
  uint32_t m;
  uint16_t mask;
  Vec3 p[kTrailMaxPoints];
  Vec3 ends[kTrailMaxPoints];

  // The segment between points i and i + 1, into the slot at writeIndex.
  void Spawn(uint32_t i) {
    TrailSegment& s = core::GuestRef<TrailSegment>(TrailBlockSegment(block, b.write_index));
    TrailSegmentSpawn(s, p[i], p[i + 1], ends[i], ends[i + 1], e.lifetime, b.tex_coord, e.colour_start,
                      e.colour_end);
  }
};

}  // namespace

// Takes m + 1 points, and the first matching flag in the chain wins if several are set; with none
// set the ends equal the starts and the segment stands still. For two points at x = 0 and 2 the
// midpoint mode ends both at 1, a spread of 0.5 gives -0.5 and 2.5, mode 0x20 moves the second to
// 4 and mode 0x40 the first to -2.
void TrailEmitterEndPoints(const TrailEmitter& emitter, const Vec3* p, Vec3* e) {
  const uint32_t m = std::min<uint32_t>(emitter.link_count, kTrailMaxLinks);
  const uint16_t flags = emitter.flags;
  Vec3 sum{};
  for (uint32_t i = 0; i <= m; ++i) sum = Add(sum, p[i]);
  const Vec3 c = Scale(sum, 1.0f / float(m + 1));
  for (uint32_t i = 0; i <= m; ++i) e[i] = p[i];  // also what modes 0x20 and 0x40 leave past E[1]
  if (flags & TrailFlags::kEndMidpoint) {
    for (uint32_t i = 0; i <= m; ++i) e[i] = c;
  } else if (flags & TrailFlags::kEndShape8) {
    for (uint32_t i = 0; i <= m; ++i) e[i] = p[0];
  } else if (flags & TrailFlags::kEndShape4) {
    for (uint32_t i = 0; i <= m; ++i) e[i] = p[m];
  } else if (flags & TrailFlags::kEndSpread) {
    for (uint32_t i = 0; i <= m; ++i) e[i] = Add(p[i], Scale(Sub(p[i], c), emitter.spread));
  } else if (flags & TrailFlags::kEndShape20) {
    e[1] = Add(p[1], Sub(p[1], p[0]));
  } else if (flags & TrailFlags::kEndShape40) {
    e[0] = Sub(p[0], Sub(p[1], p[0]));
  }
}

void TrailEmitterEmit(uint32_t emitter, float dt) {
  TrailEmitter& e = core::GuestRef<TrailEmitter>(emitter);
  if (e.block_count == 0 || e.blocks[0] == 0) return;
  const uint32_t block = e.blocks[0];
  TrailBlock& b = core::GuestRef<TrailBlock>(block);
  if (b.capacity == 0) return;
  const uint32_t m = std::min<uint32_t>(e.link_count, kTrailMaxLinks);
  const MotionHistory* h[kTrailMaxPoints];
  if (!Histories(e, m, h)) return;
  Emission x{e, block, b, m, uint16_t(b.capacity - 1), {}, {}};

  uint32_t passes = 1;
  if (b.live_count > kTrailSubSteps * m) {
    const uint16_t rewind = uint16_t(std::min<uint32_t>(kTrailSubSteps, b.live_count));
    b.live_count = uint16_t(b.live_count - rewind);
    // The mask also wraps a step back below zero: in a ring of 64, write index 3 less 8 becomes
    // 59.
    b.write_index = uint16_t((b.write_index - rewind) & x.mask);
    passes = 2;
  }
  const float step = dt * kTrailSubStepFraction;
  // The older stretch comes first: with two passes, q = 1 covers p2 to p1 and q = 0 covers p1 to
  // p0, which keeps the ring in time order.
  for (uint32_t pass = passes; pass-- > 0;) {
    const uint32_t q = pass;
    // An empty ring has nothing to join on to, so one row of segments is placed at the newest
    // positions without a curve.
    if (b.live_count == 0) {
      for (uint32_t i = 0; i <= m; ++i) x.p[i] = h[i]->p0;
      TrailEmitterEndPoints(e, x.p, x.ends);
      for (uint32_t i = 0; i < m; ++i) {
        x.Spawn(i);
        if (b.live_count < b.capacity) b.live_count = uint16_t(b.live_count + 1);
        b.write_index = uint16_t((b.write_index + 1) & x.mask);
      }
      continue;
    }
    for (uint32_t s = 0; s < kTrailSubSteps; ++s) {
      const bool full = b.live_count >= m;
      const float offset = float(s) * step;
      for (uint32_t i = 0; i <= m; ++i) {
        const Vec3& a = Position(*h[i], q + 1);
        const Vec3& n = Position(*h[i], q);
        const float dist = Length(Sub(n, a));
        // The stored directions are normalised, so scaling them by the distance between the two
        // positions gives tangents that match the length of the stretch.
        const Vec3 tb = Scale(Direction(*h[i], q), dist);
        // Until a full row of m segments is live, the older direction is not used and the newer
        // one serves both ends.
        const Vec3 ta = full ? Scale(Direction(*h[i], q + 1), dist) : tb;
        math::HermitePoint(&a, &n, &ta, &tb, &x.p[i], dt, offset);
        if (full && (e.flags & TrailFlags::kAdvanceTexCoord)) b.tex_coord = float(b.tex_coord) + dist * kTrailTexCoordScale;
      }
      TrailEmitterEndPoints(e, x.p, x.ends);
      // Segments are backdated to the moment their sub-step stands for, so the fade is even along
      // the trail. With dt = 0.016, q = 1 and s = 0 give 0.032, while q = 0 and s = 7 give 0.002.
      const float age = float(q + 1) * dt - float(s) * step;
      for (uint32_t i = 0; i < m; ++i) {
        // The address is taken before the write index moves on, because Spawn fills the slot at
        // that same index.
        const uint32_t segment = TrailBlockSegment(block, b.write_index);
        x.Spawn(i);
        TrailSegment& seg = core::GuestRef<TrailSegment>(segment);
        seg.age = float(seg.age) + age;
        if (float(seg.age) < float(seg.lifetime)) {
          TrailSegmentStep(segment);
        } else {
          seg.alive = 0;
        }
        b.write_index = uint16_t((b.write_index + 1) & x.mask);
        if (b.live_count < b.capacity) b.live_count = uint16_t(b.live_count + 1);
      }
    }
  }
}

}  // namespace tarn::scene
