// Shapes: each one a Bullet child of its actor's compound (or its body's shape, when alone at the
// mass frame), of its own (a mesh shape wraps the mesh's shared tree), so that a child names its
// kit shape.
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "kit_internal.h"
#include "kit_log.h"
#include "orvix/console/heaps.h"
#include "orvix/memory/memory.h"

namespace orvix::physics {

namespace {

// Zero, negative sizes and NaN fail the comparison, infinity fails the second test.
bool Positive(float v) { return v > 0 && std::isfinite(v); }

// The shape's child index in its actor's compound; -1 when it has none (a lone shape).
int ChildIndex(const KitActorObject& actor, const KitShapeObject& shape) {
  if (!actor.compound) return -1;
  for (int i = 0; i < actor.compound->getNumChildShapes(); ++i) {
    // Comparing addresses is enough because no two kit shapes share a Bullet shape. The index
    // holds until the next removal, when Bullet moves the last child into the gap, so callers look
    // it up anew.
    if (actor.compound->getChildShape(i) == shape.shape.get()) return i;
  }
  return -1;
}

// After a change of a shape's pose or size: the compound, the actor's bounds and its contacts.
void ShapeMoved(KitShapeObject& shape) {
  // Without an actor there is no compound to update, and the new pose just stays in the
  // descriptor.
  if (KitActorObject* actor = PeekActor(shape.actor)) RebuildCompound(*actor);
}

// Replaces the Bullet shape after a size change.
void Rebuild(KitShapeObject& shape) {
  KitActorObject* actor = PeekActor(shape.actor);
  if (actor == nullptr) return;
  // Callers write the new size into the descriptor first, since this builds from it. It is built
  // before anything is taken apart: when it fails, the old Bullet shape stays in place.
  std::unique_ptr<btCollisionShape> built = BuildShape(shape.desc, actor->dynamic);
  if (!built) return;
  const int index = ChildIndex(*actor, shape);
  // This has to come before the exchange below: ChildIndex finds the child by the old pointer, and
  // the compound holds plain pointers that do not keep a shape alive.
  if (index >= 0) actor->compound->removeChildShapeByIndex(index);
  // A new Bullet shape carries no link to its kit shape, so the tag is set before the compound can
  // hand it out.
  TagBulletShape(*built, shape);
  // The old shape may be the body's own collision shape until the rebuild chooses again.
  const std::unique_ptr<btCollisionShape> old = std::exchange(shape.shape, std::move(built));
  // Children are placed relative to the mass frame, not the actor's origin: with an unrotated mass
  // frame at y = 2, a shape with local y = 3 becomes a child at y = 1.
  if (actor->compound) {
    actor->compound->addChildShape(actor->mass_frame.inverse() * ToBt(shape.desc.local_pose), shape.shape.get());
  }
  // The old shape is destroyed when this function returns, so a body that still uses it has to be
  // given another one here.
  if (actor->body->getCollisionShape() == old.get()) PlaceChildren(*actor);
  RebuildCompound(*actor);
}

// A change whose effects no body apply alters takes kKeepPending: flags, groups, masks and materials
// decide pairs, and waking a body before or after an apply leaves it alike.
template <typename F>
void ChangeShape(uint32_t shape, const char* call, std::initializer_list<double> args, F change,
                 KitLock::Pending pending = KitLock::kApplyPending) {
  // The change runs with the lock held. The call is recorded before the lookup, so calls on
  // unknown handles appear in the record as well.
  KitLock lock(pending);
  KitRecordCall(call, shape, args);
  if (KitShapeObject* s = FindShape(shape, call)) change(*s);
}

// Runs read under the lock and returns its result by value, or none for an unknown handle. Unlike
// ChangeShape it records nothing.
template <typename T, typename F>
T ReadShape(uint32_t shape, const char* call, T none, F read) {
  KitLock lock;
  const KitShapeObject* s = FindShape(shape, call);
  return s != nullptr ? read(*s) : none;
}

// Both sorts of mesh share one object type, and the kind asked for is what tells them apart: a
// convex handle is not accepted where a triangle mesh is wanted.
KitMeshObject* FindMesh(uint32_t mesh, bool convex, const char* call) {
  return KitObjectGet<KitMeshObject>(mesh, convex ? KitObjectKind::kConvexMesh : KitObjectKind::kTriangleMesh, call);
}

// Collects the triangles that Bullet's tree reports near the box and keeps those whose own bounds
// overlap it: the tree's boxes are quantised outward, so it may report a few more.
class TrianglesInBox : public btTriangleCallback {
 public:
  // The list is borrowed and only appended to; the caller empties it and keeps it alive during the
  // query.
  TrianglesInBox(const btVector3& min, const btVector3& max, std::vector<uint32_t>* out)
      : min_(min), max_(max), out_(out) {}
  // Bullet calls this for each triangle it reports. The part can be ignored because BuildTree adds
  // a single one, so the index alone names the triangle.
  void processTriangle(btVector3* triangle, int /*part*/, int index) override {
    for (int axis = 0; axis < 3; ++axis) {
      const float low = std::min({triangle[0][axis], triangle[1][axis], triangle[2][axis]});
      const float high = std::max({triangle[0][axis], triangle[1][axis], triangle[2][axis]});
      // Touching counts as overlap: for a box from 0 to 1 on an axis, a triangle from 1 to 2 is
      // kept and one from 1.1 to 2 is dropped. Just the bounds are compared, so a kept triangle
      // may still pass by a corner of the box.
      if (low > max_[axis] || high < min_[axis]) return;
    }
    out_->push_back(uint32_t(index));
  }

