/*
 * Projects a square mark onto the collision meshes of the objects around a hit and stores the
 * triangles it covers as records with their own texture coordinates. MarkProjectOnMeshes gathers
 * the candidates, builds the square's frame once in world space and moves it into the space of
 * each object or physics shape, so that mesh vertices are tested as they are. TriangleTakesMark
 * picks the triangles, and MarkPartTriangles writes them, creating a node only once a triangle
 * needs one. Marks that follow physics shapes keep mesh coordinates, while the others are carried
 * into the owner's space.
 */
#include "game/render/marks/mark_projection.h"

#include <cmath>

#include "game/app/world_services.h"
#include "game/core/game_random.h"
#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
#include "game/math/float_util.h"
#include "game/objects/game_object.h"
#include "game/objects/object_model.h"
#include "game/objects/object_services.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_shapes.h"
#include "game/render/marks/mark_axes.h"
#include "game/render/marks/mark_geometry.h"
#include "game/render/marks/mark_place.h"
#include "game/render/marks/mark_pool.h"
#include "game/render/marks/mark_square_overlap.h"
#include "game/render/marks/mark_surfaces.h"
#include "game/render/marks/mark_vertex.h"
#include "game/render/render_object.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<MarkProjectionScratch> g_mark_projection_scratch{"marks.projection_scratch"};

namespace {

using core::ShapeBlock;
using core::ShapeDrawEntry;
using core::ShapeManager;
using core::ShapeNode;
using objects::GameObject;
using objects::ObjectTypeBits;

inline constexpr uint32_t kMarkBaseColour = 0x00FF0000;
inline constexpr uint32_t kMarkShadeBias = 32;
inline constexpr uint8_t kClassPlacedFlag = 0x01;  // set on a class and its batch by every projection

ShapeManager& Manager(uint32_t manager) { return core::GuestRef<ShapeManager>(manager); }

ShapeDrawEntry& Entry(uint32_t manager, uint32_t index) {
  return core::GuestRef<ShapeDrawEntry>(Manager(manager).entries.data + index * uint32_t(sizeof(ShapeDrawEntry)));
}

// Resolved from the pool's current base on each call. Callers hold on to the index, not the
// reference, across node creation, because the pools may move while they grow.
ShapeNode& Node(uint32_t manager, int32_t index) {
  return core::GuestRef<ShapeNode>(Manager(manager).nodes.data + uint32_t(index) * uint32_t(sizeof(ShapeNode)));
}

// The frame of the square in some local space: the hit, the direction and the two scaled axes.
struct Frame {
  // t and b are not unit length: they carry the scale that turns an offset from p into texture
  // units.
  math::Vec3f p, n, t, b;
};
// Only the point takes the translation; the direction and the axes are just rotated.
Frame FrameIn(const Frame& world, const math::Matrix44& m) {
  return {MarkTransformPoint(m, world.p), RotateByRows(world.n, m), RotateByRows(world.t, m), RotateByRows(world.b, m)};
}

// One object's marking: where its nodes go and what every triangle record of it carries.
struct ObjectMarking {
  uint32_t manager;
  uint32_t owner;
  uint32_t class_index;
  uint8_t tag;
  float size;
  bool follows;  // the marks ride on the object's physics shapes, in the meshes' own space
  math::Matrix44 owner_matrix;
  uint32_t colour;
  uint32_t tangent, bitangent;
};

// Shifting a 32-bit word by 32 or more is undefined in C++, so those amounts are answered with 0.
// The byte counts modulo 64: 40 gives 0, 70 shifts by 6.
uint32_t ShiftRight(uint32_t word, uint8_t shift) {
  const uint32_t amount = shift & 63u;
  return amount >= 32 ? 0 : word >> amount;
}

// The object's colour: one draw.
uint32_t ObjectColour(uint8_t shift) {
  const float r = float(core::GameRandomNext());
  const uint32_t w = uint32_t(math::TruncateToInt64Saturated(
      double(kMarkProjectShadeTop - (r * kMarkProjectShadeSlope + kMarkProjectShadeOffset))));
  // The shade goes into the low byte and a shifted, biased copy into the next one. A shade of 200
  // with shift 2 gives 50 + 32 = 82 there, so the word is 0x00FF52C8.
  return kMarkBaseColour | ((ShiftRight(w, shift) + kMarkShadeBias) << 8) | w;
}

// The physics shape slot that stands for part j of the linked body: the first with that mesh index;
// 0 when there is none or it is not enabled.
uint32_t PartSlot(uint32_t linked, uint32_t j) {
  const uint32_t n = physics::GetVariantSlotCountB(linked);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t slot = physics::GetVariantSlotB(linked, k);
    if (slot == 0) continue;
    const physics::PhysicsShapeRecord& record = core::GuestRef<physics::PhysicsShapeRecord>(slot);
    if (record.mesh_index != uint8_t(j)) continue;
    const uint32_t flags = record.flags;
    const bool usable = (flags & physics::ShapeRecordFlags::kEnabled) != 0 &&
                        (flags & physics::ShapeRecordFlags::kExcluded) == 0;
    // The first record with the mesh index settles it: a disabled or excluded one returns 0
    // without trying later slots.
    return usable ? slot : 0;
  }
  return 0;
}

