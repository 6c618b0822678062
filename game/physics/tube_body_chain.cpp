/*
 * Couples the points of a tube instance either to the bones of an object's pose or to a row of
 * physics bodies, one per point. The frame step drives the followers from the points: bones are
 * aimed along them, bodies get position commands. The period step sets pinned points from their
 * bones, or queries each body that is not held and posts it a random push. The chain's kind
 * decides what its fields mean: bodies is the object or an array of bodies, pinned is a list of
 * point numbers or the array of shapes. Build, release and collector marking must agree on that.
 */
#include "game/physics/tube_body_chain.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/game_random.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "game/objects/game_object.h"
#include "game/physics/actor_queries.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_posting.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_shape_records.h"
#include "game/physics/physics_system.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"

namespace tarn::physics {

namespace {

using core::GuestRecordOrNull;
using core::GuestRef;
using math::Matrix44;
using math::Vec3;

using math::Load;
using math::Store;
using Vec3h = math::Vec3f;

Vec3h Cross(const Vec3h& a, const Vec3h& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The squared length, summed y, x, z as the chain's frame build does.
float LengthSquared(const Vec3h& v) { return v.y * v.y + v.x * v.x + v.z * v.z; }
Vec3h RowXyz(const Matrix44& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }
void SetRowXyz(Matrix44& m, int row, const Vec3h& v) {
  m.m[row][0] = v.x;
  m.m[row][1] = v.y;
  m.m[row][2] = v.z;
}

be<uint32_t>& Word(uint32_t array, uint32_t index) { return GuestRef<be<uint32_t>>(array + 4 * index); }
uint8_t Byte(uint32_t array, uint32_t index) { return GuestRef<uint8_t>(array + index); }

TubeBodyChainKind KindOf(const TubeBodyChain& c) { return TubeBodyChainKind(c.kind); }

// The chain's instance, when the chain names one of the table's slots.
TubeInstance* InstanceOf(const TubeBodyChain& c) {
  if (c.instance < 0 || uint32_t(c.instance) >= kSlotCount) return nullptr;
  const uint32_t table = *g_slot_table;
  if (table == 0) return nullptr;
  TubeInstance& t = GuestRef<TubeInstance>(SlotAddress(table, uint32_t(c.instance)));
  // An instance without points counts as none, so the steps can rely on an array and at least one
  // point.
  return t.points != 0 && t.point_count != 0 ? &t : nullptr;
}

// Each point has two buffers; callers pass the current one, p, or the other, q = 1 - p.
Vec3& PointBuffer(const TubeInstance& t, uint32_t point, uint32_t buffer) {
  return GuestRef<TubePoint>(t.points + point * uint32_t(sizeof(TubePoint))).buffer[buffer];
}

// A body set steps one body per point, never past the array it owns.
uint32_t BodyPoints(const TubeBodyChain& c, const TubeInstance& t) {
  if (c.bodies == 0) return 0;
  return std::min<uint32_t>(t.point_count, c.body_count);
}

// A creation must not change the scene under a running step: a busy list (a replay) may have one.
void FinishRunningStep(uint32_t system) {
  const PhysicsCommandList* list = GuestRecordOrNull<PhysicsCommandList>(*g_physics_command_list);
  if (list != nullptr && list->busy != 0) EnterLockArray(system);
}

void PostShapeMasks(uint32_t shape) {
  PhysicsCommandPostRecord(PhysicsCommandId::kShapeSetMasks,
                           MasksPayload{shape, kTubeBodyShapeMaskWords[0], kTubeBodyShapeMaskWords[1],
                                        kTubeBodyShapeMaskWords[2], kTubeBodyShapeMaskWords[3]});
}

// Returns 0 with nothing posted when the system has no actor pool or the pool gives no element.
// The running step is finished only once there is a record to initialise.
uint32_t MakeBody(uint32_t system, uint32_t owner) {
  const uint32_t pool = GuestRef<PhysicsSystem>(system).actor_pool;
  const uint32_t body = pool != 0 ? PoolAlloc24(pool) : 0;
  if (body == 0) return 0;
  FinishRunningStep(system);
  PhysicsActorInitBare(body, system, 0);
  PhysicsPostMassCommand(body, kTubeBodyMass, 1.0f, 1.0f, 1.0f);
  GuestRef<PhysicsActorRecord>(body).owner = owner;
  return body;
}

uint32_t MakeShape(uint32_t system, uint32_t owner, uint32_t body) {
  const uint32_t pool = GuestRef<PhysicsSystem>(system).shape_pool;
  const uint32_t shape = pool != 0 ? PoolAlloc108(pool) : 0;
  if (shape != 0) ShapeRecordCreateSphere(shape, system, 0, owner, body, kTubeBodyShapeRadius);
  PostShapeMasks(shape);
  return shape;
}

// A shape that could not go on its body stands on a static actor of its own: it goes with it.
void FreeShape(uint32_t shape, uint32_t body) {
  const uint32_t actor = GuestRef<PhysicsShapeRecord>(shape).actor_record;
  // A shape on its own body leaves that body alone: the release frees it right afterwards, and
  // freeing it here would do so twice. The actor is read out before the shape goes back to its
  // pool.
  if (actor != 0 && actor != body) PhysicsActorRecordFree(0, actor);
  PoolFree108(shape);
}

// The field is cleared as well, so that a second release finds nothing to free.
void FreeBlock(be<uint32_t>& field) {
  if (field != 0) core::HeapFreeLocked(field);
  field = 0;
}

void RelocateArray(be<uint32_t>& field, uint32_t count, uint32_t element_interior) {
  const uint32_t array = core::GcRelocateField(field);
  // A value below the limit is not followed, as the loop would read the elements through it. The
  // elements are reached through the relocated address, not the one the field held before.
  if (array < core::kGcPlainNumberLimit) return;
  core::GcVisitObject(array);
  for (uint32_t i = 0; i < count; ++i) core::GcRelocateField(Word(array, i), element_interior);
}

void RelocateOwnedBlock(be<uint32_t>& field) {
  const uint32_t block = core::GcRelocateField(field);
  core::GcVisitRecordBlock(block);
}

// The bone's frame at point m: on the point, x along the chain towards the look-at point, y and z
// from the bone's current axes; the orientation stays when the two points coincide.
void AimBone(Matrix44& w, const Vec3h& point, const Vec3h& look_at) {
  SetRowXyz(w, 3, point);
  Matrix44 v;
  math::Matrix44InvertNormalized(&v, &w);
  const Vec3h u1 = RowXyz(v, 1), u2 = RowXyz(v, 2);
  const Vec3h d{look_at.x - point.x, look_at.y - point.y, look_at.z - point.z};
  const float s = LengthSquared(d);
  // Written as a negated test so that a NaN distance returns too. The position is already set by
  // then, so a bone on its look-at point still moves and only keeps its orientation.
  if (!(s > kTubeRestValue)) return;
  const Vec3h x = Scale(d, kTubeUnitValue / std::sqrt(s));
  const Vec3h w_axis = Cross(x, u1);
  const float t = LengthSquared(w_axis);
  Vec3h y, z;
  // The cross product vanishes when the chain runs along u1, so u2 takes over then. With x (1,0,0)
  // and u1 (0,1,0), z is (0,0,1) and y is (0,1,0). With x and u1 both (0,1,0) and u2 (0,0,1), y
  // becomes (-1,0,0) and z (0,0,1). Both branches give a right-angled frame.
  if (t > kTubeRestValue) {
    z = Scale(w_axis, kTubeUnitValue / std::sqrt(t));
    const Vec3h v_axis = Cross(z, x);
    y = Scale(v_axis, std::sqrt(kTubeUnitValue / LengthSquared(v_axis)));
  } else {
    const Vec3h v_axis = Cross(u2, x);
    y = Scale(v_axis, std::sqrt(kTubeUnitValue / LengthSquared(v_axis)));
    const Vec3h v2 = Cross(x, y);
    z = Scale(v2, std::sqrt(kTubeUnitValue / LengthSquared(v2)));
  }
  SetRowXyz(w, 0, x);
  SetRowXyz(w, 1, y);
  SetRowXyz(w, 2, z);
}

// The records a bone chain reaches from its object, or none when one is missing.
struct BoneRecords {
  const Matrix44* transform;
  uint32_t node_table;
  uint8_t node_count;
  uint32_t palette;
};

// Fills out only after every record has been found, so a false result leaves it untouched.
bool FindBoneRecords(uint32_t object, BoneRecords& out) {
  const objects::GameObject* o = GuestRecordOrNull<objects::GameObject>(object);
  if (o == nullptr || o->transform == 0) return false;
  const render::RenderObject* r = GuestRecordOrNull<render::RenderObject>(o->render);
  if (r == nullptr) return false;
  const render::MeshSet* m = GuestRecordOrNull<render::MeshSet>(r->mesh_set);
  const render::PoseRecord* q = GuestRecordOrNull<render::PoseRecord>(r->pose);
  if (m == nullptr || q == nullptr || m->node_table == 0 || q->node_matrices == 0) return false;
  out.transform = &GuestRef<Matrix44>(o->transform);
  out.node_table = m->node_table;
  // The smaller count bounds a bone number for the node table and the palette alike; callers check
  // k against it before they use either.
  out.node_count = std::min(GuestRef<render::NodeTable>(m->node_table).node_count, q->node_count);
  out.palette = q->node_matrices;
  return true;
}

// Palette matrices are stored transposed: BoneWorld transposes on reading, and the bone chain's
// frame step transposes back on writing.
Matrix44& PaletteEntry(const BoneRecords& b, uint8_t k) {
  return GuestRef<Matrix44>(b.palette + uint32_t(k) * uint32_t(sizeof(Matrix44)));
}
const render::NodeRecord& Node(const BoneRecords& b, uint8_t k) {
  return GuestRef<render::NodeRecord>(render::NodeRecordAddress(b.node_table, k));
}

// (bind × transpose(palette entry)) × transform.
void BoneWorld(const BoneRecords& b, uint8_t k, Matrix44& out) {
  Matrix44 t, bt;
  math::Matrix44Transpose(&t, &PaletteEntry(b, k));
  math::Matrix44Multiply(&bt, &Node(b, k).bind_matrix, &t);
  math::Matrix44Multiply(&out, &bt, b.transform);
}

void BoneChainFrameStep(const TubeBodyChain& c, const TubeInstance& t) {
  BoneRecords b;
  if (!FindBoneRecords(c.bodies, b) || c.bone_table == 0) return;
  // The bones are placed on buffer q, the one that is not current.
  const uint32_t n = t.point_count, p = TubeCurrentBuffer(t), q = 1 - p;
  Matrix44 r;
  // Inverted once for the whole chain, as the object's transform is the same for each bone.
  math::Matrix44InverseAffine(&r, b.transform);
  for (uint32_t m = c.first_point; m < n; ++m) {
    // The table is indexed by point, not by position after first_point, so it needs an entry for
    // each point up to point_count. A bone number out of range skips its point and the chain goes
    // on.
    const uint8_t k = Byte(c.bone_table, m);
    if (k >= b.node_count) continue;
    Matrix44 w;
    BoneWorld(b, k, w);
    const Vec3h point = Load(PointBuffer(t, m, q));
    // The last point has no successor and looks at its own place in the current buffer instead.
    // With 4 points, point 2 looks at point 3, and point 3 from its q position to its p position;
    // if these coincide the bone keeps its orientation.
    const Vec3h look_at = Load(m + 1 < n ? PointBuffer(t, m + 1, q) : PointBuffer(t, m, p));
    AimBone(w, point, look_at);
    Matrix44 wr, palette;
    // Undoes BoneWorld: with palette = inverse_bind × world × inverse transform, bind × palette ×
    // transform gives the world matrix again. The order of the factors must match on both sides.
    math::Matrix44Multiply(&wr, &w, &r);
    math::Matrix44Multiply(&palette, &Node(b, k).inverse_bind, &wr);
    math::Matrix44Transpose(&PaletteEntry(b, k), &palette);
  }
}

void BodySetFrameStep(const TubeBodyChain& c, const TubeInstance& t) {
  const uint32_t count = BodyPoints(c, t), q = 1 - TubeCurrentBuffer(t);
  // The commands take their vectors by guest address, so the zero vector has to lie in guest
  // memory and not in a C++ local.
  bridge::GuestStackFrame frame;
  auto zero = frame.Local<Vec3>();  // a zeroed local
  for (uint32_t m = 0; m < count; ++m) {
    const uint32_t body = Word(c.bodies, m);
    // A slot stays 0 when no body could be made, and a record without an actor has nothing to
    // move; both are passed over without shifting the pairing of points and bodies.
    if (body == 0 || GuestRef<PhysicsActorRecord>(body).actor == 0) continue;
    // The address is worked out by hand and relies on the buffers lying at the start of TubePoint,
    // packed one after the other.
    const uint32_t point = t.points + m * uint32_t(sizeof(TubePoint)) + q * uint32_t(sizeof(Vec3));
    PhysicsPostPositionCommand(body, point);
    PhysicsPostVectorCommand48(body, zero.address());
    PhysicsPostVectorCommand(body, zero.address());
  }
}

void BoneChainPeriodStep(const TubeBodyChain& c, const TubeInstance& t) {
  BoneRecords b;
  if (!FindBoneRecords(c.bodies, b) || c.bone_table == 0 || c.pinned == 0) return;
  const uint32_t n = t.point_count, p = TubeCurrentBuffer(t), q = 1 - p;
  for (uint32_t i = 0; i < c.pinned_count; ++i) {
    // pinned holds point numbers here, which then index the bone table: an entry of 5 pins point 5
    // to the bone in bone_table[5]. A number past the points is skipped.
    const uint8_t j = Byte(c.pinned, i);
    if (j >= n) continue;
    const uint8_t k = Byte(c.bone_table, j);
    if (k >= b.node_count) continue;
    Matrix44 w;
    BoneWorld(b, k, w);
    const Vec3h position = RowXyz(w, 3);
    // Both buffers get the same position, so the pinned point shows no difference between them.
    // Writing only one would leave it a displacement.
    Store(PointBuffer(t, j, q), position);
    Store(PointBuffer(t, j, p), position);
  }
}

// lo + draw × (hi − lo) × scale, each product and difference rounded, the last step fused.
float PushComponent(uint32_t draw, float lo, float hi) {
  // A draw of 0 gives exactly lo, and equal limits give lo for every draw. The fused last step
  // rounds once; a separate multiply and add could differ in the last bit.
  const float range = hi - lo;
  const float scaled = float(draw) * range;
  return std::fma(scaled, kTubePushScale, lo);
}

void BodySetPeriodStep(const TubeBodyChain& c, const TubeInstance& t) {
  const uint32_t count = BodyPoints(c, t), p = TubeCurrentBuffer(t);
  // Without flags it is not known which points are held, so no body is queried or pushed.
  if (t.point_flags == 0) return;
  bridge::GuestStackFrame frame;
  auto push = frame.Local<Vec3>();
  for (uint32_t m = 0; m < count; ++m) {
    if ((Byte(t.point_flags, m) & TubePointFlags::kHeld) != 0) continue;
    const uint32_t body = Word(c.bodies, m);
    if (body == 0) continue;
    const uint32_t current = t.points + m * uint32_t(sizeof(TubePoint)) + p * uint32_t(sizeof(Vec3));
    ObjectVirtualFloatQuery(body, current);
    // Three draws per body, in the order x, y, z. Held points and empty slots take none, so the
    // flags also decide which numbers later bodies receive; changing the order or the skips
    // changes the whole sequence.
    const uint32_t s1 = core::GameRandomNext(), s2 = core::GameRandomNext(), s3 = core::GameRandomNext();
    push->x = PushComponent(s1, t.random_min.x, t.random_max.x);
    push->y = PushComponent(s2, t.random_min.y, t.random_max.y);
    push->z = PushComponent(s3, t.random_min.z, t.random_max.z);
    PhysicsPostVectorCommand(body, push.address());
  }
}

}  // namespace

// Gives other code the same world matrix the chain works with, after checking k against both node
// counts. On false, out is left as it was.
bool TubeBodyChainBoneWorld(uint32_t object, uint8_t k, math::Matrix44& out) {
  BoneRecords b;
  if (!FindBoneRecords(object, b) || k >= b.node_count) return false;
  BoneWorld(b, k, out);
  return true;
}

// Overwrites the chain's fields without freeing what they held, so a chain in use has to be
// released first.
void TubeBodyChainBuild(uint32_t chain, uint32_t owner, uint8_t count) {
  TubeBodyChain& c = GuestRef<TubeBodyChain>(chain);
  const uint32_t system = *g_physics_system;
  const uint32_t bodies = core::NewLocked(4 * uint32_t(count));
  // The shapes' array rides along so that the release can give them back.
  const uint32_t shapes = count != 0 ? core::NewLocked(4 * uint32_t(count)) : 0;
  c.bodies = bodies;
  c.body_count = 0;
  c.pinned = shapes;
  c.kind = uint8_t(TubeBodyChainKind::kBodies);
  if (bodies == 0 || (count != 0 && shapes == 0)) {
    ORVIX_LOG_WARN(PhysicsLog(), "TubeBodyChainBuild: no room for {} bodies", count);
    // Only the shapes' array is given back here. The bodies' array, if there is one, stays in the
    // chain with a body_count of 0 and kind kBodies, so the release frees it without reading its
    // unset slots.
    FreeBlock(c.pinned);
    return;
  }
  c.body_count = count;
  for (uint32_t i = 0; i < count; ++i) {
    // Each slot is written even without a physics system or a free element: 0 marks it empty, and
    // the steps and the release skip it.
    const uint32_t body = system != 0 ? MakeBody(system, owner) : 0;
    Word(bodies, i) = body;
    Word(shapes, i) = system != 0 ? MakeShape(system, owner, body) : 0;
  }
}

void TubeBodyChainRelease(uint32_t chain) {
  TubeBodyChain& c = GuestRef<TubeBodyChain>(chain);
  switch (KindOf(c)) {
    // Only the two tables belong to a bone chain; its object, held in bodies, is not freed.
    case TubeBodyChainKind::kBoneChain:
      FreeBlock(c.bone_table);
      FreeBlock(c.pinned);
      break;
    case TubeBodyChainKind::kBodies:
      if (c.bodies != 0) {
        for (uint32_t i = 0; i < c.body_count; ++i) {
          const uint32_t body = Word(c.bodies, i);
          if (c.pinned != 0) {
            // The shape goes before its body, because FreeShape reads the shape's actor and
            // compares it with the body. Freed the other way round, the shape would still name a
            // record that had gone back.
            if (const uint32_t shape = Word(c.pinned, i); shape != 0) FreeShape(shape, body);
          }
          if (body != 0) PhysicsActorRecordFree(0, body);
        }
      }
      FreeBlock(c.pinned);
      FreeBlock(c.bodies);
      c.body_count = 0;
      break;
    default:
      break;
  }
  // No case matches this kind, so a second release, a mark or a step of the chain does nothing to
  // its arrays.
  c.kind = uint8_t(TubeBodyChainKind::kUnused);
}

void TubeBodyChainGcMark(uint32_t chain) {
  TubeBodyChain& c = GuestRef<TubeBodyChain>(chain);
  switch (KindOf(c)) {
    case TubeBodyChainKind::kBoneChain:
      core::GcRelocateField(c.bodies);  // the object is not the chain's: its owner marks it
      RelocateOwnedBlock(c.bone_table);
      RelocateOwnedBlock(c.pinned);
      break;
    case TubeBodyChainKind::kBodies:
      // Bodies and shapes are pool elements: their addresses lie inside the pools' blocks.
      RelocateArray(c.bodies, c.body_count, 1);
      // There is one shape per body, so body_count bounds this array too; after a failed build
      // both are 0.
      RelocateArray(c.pinned, c.body_count, 1);
      break;
    default:
      break;
  }
}

void TubeBodyChainFrameStep(uint32_t chain) {
  const TubeBodyChain& c = GuestRef<TubeBodyChain>(chain);
  // Looked up anew at each step, so a chain whose slot has lost its points simply stops driving
  // its bones or bodies.
  const TubeInstance* t = InstanceOf(c);
  if (t == nullptr) return;
  if (KindOf(c) == TubeBodyChainKind::kBoneChain) BoneChainFrameStep(c, *t);
  if (KindOf(c) == TubeBodyChainKind::kBodies) BodySetFrameStep(c, *t);
}

void TubeBodyChainPeriodStep(uint32_t chain) {
  const TubeBodyChain& c = GuestRef<TubeBodyChain>(chain);
  const TubeInstance* t = InstanceOf(c);
  if (t == nullptr) return;
  // The const reference covers only the instance record: the pinned points, reached through its
  // points address, are written.
  if (KindOf(c) == TubeBodyChainKind::kBoneChain) BoneChainPeriodStep(c, *t);
  if (KindOf(c) == TubeBodyChainKind::kBodies) BodySetPeriodStep(c, *t);
}

}  // namespace tarn::physics