 private:
  btVector3 min_, max_;
  std::vector<uint32_t>* out_;
};

}  // namespace

namespace {
// The mesh a shape of type holds (convex and triangle mesh shapes), null for the other types.
KitMeshObject* HeldMesh(uint32_t type, uint32_t mesh) {
  // AddShape and RemoveShape both go through this test, so the references they take and give back
  // match. The mesh field of other shape types is ignored, whatever it holds.
  const bool convex = type == KitShapeType::kConvex;
  return convex || type == KitShapeType::kMesh ? PeekMesh(mesh, convex) : nullptr;
}

// Gives null both for 0, which means no skeleton, and for a handle that names none.
KitCcdSkeletonObject* PeekSkeleton(uint32_t skeleton) {
  return skeleton != 0 ? KitObjectGet<KitCcdSkeletonObject>(skeleton, KitObjectKind::kCcdSkeleton, nullptr) : nullptr;
}
}  // namespace

KitShapeObject* FindShape(uint32_t shape, const char* call) {
  return KitObjectGet<KitShapeObject>(shape, KitObjectKind::kShape, call);
}
// The lookups without a call name serve the kit's own code, where a missing object is an ordinary
// case.
KitShapeObject* PeekShape(uint32_t shape) { return FindShape(shape, nullptr); }
KitMeshObject* PeekMesh(uint32_t mesh, bool convex) { return FindMesh(mesh, convex, nullptr); }

uint32_t KitShapeOfCollisionShape(const btCollisionShape* shape) {
  const KitShapeObject* s = ShapeOfBulletShape(shape);
  return s != nullptr ? s->handle : 0;
}

// The pointer is a plain one, so the kit shape must keep its address while Bullet holds the shape.
// It does, because it lives on the heap and just its unique_ptr moves. The index marks the user
// pointer as one of the kit's.
void TagBulletShape(btCollisionShape& built, KitShapeObject& shape) {
  built.setUserPointer(&shape);
  built.setUserIndex2(kKitBulletTag);
}

// Null means that the descriptor makes no valid shape, and callers treat it as a refusal. The
// local pose is checked here but not built into the shape; callers pass it to the compound as the
// child's transform.
std::unique_ptr<btCollisionShape> BuildShape(const KitShapeDesc& d, bool dynamic_actor) {
  if (!Finite(d.local_pose)) return nullptr;
  switch (d.type) {
    case KitShapeType::kPlane: {
      const btVector3 n = ToBt(d.plane_normal);
      // A plane is endless and Bullet supports it for static bodies alone. The length test keeps
      // normalized() from dividing by zero and, being negated, also catches NaN.
      if (dynamic_actor || !Finite(d.plane_normal) || !(n.length2() > 0) || !std::isfinite(d.plane_d)) return nullptr;
      // The distance is not rescaled with the normal: normal (0, 2, 0) with distance 5 gives the
      // plane y = 5, not y = 2.5.
      return std::make_unique<btStaticPlaneShape>(n.normalized(), d.plane_d);
    }
    case KitShapeType::kSphere:
      if (!Positive(d.radius)) return nullptr;
      return std::make_unique<btSphereShape>(d.radius);
    case KitShapeType::kBox:
      // The dimensions are half extents, as Bullet takes them: (1, 2, 3) makes a box of 2 by 4 by
      // 6. One side of zero refuses the whole box.
      if (!Positive(d.dimensions.x) || !Positive(d.dimensions.y) || !Positive(d.dimensions.z)) return nullptr;
      return std::make_unique<btBoxShape>(ToBt(d.dimensions));
    case KitShapeType::kCapsule:
      // The kit's capsules stand along their local y axis, the height between the caps' centres.
      if (!Positive(d.radius) || !(d.height >= 0) || !std::isfinite(d.height)) return nullptr;
      // The caps come on top of the height: radius 0.5 and height 1 stand 2 units tall. A height
      // of 0 is allowed and gives a sphere.
      return std::make_unique<btCapsuleShape>(d.radius, d.height);
    case KitShapeType::kConvex: {
      const KitMeshObject* mesh = PeekMesh(d.mesh, true);
      if (mesh == nullptr || mesh->hull.empty()) return nullptr;
      // The stride is that of btVector3, which has four floats, not three. Bullet copies the
      // points, so the hull does not lean on the mesh's array afterwards.
      auto hull = std::make_unique<btConvexHullShape>(&mesh->hull[0][0], int(mesh->hull.size()), sizeof(btVector3));
      // Bullet's default margin would make the hull larger than its points.
      hull->setMargin(0.0f);
      return hull;
    }
    case KitShapeType::kMesh: {
      KitMeshObject* mesh = PeekMesh(d.mesh, false);
      // A triangle mesh is a surface without volume, which Bullet collides as static geometry, so
      // moving actors are refused.
      if (dynamic_actor || mesh == nullptr || !mesh->tree) return nullptr;
      // The wrapper has its own user pointer, which the shared tree could not offer to several
      // shapes. It points at the tree without owning it, so the mesh has to outlive the shape; the
      // reference count sees to that.
      return std::make_unique<btScaledBvhTriangleMeshShape>(mesh->tree.get(), btVector3(1, 1, 1));
    }
    default:
      return nullptr;
  }
}

// Takes over a shape that the caller has already built, or builds one from the descriptor. A
// result of 0 leaves the actor as it was.
uint32_t AddShape(KitActorObject& actor, const KitShapeDesc& desc, std::unique_ptr<btCollisionShape> built) {
  if (!built) built = BuildShape(desc, actor.dynamic);
  if (!built) return 0;
  auto shape = std::make_unique<KitShapeObject>();
  shape->actor = actor.handle;
  shape->scene = actor.scene;
  shape->type = desc.type;
  shape->desc = desc;
  shape->shape = std::move(built);
  // Moving the unique_ptr hands over ownership but leaves the object where it is, so this pointer
  // stays good after KitObjectAdd.
  KitShapeObject* raw = shape.get();
  const uint32_t handle = KitObjectAdd(KitObjectKind::kShape, std::move(shape));
  // References, compound and shape list are touched after this point, so a failed add has nothing
  // to undo.
  if (handle == 0) return 0;
  KitObjectSetUserData(handle, desc.user_data);
  TagBulletShape(*raw->shape, *raw);
  // While the count is above 0, ReleaseMesh refuses to remove the mesh.
  if (KitMeshObject* mesh = HeldMesh(desc.type, desc.mesh)) ++mesh->references;
  if (KitCcdSkeletonObject* skeleton = PeekSkeleton(desc.ccd_skeleton)) {
    ++skeleton->references;
  } else {
    // A handle that names no skeleton is cleared, so that a nonzero handle in the descriptor
    // stands for a counted reference.
    raw->desc.ccd_skeleton = 0;
  }
  // A compound takes the shape now; the actor makes one once its shapes first need it.
  if (actor.compound) actor.compound->addChildShape(actor.mass_frame.inverse() * ToBt(desc.local_pose), raw->shape.get());
  actor.shapes.push_back(handle);
  // The two flag words are the state before and after: a new shape goes from 0 to its flags, and
  // RemoveShape passes them the other way round.
  CountTriggerShape(actor.scene_object, 0, desc.flags);
  // Comes last, when the shape list, the compound and the tag already agree about the new shape.
  RebuildCompound(actor);
  return handle;
}

// Takes back what AddShape did. The handle must be a shape of this actor, which is not checked
// here; an unknown handle changes nothing.
void RemoveShape(KitActorObject& actor, uint32_t handle) {
  KitShapeObject* shape = PeekShape(handle);
  if (shape == nullptr) return;
  // The compound does not own its children, so the child has to leave before the object that owns
  // it is removed below.
  if (const int index = ChildIndex(actor, *shape); index >= 0) actor.compound->removeChildShapeByIndex(index);
  if (KitMeshObject* mesh = HeldMesh(shape->type, shape->desc.mesh)) --mesh->references;
  if (KitCcdSkeletonObject* skeleton = PeekSkeleton(shape->desc.ccd_skeleton)) --skeleton->references;
  if (KitSceneObject* scene = actor.scene_object) {
    // The entries are keyed by pairs of shape handles, and the shape can stand on either side:
    // removing 5 drops both (5, 9) and (2, 5). Entries left behind would name a shape that is
    // gone.
    std::erase_if(scene->shape_pair_flags,
                  [&](const auto& e) { return e.first.first == handle || e.first.second == handle; });
    std::erase_if(scene->trigger_overlaps, [&](const auto& p) { return p.first == handle || p.second == handle; });
    CountTriggerShape(scene, shape->desc.flags, 0);
  }
  // The handle leaves the list before the calls below, so that they work from the shapes that
  // remain.
  std::erase(actor.shapes, handle);
  // The body lets go of the Bullet shape before it goes.
  if (actor.body->getCollisionShape() == shape->shape.get()) PlaceChildren(actor);
  RebuildCompound(actor);
  // This destroys the kit shape together with the Bullet shape it owns. It has to be last, because
  // the steps above still read through the pointer.
  KitObjectRemove(handle);
}

btTransform ShapeWorldTransform(const KitShapeObject& shape) {
  const KitActorObject* actor = PeekActor(shape.actor);
  if (actor == nullptr) return ToBt(shape.desc.local_pose);
  // The local pose applies first, then the actor's: an unrotated actor at (10, 0, 0) with a shape
  // at local (0, 1, 0) gives (10, 1, 0). For a missing actor the local pose above stands in for
  // the world pose.
  return ActorPose(*actor) * ToBt(shape.desc.local_pose);
}

// ---------------------------------------------------------------------------------------------

bool KitShapeDescRead(uint32_t record, KitShapeDesc* out) {
  memory::Memory* memory = memory::Memory::active();
  // The type is not known yet, so just the part common to all shapes is checked; the longer mesh
  // record gets its own check below.
  if (memory == nullptr || !memory->IsAccessible(record, sizeof(KitShapeDescRecord))) return false;
  const KitShapeDescRecord& r = *memory->At<KitShapeDescRecord>(record);
  // Filled as a local, so that the caller's descriptor stays untouched when a later check fails.
  KitShapeDesc d;
  d.type = r.type;
  for (int i = 0; i < 3; ++i) {
    // The pose is twelve numbers: nine of the rotation, row by row, then the position. Row 1,
    // column 2 comes from element 1 * 3 + 2 = 5.
    for (int j = 0; j < 3; ++j) d.local_pose.rotation[i][j] = r.local_pose[i * 3 + j];
  }
  d.local_pose.position = {r.local_pose[9], r.local_pose[10], r.local_pose[11]};
  d.flags = r.flags;
  d.group = r.group;
  d.material = r.material;
  d.ccd_skeleton = r.ccd_skeleton;
  d.density = r.density;
  d.mass = r.mass;
  d.skin_width = r.skin_width;
  d.user_data = r.user_data;
  d.name = r.name;
  d.groups_mask = {r.groups_mask[0], r.groups_mask[1], r.groups_mask[2], r.groups_mask[3]};
  if (d.type == KitShapeType::kMesh || d.type == KitShapeType::kConvex) {
    // The mesh record starts at the same address and continues past the common fields, so memory
    // that held the common part may still end too early for this one.
    if (!memory->IsAccessible(record, sizeof(KitMeshShapeDescRecord))) return false;
    const KitMeshShapeDescRecord& m = *memory->At<KitMeshShapeDescRecord>(record);
    d.mesh = m.mesh;
    d.mesh_flags = m.mesh_flags;
  } else if (d.type > KitShapeType::kCapsule) {
    return false;  // the kit has no shape of that kind
  }
  *out = d;
  return true;
}

bool KitShapeDescWrite(uint32_t record, const KitShapeDesc& d) {
  memory::Memory* memory = memory::Memory::active();
  const bool mesh = d.type == KitShapeType::kMesh || d.type == KitShapeType::kConvex;
  // The size follows from the descriptor's own type, not from what the record held before, so the
  // guest must have room for the larger record when it is a mesh shape.
  const uint32_t size = mesh ? sizeof(KitMeshShapeDescRecord) : sizeof(KitShapeDescRecord);
  // The whole size is checked for writing before the first store, so a refused record is left
  // unchanged and not half written.
  if (memory == nullptr || !memory->IsAccessible(record, size, memory::kProtectReadWrite)) return false;
  KitShapeDescRecord& r = *memory->At<KitShapeDescRecord>(record);
  r.type = d.type;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.local_pose[i * 3 + j] = d.local_pose.rotation[i][j];
  }
  r.local_pose[9] = d.local_pose.position.x;
  r.local_pose[10] = d.local_pose.position.y;
  r.local_pose[11] = d.local_pose.position.z;
  r.flags = d.flags;
  r.group = d.group;
  r.material = d.material;
  r.ccd_skeleton = d.ccd_skeleton;
  r.density = d.density;
  r.mass = d.mass;
  r.skin_width = d.skin_width;
  r.user_data = d.user_data;
  r.name = d.name;
  r.groups_mask[0] = d.groups_mask.bits0;
  r.groups_mask[1] = d.groups_mask.bits1;
  r.groups_mask[2] = d.groups_mask.bits2;
  r.groups_mask[3] = d.groups_mask.bits3;
  if (mesh) {
    KitMeshShapeDescRecord& m = *memory->At<KitMeshShapeDescRecord>(record);
    m.mesh = d.mesh;
    m.mesh_flags = d.mesh_flags;
  }
  return true;
}

