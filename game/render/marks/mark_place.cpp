#include "game/render/marks/mark_place.h"

#include <algorithm>
#include <cmath>

#include "game/core/core_log.h"
#include "game/core/game_random.h"
#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
#include "game/core/short_array.h"
#include "game/math/float_util.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_shapes.h"
#include "game/render/marks/mark_axes.h"
#include "game/render/marks/mark_clip_queue.h"
#include "game/render/marks/mark_edge_clip.h"
#include "game/render/marks/mark_geometry.h"
#include "game/render/marks/mark_overlaps.h"
#include "game/render/marks/mark_pool.h"
#include "game/render/marks/mark_surfaces.h"
#include "game/render/marks/mark_vertex.h"
#include "game/render/render_object.h"
#include "orvix/physics/kit.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<float>> g_mark_dimming_floor{"marks.dimming_floor"};

namespace {

using core::ShapeBlock;
using core::ShapeDrawEntry;
using core::ShapeManager;
using core::ShapeNode;
using objects::GameObject;

inline constexpr uint32_t kMarkBaseColour = 0x00FF0000;  // base alpha full, drawn alpha 0
inline constexpr uint32_t kMarkShadeBias = 32;
inline constexpr uint32_t kShiftCountMask = 63;

ShapeManager& Manager(uint32_t manager) { return core::GuestRef<ShapeManager>(manager); }

template <typename Record>
Record& PoolRecord(const scene::RecordVector& pool, int32_t index) {
  return core::GuestRef<Record>(pool.data + uint32_t(index) * uint32_t(sizeof(Record)));
}

// The class record and its batch class, or false (logged) when either index is past the table.
bool ClassAndBatch(const ShapeManager& m, uint32_t class_index, uint32_t* mark_class, uint32_t* batch) {
  if (class_index >= m.entries.count) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "MarkPlace: class {} of {}", class_index, uint32_t(m.entries.count));
    return false;
  }
  const uint32_t head = PoolRecord<ShapeDrawEntry>(m.entries, int32_t(class_index)).head;
  if (head >= m.entries.count) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "MarkPlace: class {} names batch {}", class_index, head);
    return false;
  }
  *mark_class = m.entries.data + class_index * uint32_t(sizeof(ShapeDrawEntry));
  *batch = m.entries.data + head * uint32_t(sizeof(ShapeDrawEntry));
  return true;
}

// A word shifted right by a shift byte as the console's 64-bit shift unit does: amounts 32 to 63
// give 0, larger ones count modulo 64.
uint32_t ShiftRight(uint32_t word, uint8_t shift) {
  const uint32_t amount = shift & kShiftCountMask;
  return amount >= 32 ? 0 : word >> amount;
}

// One draw of the shared generator as a float in [0, 1).
float RandomDraw() { return float(core::GameRandomNext()) * kGameRandomDrawFactor; }

// The mark's colour word when its batch gives each mark its own brightness: one draw.
uint32_t BrightColour(float s, uint8_t shift) {
  const float sum = s + kMarkBrightnessSpread;
  const float top = sum < kMarkBrightnessCapThreshold ? sum : kMarkBrightnessCap;
  const float r = s + RandomDraw() * (top - s);
  const uint32_t x = uint32_t(math::TruncateToInt32Saturated(kMarkBrightnessScale - r));
  return x | ((ShiftRight(x, shift) + kMarkShadeBias) << 8) | kMarkBaseColour;
}

void SetBaseAlpha(ShapeBlock& quad, uint32_t alpha) {
  for (core::MarkVertex& v : quad.vertices) {
    v.colour = (uint32_t(v.colour) & ~core::MarkColour::kBaseAlphaMask) | (alpha << core::MarkColour::kBaseAlphaShift);
  }
}

