// Scene queries: Bullet's broadphase finds the actors near the ray or sphere, then each kit shape
// is tested on its own, so that every shape answers for itself and passes the scene's filter.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit_internal.h"
#include "kit_log.h"
#include "orvix/console/heaps.h"
#include "orvix/memory/memory.h"

namespace orvix::physics {

namespace {

// Rays reach no farther than this, so that Bullet's single precision keeps its hits exact enough.
constexpr float kRayReach = 1.0e7f;
// Serves as a share of the reach and as a flat length, so short rays get some slack too. A reach
// of 10 casts to 10 + 0.0001 + 0.00001 = 10.00011.
constexpr float kRayEndSlack = 1.0e-5f;

// Collects the collision objects whose bounds the segment crosses. The constructor fills in what
// Bullet's tree walk reads from the callback: the inverse direction, its signs and the segment
// length. Bounds are coarser than shapes, so found is only a list of candidates, and it may hold
// objects that are not kit actors.
struct RayCandidates : btBroadphaseRayCallback {
  std::vector<const btCollisionObject*> found;
  RayCandidates(const btVector3& from, const btVector3& to) {
    const btVector3 d = (to - from).normalized();
    for (int k = 0; k < 3; ++k) {
      // An axis the ray doesn't move along gets a huge inverse instead of a division by zero. For
      // a ray straight down z the inverses are (large, large, -1) and the signs (0, 0, 1).
      m_rayDirectionInverse[k] = d[k] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / d[k];
      m_signs[k] = m_rayDirectionInverse[k] < 0;
    }
    // The direction is of unit length, so this is the segment's length, which ends the tree walk
    // at the ray's end.
    m_lambda_max = d.dot(to - from);
  }
  bool process(const btBroadphaseProxy* proxy) override {
    found.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

// The overlap queries' counterpart of RayCandidates: objects whose bounds meet a box, still to be
// tested shape by shape.
struct AabbCandidates : btBroadphaseAabbCallback {
  std::vector<const btCollisionObject*> found;
  bool process(const btBroadphaseProxy* proxy) override {
    found.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

// The nearest hit of one shape.
struct NearestHit : btCollisionWorld::RayResultCallback {
  btVector3 normal;
  int triangle = -1;
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override {
    // The fraction starts at 1 in Bullet's base class and only shrinks, so a mesh that reports
    // several triangles ends with the nearest one.
    if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    // hasHit() looks at this pointer, so a hit stored without it would count as a miss.
    // RayEntersBox leaves it unset, which is why its caller goes by the returned bool instead.
    m_collisionObject = r.m_collisionObject;
    normal = r.m_hitNormalLocal;
    if (!normal_in_world) normal = m_collisionObject->getWorldTransform().getBasis() * normal;
    // Stays -1 when Bullet passes no shape info; RayHits then leaves out the face index and
    // barycentric coordinates.
    triangle = r.m_localShapeInfo != nullptr ? r.m_localShapeInfo->m_triangleIndex : -1;
    return m_closestHitFraction;
  }
};

// Where the segment from..to enters a box shape, with the world normal of the face it enters by;
// false when it misses, only grazes it, or starts inside.
bool RayEntersBox(const KitShapeObject& box, const btVector3& from, const btVector3& to, NearestHit* hit) {
  const btTransform world = ShapeWorldTransform(box);
  const btTransform to_local = world.inverse();
  // A rigid transform keeps fractions along the segment, so an enter value found in the box's
  // frame also holds for the world segment from..to.
  const btVector3 o = to_local * from, d = to_local * to - o;
  const btVector3 half = ToBt(box.desc.dimensions);
  float enter = -BT_LARGE_FLOAT, leave = BT_LARGE_FLOAT;
  int axis = -1;
  for (int k = 0; k < 3; ++k) {
    if (d[k] == 0) {
      // Parallel to this pair of faces: the ray either lies between them for its whole length or
      // never meets the box. Lying exactly in a face's plane counts as between.
      if (o[k] < -half[k] || o[k] > half[k]) return false;
      continue;
    }
    float t0 = (-half[k] - o[k]) / d[k], t1 = (half[k] - o[k]) / d[k];
    if (t0 > t1) std::swap(t0, t1);
    // The ray is inside the box once it has passed the last of the near planes, so the largest t0
    // wins and its axis names the face entered. On a tie, as at an edge, the lower axis keeps it.
    if (t0 > enter) {
      enter = t0;
      axis = k;
    }
    leave = std::min(leave, t1);
  }
  // For half extents of 1 and a ray from x = -3 to x = 5, d is 8, so enter = 2/8 = 0.25 and leave
  // = 4/8 = 0.5: a hit at x = -1. A start inside gives a negative enter, a touched edge gives
  // enter equal to leave, and a segment without length leaves axis at -1.
  if (axis < 0 || !(enter < leave) || enter < 0 || enter > 1) return false;
  btVector3 normal(0, 0, 0);
  // The face entered looks against the ray: moving towards +x enters by the -x face.
  normal[axis] = d[axis] > 0 ? -1 : 1;
  hit->m_closestHitFraction = enter;
  hit->normal = world.getBasis() * normal;
  hit->triangle = -1;
  return true;
}

// What every hit has; a mesh triangle's hit adds its face index and barycentric coordinates.
constexpr uint32_t kHitFields = KitRaycastBit::kShape | KitRaycastBit::kImpact | KitRaycastBit::kNormal |
                                KitRaycastBit::kDistance | KitRaycastBit::kMaterial | KitRaycastBit::kFaceNormal;

// shapes_type is a set of bits: with both kinds set every actor passes, with neither none does.
bool ActorPasses(const KitActorObject& actor, uint32_t shapes_type) {
  const uint32_t kind = actor.dynamic ? KitShapesType::kDynamic : KitShapesType::kStatic;
  return (shapes_type & kind) != 0;
}

bool ShapePasses(const KitSceneObject& scene, const KitShapeObject& shape, uint32_t groups, const KitGroupsMask* mask) {
  // The bound on group comes first because shifting a 32-bit value by 32 or more is undefined.
  // Group 3 passes when groups has bit 3 set, as in 0x8. A null mask skips the second test
  // altogether.
  if (shape.desc.group >= 32 || ((groups >> shape.desc.group) & 1u) == 0) return false;
  return mask == nullptr || GroupsMaskPasses(scene, *mask, shape.desc.groups_mask);
}

// Barycentric coordinates of a point on triangle index of a mesh shape, in the shape's frame.
void Barycentric(const KitShapeObject& shape, int triangle, const btVector3& world_point, float* u, float* v) {
  *u = *v = 0;
  const KitMeshObject* mesh = PeekMesh(shape.desc.mesh, false);
  // Each triangle takes three indices in a row: triangle 4 reads entries 12 to 14, so the mesh
  // needs at least 15. When the check fails, u and v stay 0.
  if (mesh == nullptr || triangle < 0 || size_t(triangle) * 3 + 2 >= mesh->indices.size()) return;
  btVector3 p[3];
  for (int k = 0; k < 3; ++k) {
    const size_t i = size_t(mesh->indices[size_t(triangle) * 3 + k]) * 3;
    p[k] = btVector3(mesh->positions[i], mesh->positions[i + 1], mesh->positions[i + 2]);
  }
  // The mesh's vertices are in the shape's frame, so the world point is brought there before the
  // two are compared.
  const btVector3 q = ShapeWorldTransform(shape).inverse() * world_point;
  const btVector3 e1 = p[1] - p[0], e2 = p[2] - p[0], w = q - p[0];
  // Solves q = p0 + u * e1 + v * e2 by dot products. With p0 at the origin, e1 = (2, 0, 0), e2 =
  // (0, 4, 0) and q = (1, 1, 0): d11 = 4, d12 = 0, d22 = 16, w1 = 2, w2 = 4 and det = 64, so u =
  // 32/64 = 0.5 and v = 16/64 = 0.25. The weight of p0 is what remains, 0.25.
  const float d11 = e1.dot(e1), d12 = e1.dot(e2), d22 = e2.dot(e2), w1 = w.dot(e1), w2 = w.dot(e2);
  const float det = d11 * d22 - d12 * d12;
  // A triangle without area has no unique answer; u and v keep their zeros.
  if (det == 0) return;
  *u = (d22 * w1 - d12 * w2) / det;
  *v = (d11 * w2 - d12 * w1) / det;
}

// Every shape the ray hits, nearest first.
std::vector<KitRaycastHit> RayHits(KitSceneObject& scene, const KitRay& ray, uint32_t shapes_type, uint32_t groups,
                                   float max_dist, const KitGroupsMask* mask) {
  std::vector<KitRaycastHit> hits;
  const btVector3 dir = ToBt(ray.dir);
  const float reach = std::min(max_dist, kRayReach);
  // The negated comparisons also turn away NaN, which std::min passes through when max_dist is
  // NaN. An infinite max_dist is fine, having been cut to kRayReach.
  if (!Finite(ray.orig) || !Finite(ray.dir) || !(dir.length2() > 0) || !(reach > 0)) return hits;
  const btVector3 from = ToBt(ray.orig);
  // Bullet keeps hits short of the ray's end; a surface at exactly the maximum distance counts.
  const float cast = reach * (1 + kRayEndSlack) + kRayEndSlack;
  // Normalizing makes a fraction times cast a world distance, whatever the length of the caller's
  // direction.
  const btVector3 to = from + dir.normalized() * cast;
  RayCandidates candidates(from, to);
  // Only bounds are compared here; the exact tests follow for each shape.
  scene.world->getBroadphase()->rayTest(from, to, candidates);
  const btTransform from_t(btMatrix3x3::getIdentity(), from), to_t(btMatrix3x3::getIdentity(), to);
  for (const btCollisionObject* object : candidates.found) {
    const KitActorObject* actor = ActorOfBody(object);
    if (actor == nullptr || !ActorPasses(*actor, shapes_type)) continue;
    // The shapes are tested one by one instead of through the body's compound, so an actor with
    // three shapes in the ray's path gives three hits, while one shape gives at most one.
    for (const uint32_t handle : actor->shapes) {
      const KitShapeObject* shape = PeekShape(handle);
      if (shape == nullptr || (shape->desc.flags & KitShapeFlag::kDisableRaycasting) ||
          !ShapePasses(scene, *shape, groups, mask)) {
        continue;
      }
      NearestHit nearest;
      if (shape->type == KitShapeType::kBox) {
        // Boxes exactly, as a slab test in the box's frame: Bullet's convex casts are a few
        // millionths off in the point and the normal.
        if (!RayEntersBox(*shape, from, to, &nearest)) continue;
      } else {
        btCollisionWorld::rayTestSingle(from_t, to_t, const_cast<btCollisionObject*>(object), shape->shape.get(),
                                        ShapeWorldTransform(*shape), nearest);
        if (!nearest.hasHit()) continue;
      }
      KitRaycastHit hit;
      hit.shape = handle;
      const btVector3 point = from.lerp(to, nearest.m_closestHitFraction);
      hit.world_impact = FromBt(point);
      hit.world_normal = FromBt(nearest.normal.length2() > 0 ? nearest.normal.normalized() : nearest.normal);
      hit.distance = nearest.m_closestHitFraction * cast;
      // Drops what only the slack reached: with a reach of 10, a surface at 10.00005 is hit by the
      // cast but lies too far.
      if (hit.distance > reach) continue;
      hit.material_index = shape->desc.material;
      hit.flags = kHitFields;
      if (shape->type == KitShapeType::kMesh && nearest.triangle >= 0) {
        hit.face_id = uint32_t(nearest.triangle);
        Barycentric(*shape, nearest.triangle, point, &hit.u, &hit.v);
        hit.flags |= KitRaycastBit::kFaceIndex | KitRaycastBit::kBarycentric;
      }
      hits.push_back(hit);
    }
  }
  // Hits at equal distances stay in the order they were found. KitSceneRaycastClosestShape relies
  // on the sort when it takes the front element.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const KitRaycastHit& a, const KitRaycastHit& b) { return a.distance < b.distance; });
  return hits;
}

// Writes one hit as a guest record. The caller provides a block of at least the record's size.
void WriteHit(uint32_t address, const KitRaycastHit& hit, uint32_t hint_flags) {
  KitRaycastHitRecord& r = *memory::Memory::active()->At<KitRaycastHitRecord>(address);
  // The block is used again for hit after hit, so nothing of the previous one may remain.
  std::memset(&r, 0, sizeof(r));
  r.shape = hit.shape;
  r.world_impact[0] = hit.world_impact.x;
  r.world_impact[1] = hit.world_impact.y;
  r.world_impact[2] = hit.world_impact.z;
  r.world_normal[0] = hit.world_normal.x;
  r.world_normal[1] = hit.world_normal.y;
  r.world_normal[2] = hit.world_normal.z;
  r.face_id = hit.face_id;
  r.internal_face_id = hit.face_id;
  r.distance = hit.distance;
  r.u = hit.u;
  r.v = hit.v;
  r.material_index = hit.material_index;
  // A flag is set only when the caller asked for the field and the hit has it. The values above
  // are written either way.
  r.flags = hint_flags & hit.flags;
}

}  // namespace

// Tests two shapes at given poses through the world's narrow phase. The two collision objects are
// temporaries that are never added to the world, and they only borrow the shapes. The caller holds
// the kit's lock.
bool CollisionShapesTouch(KitSceneObject& scene, const btCollisionShape* a, const btTransform& ta,
                          const btCollisionShape* b, const btTransform& tb) {
  btCollisionObject oa, ob;
  oa.setCollisionShape(const_cast<btCollisionShape*>(a));
  oa.setWorldTransform(ta);
  ob.setCollisionShape(const_cast<btCollisionShape*>(b));
  ob.setWorldTransform(tb);
  struct Touch : btCollisionWorld::ContactResultCallback {
    bool touched = false;
    btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
      // Bullet can also report points of shapes that are near but still apart, with a positive
      // distance; only contact or penetration counts.
      if (p.getDistance() <= 0) touched = true;
      return 0;
    }
  } touch;
  scene.world->contactPairTest(&oa, &ob, touch);
  return touch.touched;
}

// Builds the capsule as Bullet's z-aligned shape plus the pose that carries z onto the segment
// p0..p1. Gives null for unusable input, and then leaves pose untouched.
std::unique_ptr<btCapsuleShapeZ> CapsuleProbe(const KitCapsule& capsule, btTransform* pose) {
  const btVector3 p0 = ToBt(capsule.p0), p1 = ToBt(capsule.p1);
  const btVector3 axis = p1 - p0;
  // The squared length is checked apart from the points, since finite points far from each other
  // can still overflow it.
  if (!Finite(capsule.p0) || !Finite(capsule.p1) || !std::isfinite(capsule.radius) || !(capsule.radius > 0) ||
      !std::isfinite(axis.length2())) {
    return nullptr;
  }
  const float length = float(axis.length());
  // Coinciding end points keep this identity turn, and the capsule of length 0 is a sphere.
  btQuaternion turn = btQuaternion::getIdentity();
  if (length > 0) {
    const btVector3 z(0, 0, 1);
    const btVector3 d = axis / length;
    const btVector3 cross = z.cross(d);
    if (cross.length2() > 1.0e-12f) {
      // For p0 = (0, 0, 0) and p1 = (4, 0, 0), z cross d is (0, 1, 0) and the angle 90 degrees,
      // which turns z onto x; the centre is (2, 0, 0). The clamp keeps rounding from pushing the
      // dot product outside acos's range.
      turn = btQuaternion(cross.normalized(), btAcos(btClamped(z.dot(d), btScalar(-1), btScalar(1))));
    } else if (d.z() < 0) {
      // Straight down, the cross product vanishes and names no axis, so a half turn about x is
      // used. Straight up needs no turn.
      turn = btQuaternion(btVector3(1, 0, 0), SIMD_PI);
    }
  }
  *pose = btTransform(turn, (p0 + p1) * 0.5f);
  // Bullet's height is the distance between the centres of the end caps, without the radii, which
  // is just the segment's length.
  return std::make_unique<btCapsuleShapeZ>(capsule.radius, length);
}

// Tests a single shape, with no broadphase and no group or mask filter. The lock can be held
// throughout because no guest code is called.
bool KitShapeCheckOverlapCapsule(uint32_t shape, const KitCapsule& capsule) {
  KitLock lock;
  KitRecordCall("ShapeCheckOverlapCapsule", shape,
                {capsule.p0.x, capsule.p0.y, capsule.p0.z, capsule.p1.x, capsule.p1.y, capsule.p1.z, capsule.radius});
  const KitShapeObject* s = FindShape(shape, "ShapeCheckOverlapCapsule");
  // The scene is needed for its Bullet world, which runs the contact test; a shape whose scene is
  // not found overlaps nothing.
  KitSceneObject* scene = s != nullptr ? PeekScene(s->scene) : nullptr;
  if (scene == nullptr) return false;
  btTransform pose;
  const std::unique_ptr<btCapsuleShapeZ> probe = CapsuleProbe(capsule, &pose);
  if (probe == nullptr) {
    ORVIX_LOG_WARN(KitLog(), "ShapeCheckOverlapCapsule: the capsule is not finite with a positive radius");
    return false;
  }
  return CollisionShapesTouch(*scene, probe.get(), pose, s->shape.get(), ShapeWorldTransform(*s));
}

uint32_t KitSceneRaycastAllShapes(uint32_t scene, const KitRay& ray, uint32_t report, uint32_t shapes_type,
                                  uint32_t groups, float max_dist, uint32_t hint_flags,
                                  const KitGroupsMask* groups_mask) {
  // The hits are copied out under the lock and delivered after it is released, since the report's
  // routine is guest code and may call the kit. Such a call may change the scene, but the list
  // being delivered stays as it was gathered.
  std::vector<KitRaycastHit> hits;
  {
    KitLock lock;
    // The copy serves the call record only. The query gets the caller's pointer, because null
    // means no mask test, which a zeroed mask would not say.
    const KitGroupsMask mask = groups_mask != nullptr ? *groups_mask : KitGroupsMask{};
    KitRecordCall("SceneRaycastAllShapes", scene,
                  {ray.orig.x, ray.orig.y, ray.orig.z, ray.dir.x, ray.dir.y, ray.dir.z, double(report),
                   double(shapes_type), double(groups), max_dist, double(hint_flags), groups_mask ? 1.0 : 0.0,
                   double(mask.bits0), double(mask.bits1), double(mask.bits2), double(mask.bits3)});
    KitSceneObject* s = FindScene(scene, "SceneRaycastAllShapes");
    if (s == nullptr) return 0;
    hits = RayHits(*s, ray, shapes_type, groups, max_dist, groups_mask);
  }
  // Without a report object the call only counts the hits.
  if (hits.empty() || report == 0) return uint32_t(hits.size());
  uint32_t routine;
  {
    // The lock covers the lookup of the routine and ends before the routine is called.
    KitLock lock;
    routine = ReportRoutine(report, offsetof(KitRaycastReportClass, on_hit));
  }
  if (routine == 0) {
    ORVIX_LOG_WARN(KitLog(), "SceneRaycastAllShapes: ray report {:#010x} has no hit routine", report);
    return uint32_t(hits.size());
  }
  const uint32_t block = ScratchBlock(sizeof(KitRaycastHitRecord));
  if (block == 0) return 0;
  uint32_t delivered = 0;
  // All hits go through the same block, one at a time, so its contents last only until the next
  // call of the routine.
  for (const KitRaycastHit& hit : hits) {
    WriteHit(block, hit, hint_flags);
    ++delivered;
    // The routine returns 0 to stop. The hit it stopped at is counted already: with five hits and
    // a 0 on the second, the result is 2. CallGuest also returns 0 when the thread has no guest
    // context.
    if (CallGuest(routine, {report, block}) == 0) break;
  }
  console::GuestFree(block);
  return delivered;
}

uint32_t KitSceneRaycastClosestShape(uint32_t scene, const KitRay& ray, uint32_t shapes_type, KitRaycastHit* hit,
                                     uint32_t groups, float max_dist, uint32_t hint_flags,
                                     const KitGroupsMask* groups_mask) {
  KitLock lock;
  const KitGroupsMask mask = groups_mask != nullptr ? *groups_mask : KitGroupsMask{};
  KitRecordCall("SceneRaycastClosestShape", scene,
                {ray.orig.x, ray.orig.y, ray.orig.z, ray.dir.x, ray.dir.y, ray.dir.z, double(shapes_type),
                 double(groups), max_dist, double(hint_flags), groups_mask ? 1.0 : 0.0, double(mask.bits0),
                 double(mask.bits1), double(mask.bits2), double(mask.bits3)});
  KitSceneObject* s = FindScene(scene, "SceneRaycastClosestShape");
  if (s == nullptr) return 0;
  const std::vector<KitRaycastHit> hits = RayHits(*s, ray, shapes_type, groups, max_dist, groups_mask);
  // On a miss the caller's hit is left as it was; only the returned 0 tells.
  if (hits.empty()) return 0;
  *hit = hits.front();
  hit->flags &= hint_flags;
  return hits.front().shape;
}

bool KitSceneRaycastAnyShape(uint32_t scene, const KitRay& ray, uint32_t shapes_type, uint32_t groups, float max_dist,
                             const KitGroupsMask* groups_mask) {
  KitLock lock;
  const KitGroupsMask mask = groups_mask != nullptr ? *groups_mask : KitGroupsMask{};
  KitRecordCall("SceneRaycastAnyShape", scene,
                {ray.orig.x, ray.orig.y, ray.orig.z, ray.dir.x, ray.dir.y, ray.dir.z, double(shapes_type),
                 double(groups), max_dist, groups_mask ? 1.0 : 0.0, double(mask.bits0), double(mask.bits1),
                 double(mask.bits2), double(mask.bits3)});
  KitSceneObject* s = FindScene(scene, "SceneRaycastAnyShape");
  // Runs the same full search as the other ray queries and asks only whether it found something.
  return s != nullptr && !RayHits(*s, ray, shapes_type, groups, max_dist, groups_mask).empty();
}

namespace {

// The shapes the probe at pose touches, among the actors whose bounds meet [low, high]; stored and
// reported as the overlap queries promise. The caller holds no lock.
uint32_t OverlapShapes(const char* call, uint32_t scene, const btConvexShape* probe, const btTransform& pose,
                       const btVector3& low, const btVector3& high, uint32_t shapes_type, uint32_t capacity,
                       uint32_t shapes, uint32_t report, uint32_t groups, const KitGroupsMask* groups_mask) {
  // Filled under the lock and used after it, so that storing the handles and calling the report
  // happen with the lock released.
  std::vector<uint32_t> found;
  {
    KitLock lock;
    KitSceneObject* s = FindScene(scene, call);
    if (s == nullptr) return 0;
    AabbCandidates candidates;
    s->world->getBroadphase()->aabbTest(low, high, candidates);
    for (const btCollisionObject* object : candidates.found) {
      const KitActorObject* actor = ActorOfBody(object);
      if (actor == nullptr || !ActorPasses(*actor, shapes_type)) continue;
      for (const uint32_t handle : actor->shapes) {
        const KitShapeObject* shape = PeekShape(handle);
        // kDisableRaycasting is not looked at here: a shape hidden from rays still answers overlap
        // queries.
        if (shape == nullptr || !ShapePasses(*s, *shape, groups, groups_mask)) continue;
        if (CollisionShapesTouch(*s, probe, pose, shape->shape.get(), ShapeWorldTransform(*shape)))
          found.push_back(handle);
      }
    }
  }
  memory::Memory* memory = memory::Memory::active();
  // Capacity limits only what is stored at shapes. With 7 found and a capacity of 4, four handles
  // are stored, while the report and the return value still cover all 7.
  const uint32_t stored = std::min<uint32_t>(capacity, uint32_t(found.size()));
  if (stored != 0) {
    if (!memory->IsAccessible(shapes, stored * 4, memory::kProtectReadWrite) || shapes > UINT32_MAX - stored * 4) {
      ORVIX_LOG_WARN(KitLog(), "{}: {} shapes at {:#x} not in guest memory", call, stored, shapes);
    } else {
      // The be type writes each handle in the guest's big-endian order.
      for (uint32_t i = 0; i < stored; ++i) memory->At<be<uint32_t>>(shapes)[i] = found[i];
    }
  }
  if (report != 0 && !found.empty()) {
    uint32_t routine;
    {
      KitLock lock;
      routine = ReportRoutine(report, offsetof(KitEntityReportClass, on_event));
    }
    // Sized for everything found, not for capacity. The report is called once with the whole list,
    // unlike the ray report, which is called for each hit.
    const uint32_t block = routine != 0 ? ScratchBlock(uint32_t(found.size()) * 4) : 0;
    if (block != 0) {
      for (size_t i = 0; i < found.size(); ++i) memory->At<be<uint32_t>>(block)[i] = found[i];
      CallGuest(routine, {report, uint32_t(found.size()), block});
      console::GuestFree(block);
    } else {
      ORVIX_LOG_WARN(KitLog(), "{}: entity report {:#010x} not called", call, report);
    }
  }
  return uint32_t(found.size());
}

}  // namespace

uint32_t KitSceneOverlapSphereShapes(uint32_t scene, const KitSphere& sphere, uint32_t shapes_type, uint32_t capacity,
                                     uint32_t shapes, uint32_t report, uint32_t groups,
                                     const KitGroupsMask* groups_mask) {
  {
    // This lock is for the record alone and ends with the block, because OverlapShapes takes its
    // own and must be entered without one to call the report.
    KitLock lock;
    const KitGroupsMask mask = groups_mask != nullptr ? *groups_mask : KitGroupsMask{};
    KitRecordCall("SceneOverlapSphereShapes", scene,
                  {sphere.center.x, sphere.center.y, sphere.center.z, sphere.radius, double(shapes_type),
                   double(capacity), double(shapes), double(report), double(groups), groups_mask ? 1.0 : 0.0,
                   double(mask.bits0), double(mask.bits1), double(mask.bits2), double(mask.bits3)});
  }
  // A radius of 0 is accepted; negative, NaN and infinite ones find nothing.
  if (!Finite(sphere.center) || !(sphere.radius >= 0) || !std::isfinite(sphere.radius)) return 0;
  const btVector3 c = ToBt(sphere.center);
  const btVector3 r(sphere.radius, sphere.radius, sphere.radius);
  // A radius of 0 becomes a tiny sphere, so the probe still has some extent. The search box below
  // keeps the radius given.
  btSphereShape probe(std::max(sphere.radius, 1.0e-6f));
  probe.setMargin(0);
  return OverlapShapes("SceneOverlapSphereShapes", scene, &probe, btTransform(btMatrix3x3::getIdentity(), c), c - r,
                       c + r, shapes_type, capacity, shapes, report, groups, groups_mask);
}

uint32_t KitSceneOverlapCapsuleShapes(uint32_t scene, const KitCapsule& capsule, uint32_t shapes_type,
                                      uint32_t capacity, uint32_t shapes, uint32_t report, uint32_t groups,
                                      const KitGroupsMask* groups_mask) {
  {
    KitLock lock;
    const KitGroupsMask mask = groups_mask != nullptr ? *groups_mask : KitGroupsMask{};
    KitRecordCall("SceneOverlapCapsuleShapes", scene,
                  {capsule.p0.x, capsule.p0.y, capsule.p0.z, capsule.p1.x, capsule.p1.y, capsule.p1.z,
                   capsule.radius, double(shapes_type), double(capacity), double(shapes), double(report),
                   double(groups), groups_mask ? 1.0 : 0.0, double(mask.bits0), double(mask.bits1),
                   double(mask.bits2), double(mask.bits3)});
  }
  btTransform pose;
  const std::unique_ptr<btCapsuleShapeZ> probe = CapsuleProbe(capsule, &pose);
  if (probe == nullptr) {
    ORVIX_LOG_WARN(KitLog(), "SceneOverlapCapsuleShapes: the capsule is not finite with a positive radius");
    return 0;
  }
  const btVector3 p0 = ToBt(capsule.p0), p1 = ToBt(capsule.p1);
  const btVector3 r(capsule.radius, capsule.radius, capsule.radius);
  // The box spans both end points and is then grown by the radius on every side. For (0, 0, 5),
  // (3, 0, 1) and a radius of 1 it runs from (-1, -1, 0) to (4, 1, 6).
  btVector3 low = p0, high = p0;
  low.setMin(p1);
  high.setMax(p1);
  return OverlapShapes("SceneOverlapCapsuleShapes", scene, probe.get(), pose, low - r, high + r, shapes_type, capacity,
                       shapes, report, groups, groups_mask);
}

}  // namespace orvix::physics
