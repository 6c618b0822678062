// The tube around a single strand: per segment a far ring (around point h + 1) and a near ring
// (around point h) of ten vertices each, placed through the segment's frame.
#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/rotation.h"
#include "game/math/trig.h"
#include "game/physics/physics_log.h"
#include "game/physics/tube_mesh.h"
#include "game/render/gpu_buffer.h"
#include "game/scene/mesh_vertices.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "orvix/console/crt_math.h"
#include "orvix/console/graphics.h"

namespace tarn::physics {

using core::GuestRef;

namespace {

TubeInstance& Instance(uint32_t instance) { return GuestRef<TubeInstance>(instance); }

struct RingOffset {
  float x, y;
};
RingOffset RingPosition(uint32_t k) {
  const math::SinCos sc = math::SinCosValues(float(k) * kTubeRingAngleStep);
  return {kTubeGridShare * sc.cos, kTubeGridShare * sc.sin};
}

// x × r0 + y × r1 + r2 + r3 for the far ring, with TubeRestValue × r2 for the near one.
math::Vec3 RingPoint(const math::Matrix44& m, const RingOffset& o, bool far) {
  float out[3];
  for (uint32_t c = 0; c < 3; ++c) {
    const float depth = far ? float(m.m[2][c]) : kTubeRestValue * m.m[2][c];
    out[c] = o.x * m.m[0][c] + o.y * m.m[1][c] + depth + m.m[3][c];
  }
  return {out[0], out[1], out[2]};
}

uint32_t FarVertex(uint32_t h, uint32_t k) { return kTubeSegmentVertices * h + 2 * k; }

// Places both rings of segment h and gives every vertex of the segment the constant normal; only
// vertices below limit are written (none when vertices is 0). Every position joins the bounds.
void SegmentRingsWrite(uint32_t instance, uint32_t vertices, uint32_t limit, uint32_t h) {
  {
    const TubeInstance& t = Instance(instance);
    TubeSegmentMatrix(TubeCurrentPoint(t, h), TubeCurrentPoint(t, h + 1), t.spacing_across);
  }
  const math::Matrix44& m = *g_tube_scratch_matrix;
  const bool writable = vertices != 0 && FarVertex(h + 1, 0) <= limit;
  for (uint32_t k = 0; k < kTubeRingPositions; ++k) {
    const RingOffset o = RingPosition(k);
    for (uint32_t side = 0; side < 2; ++side) {
      const math::Vec3 p = RingPoint(m, o, side == 0);
      if (writable) TubeMeshVertexAt(vertices, FarVertex(h, k) + side).position = p;
      TubeBoundsExtend(instance, p);
    }
  }
  if (!writable) return;
  for (uint32_t n = 0; n < kTubeSegmentVertices; ++n) {
    TubeMeshVertexAt(vertices, FarVertex(h, 0) + n).normal = {kTubeUnitValue, kTubeUnitValue, kTubeUnitValue};
  }
}

// Texture pairs and the twenty triangles of segment h: (far k, near k, far k + 1) and
// (near k, near k + 1, far k + 1), ring positions modulo ten.
void SegmentTexturesAndIndices(const TubeInstance& t, uint32_t vertices, uint32_t indices, uint32_t h) {
  const uint32_t b = FarVertex(h, 0);
  const float scale_u = t.texture_scale_u, scale_v = t.texture_scale_v;
  const float segments = float(t.points_per_strand - 1);
  const float far_v = (scale_v * float(h)) / segments, near_v = (scale_v * float(h + 1)) / segments;
  for (uint32_t k = 0; k < kTubeRingPositions; ++k) {
    const float u = (scale_u * float(k)) * kTubeRingTexStep;
    TubeMeshVertex& far = TubeMeshVertexAt(vertices, b + 2 * k);
    TubeMeshVertex& near = TubeMeshVertexAt(vertices, b + 2 * k + 1);
    far.u0 = far.u1 = u;
    far.v0 = far.v1 = far_v;
    near.u0 = near.u1 = u;
    near.v0 = near.v1 = near_v;
  }
  uint32_t at = kTubeSegmentTriangles * 3 * h;
  for (uint32_t q = 0; q < kTubeSegmentVertices; q += 2) {
    const uint32_t corner[6] = {q, q + 1, q + 2, q + 1, q + 3, q + 2};
    for (const uint32_t c : corner) {
      GuestRef<be<uint16_t>>(indices + at * kTubeIndexBytes) = uint16_t(b + c % kTubeSegmentVertices);
      ++at;
    }
  }
}

}  // namespace

void TubeSegmentMatrix(const math::Vec3& a, const math::Vec3& b, float radius) {
  const float d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  const float a1 = float(orvix::console::GuestAtan2(d[1], d[2]));
  const float a2 = float(orvix::console::GuestAtan2(d[0], std::sqrt(d[1] * d[1] + d[2] * d[2])));
  math::Matrix44& m = *g_tube_scratch_matrix;
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t j = 0; j < 4; ++j) m.m[i][j] = i == j ? kTubeUnitValue : kTubeRestValue;
  }
  math::Matrix44RotateAboutAxisB(&m, -a1);
  math::Matrix44RotateAboutAxis(&m, a2);
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const float origin[3] = {a.x, a.y, a.z};
  for (uint32_t c = 0; c < 3; ++c) {
    m.m[0][c] = radius * m.m[0][c];
    m.m[1][c] = radius * m.m[1][c];
    m.m[2][c] = length * m.m[2][c];
    m.m[3][c] = m.m[3][c] + origin[c];
  }
}

void TubeStrandMeshBuild(uint32_t instance, uint32_t render_object) {
  const TubeInstance& t = Instance(instance);
  if (render_object == 0 || !TubeMeshPointsUsable(t)) {
    ORVIX_LOG_ERROR(PhysicsLog(), "TubeStrandMeshBuild: instance {:#010x} of {} points has no mesh to build", instance,
                    t.points_per_strand);
    return;
  }
  const uint32_t segments = t.points_per_strand - 1u;
  const uint16_t count = uint16_t(kTubeSegmentVertices * segments);
  TubeMeshDraft draft;
  if (!TubeMeshDraftCreate(instance, count, count, draft)) return;
  for (uint32_t h = 0; h < segments; ++h) {
    SegmentRingsWrite(instance, draft.vertices, count, h);
    SegmentTexturesAndIndices(Instance(instance), draft.vertices, draft.indices, h);
  }
  TubeMeshPublish(instance, render_object, draft);
}

void TubeStrandMeshRefresh(uint32_t instance) {
  const TubeInstance& t = Instance(instance);
  if (t.mesh_resource == 0u) return;
  // A released instance keeps its resource field but has no points.
  if (!TubeMeshPointsUsable(t)) return;
  const uint32_t resource = t.mesh_resource;
  const scene::MeshResource& r = GuestRef<scene::MeshResource>(resource);
  TubeBoundsEmpty(instance);
  const uint16_t level_vertices = r.sub_meshes[0].vertex_count;
  const uint32_t vertices = scene::MeshLockVertices(resource, level_vertices);
  for (uint32_t h = 0; h + 1 < t.points_per_strand; ++h) SegmentRingsWrite(instance, vertices, level_vertices, h);
  TubeAnchorPublish(instance);
  if (vertices != 0) {
    orvix::console::GpuVertexBufferUnlock(GuestRef<render::GpuBufferRecord>(r.vertex_buffer).resource);
  }
}

}  // namespace tarn::physics