// The quad's edges with an outside corner, walked from the hit triangle across the part's mesh.
void ClipAcrossMesh(uint32_t manager, uint32_t quad, const MarkMeshView& mesh, uint32_t t, uint32_t mask) {
  const auto vertex = [quad](uint32_t i) { return quad + i * uint32_t(sizeof(core::MarkVertex)); };
  if (mask & 0x6) MarkMeshEdgeWalk(manager, vertex(1), vertex(2), mesh, t, 0, kMarkNoExcludedEdge);
  if (mask & 0x9) MarkMeshEdgeWalk(manager, vertex(0), vertex(3), mesh, t, 0, kMarkNoExcludedEdge);
  if (mask & 0x3) MarkMeshEdgeWalk(manager, vertex(1), vertex(0), mesh, t, 0, kMarkNoExcludedEdge);
  if (mask & 0xC) MarkMeshEdgeWalk(manager, vertex(2), vertex(3), mesh, t, 0, kMarkNoExcludedEdge);
}

// The corners of the quad that lie outside the triangle, as bits 0 to 3.
uint32_t OutsideCorners(const ShapeBlock& quad, const math::Vec3f (&tri)[3]) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const math::Vec3f p = math::Load(quad.vertices[i].position);
    const bool inside = core::LineSideTest(p, tri[0], tri[1], tri[2]) && core::LineSideTest(p, tri[1], tri[2], tri[0]) &&
                        core::LineSideTest(p, tri[2], tri[0], tri[1]);
    if (!inside) mask |= 1u << i;
  }
  return mask;
}


// The quad's corners around p with their colour and the texture coordinates of one random cell of
// the two-by-two atlas (one draw: bit 1 of the cell picks the u half, bit 0 the v half).
void LayCorners(ShapeBlock& quad, math::Vec3f p, math::Vec3f us, math::Vec3f vs, uint32_t colour) {
  const math::Vec3f corners[4] = {Sub(Sub(p, us), vs), Sub(Add(p, us), vs), Add(Add(p, us), vs), Add(Sub(p, us), vs)};
  const int32_t cell = math::TruncateToInt32Saturated(float(core::GameRandomNext()) * kMarkAtlasDrawFactor);
  const float e = kMarkHalf;
  const float a = (cell & 2) != 0 ? e : 0.0f;
  const float b = (cell & 1) != 0 ? e : 0.0f;
  const float uvs[4][2] = {{a + e, b}, {a + e, b + e}, {a, b + e}, {a, b}};
  for (uint32_t i = 0; i < 4; ++i) {
    core::MarkVertex& vertex = quad.vertices[i];
    math::Store(vertex.position, corners[i]);
    vertex.colour = colour;
    vertex.u = uvs[i][0];
    vertex.v = uvs[i][1];
  }
}

// Vertex 0's packed tangent and bitangent, copied to the other three.
void PackFrame(ShapeBlock& quad, math::Vec3f first, math::Vec3f second) {
  quad.vertices[0].tangent = MarkPackVector(first, quad.vertices[0].tangent);
  quad.vertices[0].bitangent = MarkPackVector(second, quad.vertices[0].bitangent);
  for (uint32_t i = 1; i < 4; ++i) {
    quad.vertices[i].tangent = uint32_t(quad.vertices[0].tangent);
    quad.vertices[i].bitangent = uint32_t(quad.vertices[0].bitangent);
  }
}

enum class Fit { kDone, kQueued, kNoSurface };