void RecordShapeDesc(const char* call, uint32_t object, const KitShapeDesc& d) {
  // Returns early so that the long list of values is not put together when nobody records.
  if (!KitCallsRecording()) return;
  const KitVec3 p = d.local_pose.position;
  KitRecordCall(call, object,
                {double(d.type),
                 double(d.flags),
                 double(d.group),
                 double(d.material),
                 double(d.ccd_skeleton),
                 d.density,
                 d.mass,
                 d.skin_width,
                 double(d.groups_mask.bits0),
                 double(d.groups_mask.bits1),
                 double(d.groups_mask.bits2),
                 double(d.groups_mask.bits3),
                 p.x,
                 p.y,
                 p.z,
                 d.radius,
                 d.dimensions.x,
                 d.dimensions.y,
                 d.dimensions.z,
                 d.height,
                 double(d.capsule_flags),
                 d.plane_normal.x,
                 d.plane_normal.y,
                 d.plane_normal.z,
                 d.plane_d,
                 double(d.mesh),
                 double(d.mesh_flags)});
}

// A shape added or taken leaves the mass as it was (the game weighs the actor again after), and the
// bounds it updates stand on the pose alone: pending body settings wait.
uint32_t KitActorCreateShape(uint32_t actor, const KitShapeDesc& desc) {
  KitLock lock(KitLock::kKeepPending);
  RecordShapeDesc("ActorCreateShape", actor, desc);
  KitActorObject* a = FindActor(actor, "ActorCreateShape");
  if (a == nullptr) return 0;
  const uint32_t shape = AddShape(*a, desc);
  if (shape == 0) ORVIX_LOG_WARN(KitLog(), "ActorCreateShape: a shape of type {} is not valid: refused", desc.type);
  return shape;
}

