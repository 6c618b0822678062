/*
 * Serves the queued clip requests of marks on physics objects. MarkClipQueueRun copies out one
 * request at a time; ServeRequest checks that its mark still exists, brings the quad into the
 * physics shape's frame, collects nearby triangles and hands the quad's edges to MarkEdgeWalk by
 * guest address. The result stays in the manager's block pool, turned back to world space where
 * needed. The triangle scratch list belongs to the manager and is overwritten by each request.
 */
#include "game/render/marks/mark_clip_queue.h"

#include <algorithm>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
#include "game/objects/game_object.h"
#include "game/physics/physics_shapes.h"
#include "game/render/marks/mark_edge_walk.h"
#include "game/render/marks/mark_surfaces.h"
#include "orvix/physics/kit.h"

namespace tarn::render {

namespace {

using core::ShapeBlock;
using core::ShapeManager;
using core::ShapeNode;
using objects::GameObject;

template <typename Record>
Record* PoolRecord(const scene::RecordVector& pool, int32_t index) {
  // The sign is tested before the cast to unsigned. An index equal to the count is refused too, so
  // callers must handle null.
  if (index < 0 || uint32_t(index) >= pool.count) return nullptr;
  return &core::GuestRef<Record>(pool.data + uint32_t(index) * uint32_t(sizeof(Record)));
}

void TransformQuad(ShapeBlock& quad, const math::Matrix44& m) {
  for (core::MarkVertex& v : quad.vertices) math::Store(v.position, MarkTransformPoint(m, math::Load(v.position)));
}

// The quad's tight box, widened on its first flat axis only.
void QuadBox(const ShapeBlock& quad, float (&low)[3], float (&high)[3]) {
  for (uint32_t i = 0; i < 4; ++i) {
    const math::Vec3f p = math::Load(quad.vertices[i].position);
    const float c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      // The first vertex sets both bounds, so the caller need not initialise the arrays.
      low[k] = i == 0 ? c[k] : std::min(low[k], c[k]);
      high[k] = i == 0 ? c[k] : std::max(high[k], c[k]);
    }
  }
  for (int k = 0; k < 3; ++k) {
    // A quad lying in an axis plane has a box without thickness. One flat at z = 2 becomes 1.95 to
    // 2.05 there, which gives the triangle query some depth to search.
    if (high[k] - low[k] < kMarkFlatExtent) {
      low[k] -= kMarkBoxPad;
      high[k] += kMarkBoxPad;
      return;
    }
  }
}

// One request: the quad into the shape's frame, its flagged edges walked across the triangles the
// kit finds near it, and back.
void ServeRequest(uint32_t manager, const MarkClipRequest& r, std::vector<uint32_t>& found) {
  const uint32_t object = r.object;
  if (object == 0) return;
  const GameObject& o = core::GuestRef<GameObject>(object);
  if ((o.flags8 & (objects::ObjectFlagBits::kMarked | objects::ObjectFlagBits::kMarkedToo)) != 0) return;
  ShapeManager& m = core::GuestRef<ShapeManager>(manager);
  const ShapeNode* node = PoolRecord<ShapeNode>(m.nodes, int32_t(uint32_t(r.node)));
  // The request was queued earlier, so the node may since have been freed or reused. It must still
  // name this object's render object, or another mark's quad would be changed.
  if (node == nullptr || node->object == 0 || node->object != o.render) return;
  const uint32_t part = MarkModelPart(object, r.part);
  // The node's own handle wins; the request's slot byte is a fallback. With neither there is no
  // shape frame to work in, and the request is dropped.
  uint32_t slot = node->physics_handle;
  if (slot == 0) slot = MarkObjectShapeSlot(object, r.slot);
  if (slot == 0) return;
  math::Matrix44 pose, to_shape;
  MarkShapeWorldToLocal(slot, &pose, &to_shape);
  const int32_t quad_index = node->blocks;
  ShapeBlock* quad = PoolRecord<ShapeBlock>(m.blocks, quad_index);
  if (quad == nullptr) return;
  // An attached quad is used as it stands in the shape's frame, so it skips both this transform
  // and the one back at the end. The two tests must stay paired.
  const bool attached = (node->flags & core::MarkNodeFlags::kAttached) != 0;
  if (!attached) TransformQuad(*quad, to_shape);

  float low[3], high[3];
  QuadBox(*quad, low, high);
  uint32_t n = 0;
  // Shapes other than meshes leave n at 0; the walks below still run, with an empty triangle list.
  const uint32_t shape = core::GuestRef<physics::PhysicsShapeRecord>(slot).kit_shape;
  if (shape != 0 && orvix::physics::KitShapeGetType(shape) == orvix::physics::KitShapeType::kMesh) {
    n = orvix::physics::KitTriangleMeshShapeTrianglesInBox(shape, {low[0], low[1], low[2]}, {high[0], high[1], high[2]}, &found);
  }
  // The scratch array has a fixed size, so triangles found beyond it are dropped.
  n = std::min(n, core::kMarkTriangleScratchCount);
  for (uint32_t i = 0; i < n; ++i) m.triangle_scratch[i] = found[i];

  MarkMeshView mesh;
  const MarkMeshView* walked = MarkPartMesh(part, &mesh) ? &mesh : nullptr;
  const uint32_t quad_address = m.blocks.data + uint32_t(quad_index) * uint32_t(sizeof(ShapeBlock));
  const auto vertex = [quad_address](uint32_t i) { return quad_address + i * uint32_t(sizeof(core::MarkVertex)); };
  const uint32_t scratch = manager + uint32_t(offsetof(ShapeManager, triangle_scratch));
  const uint32_t mask = r.corner_mask, t = r.triangle;
  // An edge is walked when either of its ends lies outside the hit triangle. Mask 0x2, vertex 1
  // alone, walks edges 1-2 and 1-0; mask 0 walks none. The vertices are passed by address, so a
  // later walk reads whatever an earlier one left in a shared corner.
  if (mask & 0x6) MarkEdgeWalk(manager, vertex(1), vertex(2), walked, n, scratch, t, 0, kMarkNoExcludedEdge);
  if (mask & 0x9) MarkEdgeWalk(manager, vertex(0), vertex(3), walked, n, scratch, t, 0, kMarkNoExcludedEdge);
  if (mask & 0x3) MarkEdgeWalk(manager, vertex(1), vertex(0), walked, n, scratch, t, 0, kMarkNoExcludedEdge);
  if (mask & 0xC) MarkEdgeWalk(manager, vertex(2), vertex(3), walked, n, scratch, t, 0, kMarkNoExcludedEdge);

  if (!attached) TransformQuad(core::GuestRef<ShapeBlock>(quad_address), pose);
}

}  // namespace

void MarkClipQueueRun(uint32_t) {
  const uint32_t manager = *core::g_shape_manager_instance;
  if (manager == 0) return;
  core::ShortArray& requests = core::GuestRef<ShapeManager>(manager).clip_requests;
  const uint16_t count = std::min(uint16_t(requests.count), uint16_t(requests.capacity));
  std::vector<uint32_t> found;
  for (uint16_t i = 0; i < count; ++i) {
    // The data pointer is read afresh for each request and the request is copied, so nothing here
    // holds on to an old list address while a request is served.
    const uint32_t data = core::GuestRef<ShapeManager>(manager).clip_requests.data;
    const MarkClipRequest r = core::GuestRef<MarkClipRequest>(data + uint32_t(i) * uint32_t(sizeof(MarkClipRequest)));
    ServeRequest(manager, r, found);
  }
  // Requests that were dropped go as well: none is retried in the next frame. The storage is kept
  // for reuse.
  core::GuestRef<ShapeManager>(manager).clip_requests.count = 0;
}

}  // namespace tarn::render