// Fits the quad (in the local frame, around p with half size h) to what was hit: a box shape's
// extents, or the hit mesh triangle, clipping across the mesh at once or queueing the clip for a
// physics-driven object.
Fit FitToSurface(uint32_t manager, const MarkHit& hit, int32_t node_index, uint32_t handle, uint32_t quad_address,
                 math::Vec3f p, float h) {
  const uint32_t object = hit.object;
  if ((hit.flags & MarkHitFlags::kShapePrimitive) != 0) {
    const uint32_t shape = handle != 0 ? uint32_t(core::GuestRef<physics::PhysicsShapeRecord>(handle).kit_shape) : 0;
    orvix::physics::KitVec3 d;
    if (shape != 0 && orvix::physics::KitShapeGetType(shape) == orvix::physics::KitShapeType::kBox &&
        orvix::physics::KitBoxShapeGetDimensions(shape, &d)) {
      MarkClampToBox(quad_address, {-d.x, -d.y, -d.z}, {d.x, d.y, d.z});
    }
    return Fit::kDone;
  }
  MarkMeshView mesh;
  math::Vec3f tri[3];
  const uint32_t t = hit.triangle;
  if (!MarkPartMesh(MarkModelPart(object, hit.part), &mesh) || !MarkMeshTriangle(mesh, t, tri)) return Fit::kNoSurface;
  const float margin = h * kMarkEdgeMargin;
  const bool well_inside = core::LineSideDistanceTest(p, tri[0], tri[1], tri[2], margin) &&
                           core::LineSideDistanceTest(p, tri[1], tri[2], tri[0], margin) &&
                           core::LineSideDistanceTest(p, tri[2], tri[0], tri[1], margin);
  if (well_inside) return Fit::kDone;
  const uint32_t mask = OutsideCorners(core::GuestRef<ShapeBlock>(quad_address), tri);
  if (mask == 0) return Fit::kDone;
  if (handle == 0 && MarkObjectShapeSlot(object, hit.slot) == 0) {
    ClipAcrossMesh(manager, quad_address, mesh, t, mask);
    return Fit::kDone;
  }
  const uint32_t entry = core::ShortArrayAppend(manager + uint32_t(offsetof(ShapeManager, clip_requests)),
                                                sizeof(MarkClipRequest));
  if (entry == 0) return Fit::kDone;
  MarkClipRequest& r = core::GuestRef<MarkClipRequest>(entry);
  r.object = object;
  r.node = uint32_t(node_index);
  r.triangle = t;
  r.part = hit.part;
  r.slot = hit.slot;
  r.corner_mask = uint8_t(mask);
  return Fit::kQueued;
}

}  // namespace

void MarkClampToBox(uint32_t quad, math::Vec3f low, math::Vec3f high) {
  ShapeBlock& q = core::GuestRef<ShapeBlock>(quad);
  const float lows[3] = {low.x, low.y, low.z}, highs[3] = {high.x, high.y, high.z};
  for (core::MarkVertex& v : q.vertices) {
    orvix::be<float>* axes[3] = {&v.position.x, &v.position.y, &v.position.z};
    for (int k = 0; k < 3; ++k) {
      const float c = *axes[k];
      if (c < lows[k]) {
        *axes[k] = lows[k];
      } else if (c > highs[k]) {
        *axes[k] = highs[k];
      }
    }
  }
}