void KitActorReleaseShape(uint32_t actor, uint32_t shape) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("ActorReleaseShape", actor, {double(shape)});
  KitActorObject* a = FindActor(actor, "ActorReleaseShape");
  const KitShapeObject* s = FindShape(shape, "ActorReleaseShape");
  // RemoveShape looks in this actor's compound and list but would remove the object in any case. A
  // shape of another actor would then stay listed there under a dead handle.
  if (a == nullptr || s == nullptr || s->actor != actor) return;
  RemoveShape(*a, shape);
}

uint32_t KitActorGetNbShapes(uint32_t actor) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorGetNbShapes");
  return a != nullptr ? uint32_t(a->shapes.size()) : 0;
}

std::vector<uint32_t> KitActorGetShapes(uint32_t actor) {
  KitLock lock(KitLock::kKeepPending);
  const KitActorObject* a = FindActor(actor, "ActorGetShapes");
  // The caller gets a copy of the list, so it can release shapes while walking through it.
  return a != nullptr ? a->shapes : std::vector<uint32_t>{};
}

uint32_t KitShapeGetType(uint32_t shape) {
  // An unknown shape answers 0xFFFFFFFF here, not the 0 that most other readers give, so callers
  // must test for that value.
  return ReadShape<uint32_t>(shape, "ShapeGetType", 0xFFFFFFFF, [](const KitShapeObject& s) { return s.type; });
}
uint32_t KitShapeGetActor(uint32_t shape) {
  return ReadShape<uint32_t>(shape, "ShapeGetActor", 0, [](const KitShapeObject& s) { return s.actor; });
}
uint32_t KitShapeGetUserData(uint32_t shape) {
  return ReadShape<uint32_t>(shape, "ShapeGetUserData", 0,
                             [&](const KitShapeObject&) { return KitObjectUserData(shape); });
}
void KitShapeSetUserData(uint32_t shape, uint32_t user_data) {
  // A word of the record that no body apply reads.
  KitLock lock(KitLock::kKeepPending);
  if (FindShape(shape, "ShapeSetUserData") != nullptr) KitObjectSetUserData(shape, user_data);
}

void KitShapeSetFlag(uint32_t shape, uint32_t flag, bool value) {
  ChangeShape(shape, "ShapeSetFlag", {double(flag), value ? 1.0 : 0.0}, [&](KitShapeObject& s) {
    const uint32_t old = s.desc.flags;
    // The flag is a mask: clearing 4 in flags of 5 leaves 1, and setting 4 again gives 5. Several
    // bits can be changed at once.
    s.desc.flags = value ? s.desc.flags | flag : s.desc.flags & ~flag;
    // The trigger count has to follow the flags on each change, so this stands before the early
    // return below.
    CountTriggerShape(PeekScene(s.scene), old, s.desc.flags);
    // The other flags are read by queries and reports as they are: the actor's contacts stand.
    if (((old ^ s.desc.flags) & kKitShapePairFlags) == 0) return;
    if (KitActorObject* a = PeekActor(s.actor)) {
      RefreshActorPairs(*a);
      // Bullet leaves sleeping bodies out of its steps, so a body at rest is woken to respond to
      // contacts that have come or gone.
      if (a->dynamic) a->body->activate(true);
    }
  }, KitLock::kKeepPending);
}
bool KitShapeGetFlag(uint32_t shape, uint32_t flag) {
  return ReadShape<bool>(shape, "ShapeGetFlag", false,
                         [&](const KitShapeObject& s) { return (s.desc.flags & flag) != 0; });
}
uint32_t KitShapeGetFlags(uint32_t shape) {
  return ReadShape<uint32_t>(shape, "ShapeGetFlags", 0, [](const KitShapeObject& s) { return s.desc.flags; });
}

void KitShapeSetGroup(uint32_t shape, uint16_t group) {
  ChangeShape(shape, "ShapeSetGroup", {double(group)}, [&](KitShapeObject& s) {
    // Setting the group a shape already has must not disturb the actor's pairs, so it ends here.
    if (s.desc.group == group) return;
    s.desc.group = group;
    if (KitActorObject* a = PeekActor(s.actor)) RefreshActorPairs(*a);
  }, KitLock::kKeepPending);
}
uint16_t KitShapeGetGroup(uint32_t shape) {
  return ReadShape<uint16_t>(shape, "ShapeGetGroup", 0, [](const KitShapeObject& s) { return s.desc.group; });
}