// Whether triangle v faces the frame's direction, lies within the slab and overlaps the square;
// its texture coordinates into uv.
bool TriangleTakesMark(const math::Vec3f (&v)[3], const Frame& f, float size, MarkUv (&uv)[3]) {
  const math::Vec3f normal = Unit(Cross(Sub(v[1], v[0]), Sub(v[2], v[0])));
  if (kMarkFacing > Dot(normal, f.n)) return false;
  float d[3];
  // Distance from the hit against the frame's direction, so positive values lie on the side of the
  // other point.
  for (int k = 0; k < 3; ++k) d[k] = -Dot(Sub(v[k], f.p), f.n);
  const float front = size * kMarkProjectBox;
  if (d[0] > front && d[1] > front && d[2] > front) return false;
  // Each slab test needs all three corners beyond the same face, so a triangle that crosses a face
  // stays in. With size 2, distances −3, −3, −1 pass this test and −3, −3, −2.5 do not.
  if (d[0] < -size && d[1] < -size && d[2] < -size) return false;
  for (int k = 0; k < 3; ++k) {
    const math::Vec3f r = Sub(v[k], f.p);
    // The hit itself maps to kMarkTextureOffset on both axes. In these coordinates the turned
    // square is axis-aligned, which lets the overlap test work with a plain low and high bound.
    uv[k] = {Dot(r, f.t) + kMarkTextureOffset, Dot(r, f.b) + kMarkTextureOffset};
  }
  return TriangleOverlapsSquare(uv[0], uv[1], uv[2], kMarkSquareLow, kMarkSquareHigh);
}

int32_t NewNode(uint32_t manager, uint32_t owner, uint32_t class_index, bool new_serial, uint8_t tag) {
  // Room is made before the node is created, so the live limit is checked for every new node, not
  // once per projection.
  if (Manager(manager).live_count >= kMarkLiveLimit) MarkEvictOne(manager);
  return core::ShapeNodeCreate(manager, owner, class_index, new_serial ? 1 : 0, tag);
}

