// The render meshes of tube instances: a sheet of two triangles per grid cell, or for a single
// strand a tube of two ten-vertex rings per segment. The builds fix the vertex order and the
// identity-like index lists that the per-period refreshes rewrite in place; the routines
// themselves are declared with the instance record (tube_instance.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/tube_instance.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

// The vertex of both shapes. Pair 1 is always written equal to pair 0.
struct TubeMeshVertex {
  math::Vec3 position;
  math::Vec3 normal;  // not normalised
  be<float> u0, v0;
  be<float> u1, v1;
  uint8_t unwritten[16];  // left as the buffer was created
};
static_assert(offsetof(TubeMeshVertex, normal) == 12 && offsetof(TubeMeshVertex, u0) == 24);
static_assert(offsetof(TubeMeshVertex, u1) == 32 && offsetof(TubeMeshVertex, unwritten) == 40);
static_assert(sizeof(TubeMeshVertex) == 56);

inline constexpr uint8_t kTubeVertexStride = sizeof(TubeMeshVertex);
inline constexpr uint32_t kTubeIndexBytes = 2;  // unsigned 16-bit indices
inline constexpr uint32_t kTubeVertexBufferFlags = 1;
inline constexpr uint32_t kTubeIndexBufferFlags = 0;
// Set on a tube's mesh resource.
inline constexpr uint32_t kTubeMeshResourceFlag = 0x00080000;

// The sheet: two triangles, six unshared vertices, per grid cell.
inline constexpr uint32_t kSheetVerticesPerCell = 6;
// The tube: per segment two rings (far and near vertex per ring position) and twenty triangles.
inline constexpr uint32_t kTubeRingPositions = 10;
inline constexpr uint32_t kTubeSegmentVertices = 2 * kTubeRingPositions;
inline constexpr uint32_t kTubeSegmentTriangles = 2 * kTubeRingPositions;

// A tenth of a turn between ring positions closes each ring; u grows by a tenth of U per position.
inline constexpr float kTubeRingAngleStep = 0.628318548f;
inline constexpr float kTubeRingTexStep = 0.1f;

// The segment frame that TubeSegmentMatrix writes and the tube routines read; one for the whole
// subsystem, so the tube build and refresh must not run at the same time.
extern bridge::PlacedGuestGlobal<math::Matrix44> g_tube_scratch_matrix;  // TubeScratchMatrix

// The point count, strand count and points per strand agree and the point array exists: the
// only state the mesh routines read points in.
bool TubeMeshPointsUsable(const TubeInstance& t);
// Position of point i in the current buffer.
const math::Vec3& TubeCurrentPoint(const TubeInstance& t, uint32_t i);

// What a build has made and locked before its fill: the resource (not yet held), the new mesh set
// and the CPU addresses of the whole vertex and index buffers (0 when the buffer has no bytes).
struct TubeMeshDraft {
  uint32_t resource = 0;
  uint32_t mesh_set = 0;
  uint32_t vertices = 0;
  uint32_t indices = 0;
};
// Makes the resource of one triangle-list level of vertex_count vertices and triangle_count
// triangles with both buffers, the mesh set of one part, and locks the buffers; empties the
// instance's bounds. False (logged, everything made given back, the instance untouched) when an
// allocation or a lock of a buffer that has to be filled fails.
bool TubeMeshDraftCreate(uint32_t instance, uint16_t vertex_count, uint16_t triangle_count, TubeMeshDraft& draft);
// Unlocks the buffers and hangs the draft on the render object in place of its current mesh set:
// anchor, position and bounds pointers, the set taking over the object's part 0, the resource's
// stride, flag and box, and the instance's references.
void TubeMeshPublish(uint32_t instance, uint32_t render_object, const TubeMeshDraft& draft);

// Vertex n of a locked vertex buffer.
inline TubeMeshVertex& TubeMeshVertexAt(uint32_t vertices, uint32_t n) {
  return core::GuestRef<TubeMeshVertex>(vertices + n * uint32_t(sizeof(TubeMeshVertex)));
}

// Empties the instance's bounds.
void TubeBoundsEmpty(uint32_t instance);
// Merges p into the instance's bounds.
void TubeBoundsExtend(uint32_t instance, const math::Vec3& p);
// Copies point 0 into the anchor and points the render object's position at it.
void TubeAnchorPublish(uint32_t instance);

// The collector's step over the mesh fields: relocates and marks the mesh set and resource,
// relocates the render object field and re-points the render object's position and bounds at the
// instance's anchor and bounds when they pointed into the moved instance.
void TubeMeshGcMark(uint32_t instance);

}  // namespace tarn::physics