void KitShapeSetGroupsMask(uint32_t shape, const KitGroupsMask& mask) {
  ChangeShape(shape, "ShapeSetGroupsMask",
              {double(mask.bits0), double(mask.bits1), double(mask.bits2), double(mask.bits3)}, [&](KitShapeObject& s) {
                // An equal mask would otherwise refresh the pairs and wake a resting body for no
                // change.
                if (s.desc.groups_mask == mask) return;
                s.desc.groups_mask = mask;
                if (KitActorObject* a = PeekActor(s.actor)) {
                  RefreshActorPairs(*a);
                  if (a->dynamic) a->body->activate(true);
                }
              }, KitLock::kKeepPending);
}
KitGroupsMask KitShapeGetGroupsMask(uint32_t shape) {
  return ReadShape<KitGroupsMask>(shape, "ShapeGetGroupsMask", {},
                                  [](const KitShapeObject& s) { return s.desc.groups_mask; });
}

void KitShapeSetMaterial(uint32_t shape, uint16_t material) {
  ChangeShape(shape, "ShapeSetMaterial", {double(material)}, [&](KitShapeObject& s) {
    if (s.desc.material == material) return;
    s.desc.material = material;
    if (KitActorObject* a = PeekActor(s.actor)) RefreshActorPairs(*a);  // contacts take materials when they start
  }, KitLock::kKeepPending);
}
uint16_t KitShapeGetMaterial(uint32_t shape) {
  return ReadShape<uint16_t>(shape, "ShapeGetMaterial", 0, [](const KitShapeObject& s) { return s.desc.material; });
}

void KitShapeSetLocalPose(uint32_t shape, const KitPose& pose) {
  ChangeShape(shape, "ShapeSetLocalPose", {pose.position.x, pose.position.y, pose.position.z}, [&](KitShapeObject& s) {
    // A pose with a NaN or an infinity is dropped whole; in the compound it would spread to the
    // bounds of the entire actor.
    if (!Finite(pose)) return;
    s.desc.local_pose = pose;
    ShapeMoved(s);
  });
}
void KitShapeSetLocalPosition(uint32_t shape, KitVec3 position) {
  ChangeShape(shape, "ShapeSetLocalPosition", {position.x, position.y, position.z}, [&](KitShapeObject& s) {
    if (!Finite(position)) return;
    s.desc.local_pose.position = position;
    ShapeMoved(s);
  });
}
void KitShapeSetLocalOrientation(uint32_t shape, const KitMat33& orientation) {
  ChangeShape(shape, "ShapeSetLocalOrientation", {}, [&](KitShapeObject& s) {
    // The new rotation goes into a copy that keeps the position, so the shape's own pose is
    // untouched if the finite test fails.
    KitPose pose = s.desc.local_pose;
    std::copy(&orientation.m[0][0], &orientation.m[0][0] + 9, &pose.rotation[0][0]);
    if (!Finite(pose)) return;
    s.desc.local_pose = pose;
    ShapeMoved(s);
  });
}
KitPose KitShapeGetLocalPose(uint32_t shape) {
  return ReadShape<KitPose>(shape, "ShapeGetLocalPose", {}, [](const KitShapeObject& s) { return s.desc.local_pose; });
}
KitVec3 KitShapeGetLocalPosition(uint32_t shape) { return KitShapeGetLocalPose(shape).position; }
KitMat33 KitShapeGetLocalOrientation(uint32_t shape) {
  // The pose is fetched once under the lock, so the nine numbers belong to the same moment.
  const KitPose pose = KitShapeGetLocalPose(shape);
  KitMat33 m;
  std::copy(&pose.rotation[0][0], &pose.rotation[0][0] + 9, &m.m[0][0]);
  return m;
}

namespace {
// A world pose for a shape becomes its local pose under its actor's current pose.
void SetShapeGlobal(KitShapeObject& s, const btTransform& world) {
  const KitActorObject* a = PeekActor(s.actor);
  if (a == nullptr) return;
  const btTransform actor_pose = ActorPose(*a);
  // This is ShapeWorldTransform in reverse: with an unrotated actor at (10, 0, 0), world (10, 1,
  // 0) becomes local (0, 1, 0). The shape is not pinned to the world; it moves with the actor from
  // then on.
  s.desc.local_pose = FromBt(actor_pose.inverse() * world);
  ShapeMoved(s);
}
}  // namespace

void KitShapeSetGlobalPose(uint32_t shape, const KitPose& pose) {
  ChangeShape(shape, "ShapeSetGlobalPose", {pose.position.x, pose.position.y, pose.position.z}, [&](KitShapeObject& s) {
    if (Finite(pose)) SetShapeGlobal(s, ToBt(pose));
  });
}
void KitShapeSetGlobalPosition(uint32_t shape, KitVec3 position) {
  ChangeShape(shape, "ShapeSetGlobalPosition", {position.x, position.y, position.z}, [&](KitShapeObject& s) {
    if (!Finite(position)) return;
    // The present world transform supplies the orientation, so that just the position changes.
    btTransform world = ShapeWorldTransform(s);
    world.setOrigin(ToBt(position));
    SetShapeGlobal(s, world);
  });
}
void KitShapeSetGlobalOrientation(uint32_t shape, const KitMat33& orientation) {
  ChangeShape(shape, "ShapeSetGlobalOrientation", {}, [&](KitShapeObject& s) {
    btTransform world = ShapeWorldTransform(s);
    world.setBasis(ToBt(orientation));
    // The test is made on the finished pose, so a matrix with a NaN or an infinity is caught
    // before it reaches the descriptor.
    KitPose check = FromBt(world);
    if (Finite(check)) SetShapeGlobal(s, world);
  });
}
KitPose KitShapeGetGlobalPose(uint32_t shape) {
  return ReadShape<KitPose>(shape, "ShapeGetGlobalPose", {},
                            [](const KitShapeObject& s) { return FromBt(ShapeWorldTransform(s)); });
}
KitVec3 KitShapeGetGlobalPosition(uint32_t shape) { return KitShapeGetGlobalPose(shape).position; }