// The triangles of one part's mesh that take the mark, as triangle records of the object's node
// (a node of its own per part on a physics-driven object, sharing the object's serial).
void MarkPartTriangles(const ObjectMarking& m, const MarkMeshView& mesh, uint32_t triangles, uint32_t slot,
                       const Frame& frame, int32_t& node) {
  bool first_of_part = true;
  for (uint32_t tri = 0; tri < triangles; ++tri) {
    math::Vec3f v[3];
    MarkUv uv[3];
    if (!MarkMeshTriangle(mesh, tri, v) || !TriangleTakesMark(v, frame, m.size, uv)) continue;
    if (m.follows) {
      if (first_of_part) {
        // node carries over from part to part, so it is still kShapeNone only for the first part
        // that takes the mark. If parts 2 and 5 both do, part 2 asks for a new serial and part 5
        // does not.
        const int32_t made = NewNode(m.manager, m.owner, m.class_index, node == core::kShapeNone, m.tag);
        if (made < 0) return;
        node = made;
        ShapeNode& n = Node(m.manager, node);
        // Protected nodes are passed over by the first pass of MarkEvictOne, even while their
        // owner is not drawn.
        n.flags = uint8_t(n.flags | core::MarkNodeFlags::kAttached | core::MarkNodeFlags::kProtected);
        if (slot != 0) n.physics_handle = slot;
        first_of_part = false;
      }
    } else if (node == core::kShapeNone) {
      node = NewNode(m.manager, m.owner, m.class_index, true, m.tag);
      if (node < 0) return;
      Node(m.manager, node).flags = uint8_t(Node(m.manager, node).flags | core::MarkNodeFlags::kProtected);
    }
    const uint32_t record = core::ShapeBlockCreate(m.manager, node, core::MarkQuadKind::kTriangle);
    // Failing to get a record ends this part only: triangles already written stay, and the caller
    // goes on with the next part.
    if (record == 0) return;
    ShapeBlock& quad = core::GuestRef<ShapeBlock>(record);
    // A triangle record uses three of the vertices; the fourth is not written.
    for (int k = 0; k < 3; ++k) {
      core::MarkVertex& vertex = quad.vertices[k];
      math::Store(vertex.position, m.follows ? v[k] : MarkTransformPoint(m.owner_matrix, v[k]));
      vertex.colour = m.colour;
      vertex.u = uv[k].u;
      vertex.v = uv[k].v;
      vertex.tangent = m.tangent;
      vertex.bitangent = m.bitangent;
    }
  }
}

}  // namespace