uint32_t MarkPlace(uint32_t manager, uint32_t hit_address, uint32_t class_index, uint8_t tag) {
  const MarkHit& hit = core::GuestRef<MarkHit>(hit_address);
  const uint32_t object = hit.object;
  if (object == 0) return 0;
  const GameObject& o = core::GuestRef<GameObject>(object);
  if ((o.flags8 & (objects::ObjectFlagBits::kMarked | objects::ObjectFlagBits::kMarkedToo)) != 0) return 0;
  if (Manager(manager).live_count >= kMarkLiveLimit) MarkEvictOne(manager);
  if ((o.type & objects::ObjectTypeBits::kRenderObject) == 0 || o.render == 0) return 0;
  const uint32_t owner = o.render;
  if (Manager(manager).decay_rate >= kMarkDecayRefusal &&
      core::GuestRef<RenderObject>(owner).visible_mark < kMarkOwnerShownLevel) {
    return 0;
  }
  uint32_t mark_class = 0, batch = 0;
  if (!ClassAndBatch(Manager(manager), class_index, &mark_class, &batch)) return 0;

  // Node and quad; the pools may move while they grow, so records are taken again by index.
  const int32_t node_index = core::ShapeNodeCreate(manager, owner, class_index, 1, tag);
  if (node_index < 0) return 0;
  if (core::ShapeBlockCreate(manager, node_index, core::MarkQuadKind::kQuad) == 0) {
    ChainNodeRemove(manager, node_index);
    return 0;
  }
  const auto node = [&]() -> ShapeNode& { return PoolRecord<ShapeNode>(Manager(manager).nodes, node_index); };
  const uint32_t quad_address =
      Manager(manager).blocks.data + uint32_t(int32_t(node().blocks)) * uint32_t(sizeof(ShapeBlock));
  ShapeBlock& quad = core::GuestRef<ShapeBlock>(quad_address);

  // Physics attachment.
  bool attached = false;
  if ((o.type & objects::ObjectTypeBits::kPhysicsRep) != 0) {
    const uint32_t linked = objects::GetLinkedObjectIfIdle(object);
    if (linked != 0 && physics::GetVariantSlotA0(linked) != 0) {
      attached = true;
      node().flags = uint8_t(node().flags | core::MarkNodeFlags::kAttached);
      node().physics_handle = MarkObjectShapeSlot(object, hit.slot);
    }
  }
  const uint32_t handle = node().physics_handle;

  // World to local, and the hit in the local frame.
  math::Matrix44 to_local, pose;
  if (handle != 0) {
    MarkShapeWorldToLocal(handle, &pose, &to_local);
  } else {
    MarkObjectWorldToLocal(object, &to_local);
  }
  const math::Vec3f p = MarkTransformPoint(to_local, math::Load(hit.point));
  const math::Vec3f n = RotateByRows(math::Load(hit.normal), to_local);

  float s = hit.dimming;
  if (s < float(*g_mark_dimming_floor)) s = kMarkDimmingLowDefault;
  if (s >= kMarkDimmingCapThreshold) s = kMarkDimmingCap;

  // Axes, size, tangent frame and colour.
  const ShapeDrawEntry& cls = core::GuestRef<ShapeDrawEntry>(mark_class);
  const ShapeDrawEntry& batch_class = core::GuestRef<ShapeDrawEntry>(batch);
  math::Vec3f u, v;
  const float f = MarkRandomAxes(manager, mark_class, n, u, v);
  const float h = f * (kMarkSizeBase - s) * float(cls.p[core::MarkClassParameter::kBaseSize]) * kMarkHalfSizeScale;
  const math::Vec3f us = Scale(u, h), vs = Scale(v, h);
  math::Vec3f first, second;
  uint32_t colour = kMarkBaseColour;
  if (MarkClassFrameMode(batch_class) != 0) {
    first = Scale(v, -1.0f);
    second = u;
    colour = BrightColour(s, MarkClassBrightnessShift(batch_class));
  } else {
    first = LoadRow3(to_local, 0);
    second = LoadRow3(to_local, 1);
  }

  LayCorners(quad, p, us, vs, colour);

  // The packed frame is carried into the owner's space unless the mark rides on its object.
  const math::Matrix44 owner_matrix = MarkOwnerMatrix(owner);
  if (!attached) {
    first = RotateByRows(first, owner_matrix);
    second = RotateByRows(second, owner_matrix);
  }
  PackFrame(quad, first, second);

  const Fit fit = FitToSurface(manager, hit, node_index, handle, quad_address, p, h);
  if (fit == Fit::kNoSurface) {
    // Nothing to fit the quad to: the mark is not placed at all.
    ChainNodeRemove(manager, node_index);
    return 0;
  }
  const bool queued = fit == Fit::kQueued;

  // Owner space.
  if (!attached) {
    for (core::MarkVertex& vertex : quad.vertices) {
      math::Store(vertex.position, MarkTransformPoint(owner_matrix, math::Load(vertex.position)));
    }
  }

  // Piling up.
  const math::Vec3f centre =
      Scale(Add(math::Load(quad.vertices[0].position), math::Load(quad.vertices[2].position)), kMarkHalf);
  float fade = 0;
  const math::Vec3f n0 = core::UnpackPackedNormal(uint32_t(quad.vertices[0].tangent));
  const uint32_t overlaps = MarkCountOverlaps(manager, node_index, centre, n0, &fade, h);
  if (overlaps == MarkOverlap::kDropped) {
    ChainNodeRemove(manager, node_index);
    if (queued) {
      core::ShortArray& requests = Manager(manager).clip_requests;
      requests.count = uint16_t(requests.count - 1);
    }
    return 0;
  }
  if (overlaps == MarkOverlap::kFaded) {
    SetBaseAlpha(quad, uint32_t(math::TruncateToInt32Saturated(kMarkBrightnessScale * fade)) & 0xFF);
  }
  return node().serial;
}

}  // namespace tarn::render