void KitShapeSetCCDSkeleton(uint32_t shape, uint32_t skeleton) {
  ChangeShape(shape, "ShapeSetCCDSkeleton", {double(skeleton)}, [&](KitShapeObject& s) {
    auto* next = KitObjectGet<KitCcdSkeletonObject>(skeleton, KitObjectKind::kCcdSkeleton,
                                                    skeleton != 0 ? "ShapeSetCCDSkeleton" : nullptr);
    // An unknown handle changes nothing, while 0 goes on and takes the present skeleton off the
    // shape.
    if (skeleton != 0 && next == nullptr) return;
    if (auto* old = KitObjectGet<KitCcdSkeletonObject>(s.desc.ccd_skeleton, KitObjectKind::kCcdSkeleton, nullptr))
      --old->references;
    // Giving back the old reference and taking the new one cancel out when the same skeleton is
    // set again.
    if (next != nullptr) ++next->references;
    s.desc.ccd_skeleton = skeleton;
    // Bullet's continuous collision: a swept sphere inside the shape once the actor moves farther
    // than that sphere in a step.
    if (KitActorObject* a = PeekActor(s.actor); a != nullptr && a->dynamic) {
      // Bullet keeps one threshold and one radius per body, so they are worked out over all the
      // actor's shapes that have a skeleton. The descriptor is already updated, so this shape
      // counts with its new state.
      bool any = false;
      float radius = 0;
      for (const uint32_t handle : a->shapes) {
        const KitShapeObject* child = PeekShape(handle);
        if (child == nullptr || child->desc.ccd_skeleton == 0) continue;
        any = true;
        btVector3 centre;
        btScalar r;
        child->shape->getBoundingSphere(centre, r);
        // The largest half radius wins: bounding spheres of radius 1 and 3 give 0.5 and 1.5, so
        // the body gets 1.5.
        radius = std::max(radius, float(r) * 0.5f);
      }
      // A threshold of 0 switches Bullet's continuous collision off for the body, which is the
      // case once the last skeleton is gone.
      a->body->setCcdMotionThreshold(any ? radius : 0.0f);
      a->body->setCcdSweptSphereRadius(any ? radius : 0.0f);
    }
  });
}
uint32_t KitShapeGetCCDSkeleton(uint32_t shape) {
  return ReadShape<uint32_t>(shape, "ShapeGetCCDSkeleton", 0,
                             [](const KitShapeObject& s) { return s.desc.ccd_skeleton; });
}

KitBounds KitShapeGetWorldBounds(uint32_t shape) {
  return ReadShape<KitBounds>(shape, "ShapeGetWorldBounds", {}, [](const KitShapeObject& s) {
    btVector3 lo, hi;
    // Computed from the present pose on each call. The box is aligned to the world axes, so it
    // grows when the shape is turned, and for a plane Bullet answers with huge bounds.
    s.shape->getAabb(ShapeWorldTransform(s), lo, hi);
    return KitBounds{FromBt(lo), FromBt(hi)};
  });
}

void KitSphereShapeSetRadius(uint32_t shape, float radius) {
  ChangeShape(shape, "SphereShapeSetRadius", {radius}, [&](KitShapeObject& s) {
    // These are the tests BuildShape makes, repeated here because the radius is stored before
    // Rebuild: a size it would refuse must not reach the descriptor.
    if (s.type != KitShapeType::kSphere || !Positive(radius)) return;
    s.desc.radius = radius;
    Rebuild(s);
  });
}
float KitSphereShapeGetRadius(uint32_t shape) {
  return ReadShape<float>(shape, "SphereShapeGetRadius", 0.0f, [](const KitShapeObject& s) {
    // Another type of shape answers 0 as an unknown handle does; a valid sphere has a radius above
    // 0.
    return s.type == KitShapeType::kSphere ? s.desc.radius : 0.0f;
  });
}

void KitBoxShapeSetDimensions(uint32_t shape, KitVec3 d) {
  ChangeShape(shape, "BoxShapeSetDimensions", {d.x, d.y, d.z}, [&](KitShapeObject& s) {
    if (s.type != KitShapeType::kBox || !Positive(d.x) || !Positive(d.y) || !Positive(d.z)) return;
    s.desc.dimensions = d;
    Rebuild(s);
  });
}
bool KitBoxShapeGetDimensions(uint32_t shape, KitVec3* half_extents) {
  KitLock lock;
  const KitShapeObject* s = FindShape(shape, "BoxShapeGetDimensions");
  // The caller's vector is written only when the result is true.
  if (s == nullptr || s->type != KitShapeType::kBox) return false;
  *half_extents = s->desc.dimensions;
  return true;
}

void KitCapsuleShapeSetDimensions(uint32_t shape, float radius, float height) {
  ChangeShape(shape, "CapsuleShapeSetDimensions", {radius, height}, [&](KitShapeObject& s) {
    // Radius and height are checked together, so either both change or neither does, and the shape
    // is rebuilt once.
    if (s.type != KitShapeType::kCapsule || !Positive(radius) || !(height >= 0) || !std::isfinite(height)) return;
    s.desc.radius = radius;
    s.desc.height = height;
    Rebuild(s);
  });
}
void KitCapsuleShapeSetRadius(uint32_t shape, float radius) {
  ChangeShape(shape, "CapsuleShapeSetRadius", {radius}, [&](KitShapeObject& s) {
    if (s.type != KitShapeType::kCapsule || !Positive(radius)) return;
    s.desc.radius = radius;
    Rebuild(s);
  });
}
void KitCapsuleShapeSetHeight(uint32_t shape, float height) {
  ChangeShape(shape, "CapsuleShapeSetHeight", {height}, [&](KitShapeObject& s) {
    // Zero is a valid height, unlike a radius of zero: the two caps then meet in a sphere.
    if (s.type != KitShapeType::kCapsule || !(height >= 0) || !std::isfinite(height)) return;
    s.desc.height = height;
    Rebuild(s);
  });
}
float KitCapsuleShapeGetRadius(uint32_t shape) {
  return ReadShape<float>(shape, "CapsuleShapeGetRadius", 0.0f, [](const KitShapeObject& s) {
    return s.type == KitShapeType::kCapsule ? s.desc.radius : 0.0f;
  });
}
float KitCapsuleShapeGetHeight(uint32_t shape) {
  return ReadShape<float>(shape, "CapsuleShapeGetHeight", 0.0f, [](const KitShapeObject& s) {
    return s.type == KitShapeType::kCapsule ? s.desc.height : 0.0f;
  });
}

uint32_t KitTriangleMeshShapeGetTriangleMesh(uint32_t shape) {
  return ReadShape<uint32_t>(shape, "TriangleMeshShapeGetTriangleMesh", 0,
                             [](const KitShapeObject& s) { return s.type == KitShapeType::kMesh ? s.desc.mesh : 0; });
}
uint32_t KitConvexShapeGetConvexMesh(uint32_t shape) {
  return ReadShape<uint32_t>(shape, "ConvexShapeGetConvexMesh", 0,
                             [](const KitShapeObject& s) { return s.type == KitShapeType::kConvex ? s.desc.mesh : 0; });
}