uint32_t MarkProjectOnMeshes(uint32_t manager, uint32_t hit_point, uint32_t other_point, uint32_t class_index,
                             uint8_t tag) {
  // Both indices are checked before anything is written, since Entry does no range check of its
  // own.
  if (class_index >= Manager(manager).entries.count) return 0;
  const uint32_t batch_index = Entry(manager, class_index).head;
  if (batch_index >= Manager(manager).entries.count) return 0;
  // The flags go on before any object is looked at, so they are set even when the projection ends
  // up marking nothing.
  Entry(manager, class_index).flags = uint8_t(Entry(manager, class_index).flags | kClassPlacedFlag);
  Entry(manager, batch_index).flags = uint8_t(Entry(manager, batch_index).flags | kClassPlacedFlag);
  const float size = Entry(manager, class_index).p[core::MarkClassParameter::kBaseSize];
  const uint8_t shift = MarkClassBrightnessShift(Entry(manager, batch_index));

  // Candidates around the hit.
  const math::Vec3f hit = math::Load(core::GuestRef<math::Vec3>(hit_point));
  const math::Vec3f other = math::Load(core::GuestRef<math::Vec3>(other_point));
  // The candidate list and the box corners share one global scratch, passed on by address. Its
  // contents must stay untouched until the loop over the candidates is done.
  MarkProjectionScratch& scratch = *g_mark_projection_scratch;
  const float half = size * kMarkProjectBox;
  math::Store(scratch.box_min, Sub(hit, {half, half, half}));
  math::Store(scratch.box_max, Add(hit, {half, half, half}));
  const uint32_t scratch_address = g_mark_projection_scratch.address();
  app::OverlapObjectsCollect(0, 0, scratch_address, kMarkProjectionCandidates,
                             scratch_address + uint32_t(offsetof(MarkProjectionScratch, box_min)),
                             scratch_address + uint32_t(offsetof(MarkProjectionScratch, box_max)));

  // The square's frame in world space.
  Frame world;
  world.p = hit;
  // The two points must differ, because their difference is divided by its own length.
  world.n = Unit(Sub(hit, other));
  math::Vec3f t, b;
  const uint32_t class_address = Manager(manager).entries.data + class_index * uint32_t(sizeof(ShapeDrawEntry));
  // Dividing by the size makes larger marks cover more surface: with a factor of 1, size 4 gives
  // 0.25, so the same offset moves the texture coordinates a quarter as far as at size 1.
  const float s = MarkRandomAxes(manager, class_address, world.n, t, b) / size;
  world.t = Scale(t, s);
  world.b = Scale(b, s);
  // Capped at the scratch's capacity so that the loop cannot read past the object list.
  const uint32_t count = std::min<uint32_t>(*app::g_overlap_result_count, kMarkProjectionCandidates);
  if (count == 0) return 0;

  uint32_t result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = scratch.objects[i];
    if (object == 0) continue;
    const GameObject& o = core::GuestRef<GameObject>(object);
    if ((o.flags8 & (objects::ObjectFlagBits::kMarked | objects::ObjectFlagBits::kMarkedToo)) != 0) continue;
    const uint32_t owner = o.render;
    if (owner == 0) continue;
    // Stays 0 for an object without a model or a part list; such an object passes through the part
    // loop without getting a node.
    uint32_t part_count = 0;
    if ((o.type & ObjectTypeBits::kOwnerLink) != 0 && o.owner != 0) {
      const objects::ObjectModelRecord& model = core::GuestRef<objects::ObjectModelRecord>(o.owner);
      if (model.parts != 0) part_count = model.part_count;
    }
    // From a decay rate of 1.0 on, an owner whose visibility byte is 251 or less is left out.
    if (Manager(manager).decay_rate >= kMarkDecayRefusal &&
        core::GuestRef<RenderObject>(owner).visible_mark < kMarkOwnerShownLevel) {
      continue;
    }
    const uint32_t linked = objects::GetLinkedObjectIfIdle(object);
    const bool follows = linked != 0 && physics::GetVariantSlotA0(linked) != 0;

    math::Matrix44 to_local;
    MarkObjectWorldToLocal(object, &to_local);
    const Frame local = FrameIn(world, to_local);
    ObjectMarking m{manager, owner, class_index, tag, size, follows, MarkOwnerMatrix(owner), 0, 0, 0};
    // Normalised again because the axes hold the texture scale, while the packed tangent and
    // bitangent should hold directions only.
    math::Vec3f ut = Unit(local.t), ub = Unit(local.b);
    if (!follows) {
      ut = RotateByRows(ut, m.owner_matrix);
      ub = RotateByRows(ub, m.owner_matrix);
    }
    m.tangent = MarkPackVector(ut, 0);
    m.bitangent = MarkPackVector(ub, 0);
    // Drawn once per object, so all its triangles share a shade. The draw happens before any
    // triangle is tested, so an object that takes no mark still advances the shared generator.
    m.colour = ObjectColour(shift);

    int32_t node = core::kShapeNone;
    for (uint32_t j = 0; j < part_count; ++j) {
      const uint32_t part = MarkModelPart(object, j);
      if (part == 0) continue;
      const objects::ModelMeshPart& p = core::GuestRef<objects::ModelMeshPart>(part);
      if ((p.flags & objects::ModelMeshPartFlags::kTakesProjectedMarks) == 0) continue;
      uint32_t slot = 0;
      if (linked != 0) {
        slot = PartSlot(linked, j);
        // With a linked body, a part without a usable shape slot takes no marks.
        if (slot == 0) continue;
      }
      const uint32_t collision = p.collision;
      MarkMeshView mesh;
      if (collision == 0 || !MarkPartMesh(part, &mesh)) continue;
      Frame frame = local;
      // The vertices of such a part are tested in its shape's space, so the frame is rebuilt from
      // the world one rather than from the object's.
      if (slot != 0) {
        math::Matrix44 pose, to_shape;
        MarkShapeWorldToLocal(slot, &pose, &to_shape);
        frame = FrameIn(world, to_shape);
      }
      // Three indices make a triangle: 36 give 12.
      MarkPartTriangles(m, mesh, physics::MeshTriangleIndexCount(collision) / 3, slot, frame, node);
    }
    // Assigned anew for each object that gets this far, so the last of them decides the returned
    // serial, or 0 if it took no triangle. Skipped objects leave the value as it was.
    result = node != core::kShapeNone ? uint32_t(Node(manager, node).serial) : 0;
  }
  return result;
}

}  // namespace tarn::render