uint32_t KitTriangleMeshShapeTrianglesInBox(uint32_t shape, KitVec3 min, KitVec3 max, std::vector<uint32_t>* out) {
  KitLock lock;
  // Emptied before the checks, so a refused call leaves an empty list and no results from an
  // earlier one.
  out->clear();
  const KitShapeObject* s = FindShape(shape, "TriangleMeshShapeTrianglesInBox");
  if (s == nullptr || s->type != KitShapeType::kMesh || !Finite(min) || !Finite(max)) return 0;
  const KitMeshObject* mesh = PeekMesh(s->desc.mesh, false);
  if (mesh == nullptr || !mesh->tree) return 0;
  // The box goes to the tree as it is: it is read in the mesh's own space, and neither the shape's
  // nor the actor's pose is applied.
  TrianglesInBox collect(ToBt(min), ToBt(max), out);
  mesh->tree->processAllTriangles(&collect, ToBt(min), ToBt(max));
  // The tree reports in the order of its nodes, and unique removes just neighbouring repeats, so
  // sorting comes first: 7, 2, 7 becomes 2, 7.
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
  return uint32_t(out->size());
}

// ---------------------------------------------------------------------------------------------
// Meshes from guest arrays.

namespace {

// Bullet's view of a mesh's host copy, with the tree its queries walk.
void BuildTree(KitMeshObject& mesh) {
  // Bullet keeps plain pointers into the two arrays and does not copy them. Both must have their
  // final contents before this call, and neither may be resized while the tree exists.
  btIndexedMesh part;
  part.m_numTriangles = int(mesh.indices.size() / 3);
  part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh.indices.data());
  part.m_triangleIndexStride = 3 * sizeof(int32_t);
  part.m_numVertices = int(mesh.positions.size() / 3);
  part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh.positions.data());
  part.m_vertexStride = 3 * sizeof(float);
  part.m_indexType = PHY_INTEGER;
  part.m_vertexType = PHY_FLOAT;
  mesh.view = std::make_unique<btTriangleIndexVertexArray>();
  mesh.view->addIndexedMesh(part, PHY_INTEGER);
  // The tree in turn points at the view without owning it, so the view is stored in the mesh to
  // live as long as the tree.
  mesh.tree = std::make_unique<btBvhTriangleMeshShape>(mesh.view.get(), true);
}

}  // namespace

bool MeshPositionsUsable(const std::vector<float>& positions, bool convex, const char* call) {
  const size_t n = positions.size() / 3;
  // Tested on the bits, four at a time as one vector (the compiler left a float test of each
  // scalar): a magnitude's bits order as the magnitude does, and those of infinity and NaN lie
  // above every finite one's. The first one is looked for to report.
  using Words4 = int32_t __attribute__((vector_size(16)));
  // As bits, 1.0 is 0x3F800000, 2.0 is 0x40000000 and infinity 0x7F800000, so integer comparison
  // keeps their order. Masking the sign bit makes -2.0, 0xC0000000, the same as 2.0.
  constexpr int32_t kLimitBits = std::bit_cast<int32_t>(kKitMeshCoordinateLimit);
  Words4 outside4{};
  size_t next = 0;
  for (; next + 4 <= positions.size(); next += 4) {
    Words4 bits;
    std::memcpy(&bits, positions.data() + next, sizeof(bits));
    // A lane turns to all ones when its coordinate is too large and to 0 otherwise; collecting
    // them by OR needs no branch in the loop. A coordinate equal to the limit passes.
    outside4 |= (bits & 0x7FFFFFFF) > kLimitBits;
  }
  int32_t outside = outside4[0] | outside4[1] | outside4[2] | outside4[3];
  // Takes the coordinates that do not fill a group of four: 3 points have 9, so two groups are
  // followed by one left over.
  for (; next < positions.size(); ++next) {
    outside |= (std::bit_cast<int32_t>(positions[next]) & 0x7FFFFFFF) > kLimitBits;
  }
  if (outside != 0) {
    // The search needs no end test because the bits have shown that a bad coordinate exists. NaN
    // stops it too, as it fails the comparison. Coordinate 7 is then reported as part of vertex 7
    // / 3 = 2.
    size_t i = 0;
    while (std::fabs(positions[i]) <= kKitMeshCoordinateLimit) ++i;
    ORVIX_LOG_WARN(KitLog(), "{}: coordinate {} of vertex {} passes the kit's range of {}: refused", call,
                   positions[i], i / 3, kKitMeshCoordinateLimit);
    return false;
  }
  // A hull needs volume, but a triangle mesh may well be flat, such as a floor.
  if (!convex) return true;
  // The point farthest from the first, the one farthest from the line through both, the one
  // farthest from the plane through the three: when one of them is no farther than the flatness
  // allows, every point is.
  auto at = [&](size_t i) { return btVector3(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]); };
  auto farthest = [&](auto&& distance) {
    float best = 0.0f;
    size_t index = 0;
    for (size_t i = 0; i < n; ++i) {
      // Strictly greater, so the first of several equal points is kept, and when all distances are
      // 0 the result stays at index 0 with distance 0.
      if (const float d = distance(at(i)); d > best) best = d, index = i;
    }
    return std::pair{index, best};
  };
  // With no points, reading the first would run past the array; the zero point leads to an extent
  // of 0 and so to a refusal.
  const btVector3 p0 = n != 0 ? at(0) : btVector3(0, 0, 0);
  const auto [i1, extent] = farthest([&](const btVector3& p) { return (p - p0).length(); });
  // The allowance grows with the hull, so a small hull and the same one scaled up are judged
  // alike.
  const float tolerance = kKitHullFlatness * extent;
  const char* shape = nullptr;
  if (!(extent > 0.0f)) {
    shape = "one point";
  } else {
    // The extent is above 0 in this branch, so the division is defined, and the axis has unit
    // length. That makes the length of the cross product below the distance from the line.
    const btVector3 axis = (at(i1) - p0) / extent;
    const auto [i2, off_line] = farthest([&](const btVector3& p) { return (p - p0).cross(axis).length(); });
    if (!(off_line > tolerance)) {
      shape = "one line";
    } else {
      // The second point lies off the line, so the cross product is not zero and can be
      // normalised. With (0, 0, 0), (1, 0, 0) and (0, 1, 0) the extent and the distance off the
      // line are 1, the normal is the z axis, and no point leaves the plane: refused.
      const btVector3 normal = axis.cross(at(i2) - p0).normalized();
      const auto [i3, off_plane] = farthest([&](const btVector3& p) { return std::fabs((p - p0).dot(normal)); });
      if (!(off_plane > tolerance)) shape = "one plane";
    }
  }
  if (shape == nullptr) return true;
  ORVIX_LOG_WARN(KitLog(), "{}: the {} points of the hull lie in {}: refused", call, n, shape);
  return false;
}

// Checks and copies the guest arrays; false when they are not a mesh the kit takes.
bool ReadMeshArrays(const KitTriangleMeshArrays& arrays, bool convex, KitMeshObject* mesh) {
  // A hull is made from its points alone, so it may come without triangles; a triangle mesh may
  // not.
  if (arrays.vertex_count == 0 || arrays.vertex_count > kKitMeshVertexLimit ||
      arrays.triangle_count > kKitMeshTriangleLimit || (!convex && arrays.triangle_count == 0)) {
    return false;
  }
  // The sizes are computed in 64 bits so that the products cannot wrap. One triangle takes 12
  // bytes of indices, one vertex 12 bytes of positions.
  const uint64_t index_bytes = uint64_t(arrays.triangle_count) * 3 * sizeof(uint32_t);
  const uint64_t position_bytes = uint64_t(arrays.vertex_count) * 3 * sizeof(float);
  memory::Memory* memory = memory::Memory::active();
  if (memory == nullptr || (index_bytes != 0 && !memory->IsAccessible(arrays.indices, uint32_t(index_bytes))) ||
      !memory->IsAccessible(arrays.positions, uint32_t(position_bytes))) {
    return false;
  }
  mesh->arrays = arrays;
  const be<uint32_t>* indices = memory->At<be<uint32_t>>(arrays.indices);
  mesh->indices.resize(size_t(arrays.triangle_count) * 3);
  for (size_t i = 0; i < mesh->indices.size(); ++i) {
    const uint32_t index = indices[i];
    // Bullet would read past the positions with such an index. The mesh is partly filled by now,
    // so after a result of false the caller has to discard it.
    if (index >= arrays.vertex_count) return false;
    mesh->indices[i] = int32_t(index);
  }
  const be<float>* positions = memory->At<be<float>>(arrays.positions);
  mesh->positions.resize(size_t(arrays.vertex_count) * 3);
  for (size_t i = 0; i < mesh->positions.size(); ++i) mesh->positions[i] = positions[i];
  // The test runs on the host copy, so the numbers that were checked are the ones used, even if
  // the guest writes to its arrays meanwhile.
  if (!MeshPositionsUsable(mesh->positions, convex, convex ? "ConvexMesh" : "TriangleMesh")) return false;
  mesh->convex = convex;
  if (convex) {
    for (size_t i = 0; i < mesh->positions.size(); i += 3) {
      // All points are taken over, those inside the hull too; BuildShape passes this array to
      // Bullet.
      mesh->hull.emplace_back(mesh->positions[i], mesh->positions[i + 1], mesh->positions[i + 2]);
    }
  } else {
    // Both arrays have their final size here, as the tree's pointers into them require.
    BuildTree(*mesh);
  }
  return true;
}

uint32_t KitTriangleMeshCreate(const KitTriangleMeshArrays& arrays) {
  KitLock lock;
  auto mesh = std::make_unique<KitMeshObject>();
  // The mesh has no handle until KitObjectAdd below, so a refused one is freed on return with
  // whatever was copied.
  if (!ReadMeshArrays(arrays, false, mesh.get())) {
    ORVIX_LOG_WARN(KitLog(), "TriangleMeshCreate: {} triangles at {:#x}, {} vertices at {:#x}: refused",
                   arrays.triangle_count, arrays.indices, arrays.vertex_count, arrays.positions);
    return 0;
  }
  return KitObjectAdd(KitObjectKind::kTriangleMesh, std::move(mesh));
}

bool KitTriangleMeshBase(uint32_t mesh, KitTriangleMeshArrays* out) {
  KitLock lock;
  // What is handed out below are the guest's own addresses and counts as given at creation, not
  // the host copy.
  const KitMeshObject* m = FindMesh(mesh, false, "TriangleMeshBase");
  if (m == nullptr) return false;
  *out = m->arrays;
  return true;
}

bool KitConvexMeshBase(uint32_t mesh, KitTriangleMeshArrays* out) {
  KitLock lock;
  const KitMeshObject* m = FindMesh(mesh, true, "ConvexMeshBase");
  if (m == nullptr) return false;
  *out = m->arrays;
  return true;
}

uint32_t KitTriangleMeshGetReferenceCount(uint32_t mesh) {
  KitLock lock;
  const KitMeshObject* m = FindMesh(mesh, false, "TriangleMeshGetReferenceCount");
  // An unused mesh and an unknown handle both answer 0.
  return m != nullptr ? m->references : 0;
}

uint32_t KitConvexMeshGetReferenceCount(uint32_t mesh) {
  KitLock lock;
  const KitMeshObject* m = FindMesh(mesh, true, "ConvexMeshGetReferenceCount");
  return m != nullptr ? m->references : 0;
}

namespace {
bool ReleaseMesh(uint32_t sdk, uint32_t mesh, bool convex, const char* call) {
  KitLock lock;
  KitRecordCall(call, sdk, {double(mesh)});
  KitMeshObject* m = FindMesh(mesh, convex, call);
  if (KitObjectFind(sdk, KitObjectKind::kSdk, call) == nullptr || m == nullptr) return false;
  // The Bullet shapes of triangle meshes point straight into the mesh's tree, so it has to stay
  // until RemoveShape has given back the last reference.
  if (m->references != 0) {
    ORVIX_LOG_WARN(KitLog(), "{}: mesh {:#010x} is still used by {} shapes", call, mesh, m->references);
    return false;
  }
  // A nonzero block is guest memory that goes with the mesh. Its address is stored in the mesh
  // object, so it is freed before the object is removed.
  if (m->owned_block != 0) console::GuestFree(m->owned_block);
  KitObjectRemove(mesh);
  return true;
}
}  // namespace

bool KitSdkReleaseTriangleMesh(uint32_t sdk, uint32_t mesh) {
  return ReleaseMesh(sdk, mesh, false, "SdkReleaseTriangleMesh");
}
bool KitSdkReleaseConvexMesh(uint32_t sdk, uint32_t mesh) {
  return ReleaseMesh(sdk, mesh, true, "SdkReleaseConvexMesh");
}

}  // namespace orvix::physics
