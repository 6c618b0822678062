/*
 * Moves box and capsule controllers through a Bullet world by sweeping their volume, and keeps the
 * guest-memory records by which the guest program names them. A controller lives in two places: a
 * host-side entry in the current layer, and a pair of guest records, one for the controller and
 * one for its manager. Creation also puts a kinematic proxy actor in the scene. A move looks the
 * controller up, sweeps up, sideways and down, stores the new position in record and proxy, and
 * then calls the guest's hit report. Entry points that take a handle hold KitLock while they use
 * the layer, and looking up a controller whose scene has gone drops it.
 */
#include "orvix/physics/kit_controllers.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "kit_internal.h"
#include "kit_objects.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"
#include "orvix/registration/guest_function.h"
#include "orvix/runtime/thread_state.h"

namespace orvix::physics {

namespace {

// Sideways sweeps of one move: each touch turns the rest of the motion along what it touched.
constexpr int kSlideSweeps = 4;
// A touch whose normal does not face the motion by this much is a graze or a parting, not a stop.
constexpr float kFacingCosine = 1.0e-4f;
// How far in from a touch on an edge the ground under it is probed.
constexpr float kEdgeProbe = 0.01f;
// Released records wait this long before the allocator may hand their blocks out again.
constexpr size_t kReleasedRecordsKept = 256;

LogCategoryId ControllerLog() {
  static const LogCategoryId id = RegisterLogCategory("physics-controllers");
  return id;
}

// Host-side state of one controller. The position is not here: it is kept as doubles in the guest
// record and read from there. Extents are half sizes, as btBoxShape takes them, and height is the
// distance between the centres of a capsule's end spheres, so radius 0.5 with height 1 stands 2
// tall.
struct ControllerObject {
  uint32_t handle = 0;
  uint32_t manager = 0;
  uint32_t scene = 0;
  uint32_t actor = 0;
  uint32_t type = KitControllerType::kBox;
  uint32_t hit_report = 0;
  // Compared directly with the z of a unit surface normal, so it works as a cosine: 0.707 lets the
  // controller walk slopes up to about 45 degrees.
  float slope_limit = 0;
  float skin = 0;
  float step_offset = 0;
  KitVec3 extents;
  float radius = 0, height = 0;
};

// The guest blocks and lookup tables behind the controllers. Both maps change together: a
// controller's entry and its manager's entry are added and erased in the same operation, so a
// manager handle found in one leads to a controller in the other.
struct Layer {
  memory::Memory* memory = nullptr;
  uint64_t memory_serial = 0;     // of the guest memory the layer's blocks are in
  uint32_t managers = 0;          // KitControllerManagerList
  uint32_t manager_class = 0;     // KitControllerManagerClass
  uint32_t controller_class = 0;  // the controllers' own
  // One counter numbers managers and controllers alike: the first pair made gets 1 for the manager
  // and 2 for the controller.
  uint32_t serial = 0;
  std::map<uint32_t, ControllerObject> controllers;  // by handle
  std::map<uint32_t, uint32_t> manager_controller;
  // Oldest first; two entries per released controller.
  std::deque<uint32_t> released;
};

// A layer made for other guest memory (a test's earlier one, maybe at the same host address)
// holds nothing of this one's.
Layer& CurrentLayer() {
  static Layer layer;
  memory::Memory* memory = memory::Memory::active();
  const uint64_t serial = memory != nullptr ? memory->serial() : 0;
  if (layer.memory != memory || layer.memory_serial != serial) {
    // The old layer's blocks are forgotten, not freed: their addresses belong to the earlier guest
    // memory and would name something else in this one.
    layer = Layer();
    layer.memory = memory;
    layer.memory_serial = serial;
  }
  return layer;
}

// The reference points straight into guest memory, so writes through it are seen by the guest.
// Nothing is checked here: addresses that come from the guest have to pass IsAccessible first.
template <typename T>
T& Record(Layer& l, uint32_t address) {
  return *l.memory->At<T>(address);
}

// Returns 0 when the guest heap has no block. The zero fill matters, as the creating code sets
// only some of the fields and a zero link ends the manager list.
uint32_t NewZeroedBlock(Layer& l, uint32_t size) {
  const uint32_t block = console::GuestMalloc(size);
  if (block != 0) std::memset(l.memory->TranslateVirtual(block), 0, size);
  return block;
}

// Makes the shared guest tables on first use. Each one is tested on its own, so after a failed
// allocation the next call asks only for those still missing.
bool EnsureTables(Layer& l) {
  if (l.memory == nullptr) return false;
  if (l.managers == 0) l.managers = NewZeroedBlock(l, sizeof(KitControllerManagerList));
  if (l.manager_class == 0) {
    l.manager_class = NewZeroedBlock(l, sizeof(KitControllerManagerClass));
    if (l.manager_class != 0) {
      // The guest releases a manager by calling through this slot, so it holds the guest address
      // under which the host function is registered.
      Record<KitControllerManagerClass>(l, l.manager_class).release = TARN_GUEST_ADDRESS(KitControllerManagerRelease);
    }
  }
  if (l.controller_class == 0) l.controller_class = NewZeroedBlock(l, sizeof(KitObjectRecord));
  return l.managers != 0 && l.manager_class != 0 && l.controller_class != 0;
}

void ReleaseRecords(Layer& l, uint32_t controller, uint32_t manager);
void Unlink(Layer& l, uint32_t manager);

// Drops a controller whose scene was released under it; its proxy actor went with the scene.
void DropOrphan(Layer& l, uint32_t handle) {
  // A copy, because the erase below destroys the entry while its manager and scene are still
  // needed.
  const ControllerObject c = l.controllers[handle];
  ORVIX_LOG_WARN(ControllerLog(), "controller {:#010x}: its scene {:#010x} is gone; dropped", handle, c.scene);
  l.controllers.erase(handle);
  l.manager_controller.erase(c.manager);
  // Unlinking comes before the records are released: it reads the manager's next link, and
  // releasing may give old blocks back to the heap.
  Unlink(l, c.manager);
  ReleaseRecords(l, handle, c.manager);
}

// Turns a guest handle into its host entry, or null when it is unknown or its scene is gone. The
// pointer goes into a std::map, so it survives other insertions and erasures, but not the erasure
// of this controller; use it only under the lock it was found under.
ControllerObject* FindController(Layer& l, uint32_t handle, const char* call) {
  const auto it = l.controllers.find(handle);
  if (it != l.controllers.end()) {
    if (KitSceneWorld(it->second.scene) != nullptr) return &it->second;
    DropOrphan(l, handle);
  }
  if (call != nullptr) ORVIX_LOG_WARN(ControllerLog(), "{}: {:#010x} names no live controller; nothing done", call, handle);
  return nullptr;
}

void DropOrphans(Layer& l) {
  // Handles are gathered first because DropOrphan erases from the map, which would invalidate the
  // iterator of a loop running over it.
  std::vector<uint32_t> orphans;
  for (const auto& [handle, c] : l.controllers) {
    if (KitSceneWorld(c.scene) == nullptr) orphans.push_back(handle);
  }
  for (const uint32_t handle : orphans) DropOrphan(l, handle);
}

bool Finite(double v) { return std::isfinite(v); }
bool Positive(float v) { return std::isfinite(v) && v > 0; }
bool NotNegative(float v) { return std::isfinite(v) && v >= 0; }

btVector3 Position(Layer& l, const ControllerObject& c) {
  const KitControllerRecord& r = Record<KitControllerRecord>(l, c.handle);
  return btVector3(btScalar(double(r.position[0])), btScalar(double(r.position[1])), btScalar(double(r.position[2])));
}

// Writes the position to both places that hold it. The record keeps the full doubles; the proxy
// actor gets them rounded to float, and has to follow so that sweeps and overlap tests by others
// meet the controller where it now stands.
void StorePosition(Layer& l, ControllerObject& c, const double p[3]) {
  KitControllerRecord& r = Record<KitControllerRecord>(l, c.handle);
  for (int i = 0; i < 3; ++i) r.position[i] = p[i];
  KitActorSetGlobalPosition(c.actor, {float(p[0]), float(p[1]), float(p[2])});
}

// The proxy's shape: a capsule of the kit stands along its local y, the controller's along z.
KitShapeDesc ProxyShape(const ControllerObject& c) {
  KitShapeDesc shape;
  if (c.type == KitControllerType::kBox) {
    shape.type = KitShapeType::kBox;
    shape.dimensions = c.extents;
  } else {
    shape.type = KitShapeType::kCapsule;
    shape.radius = c.radius;
    shape.height = c.height;
    // Read by rows, this quarter turn about x takes local y (0, 1, 0) to (0, 0, 1), which stands
    // the capsule upright along z.
    const float y_to_z[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    std::memcpy(shape.local_pose.rotation, y_to_z, sizeof(y_to_z));
  }
  return shape;
}

// The proxy is created with a single shape, so the first one is the controller's; 0 when the actor
// reports none.
uint32_t ProxyShapeHandle(const ControllerObject& c) {
  const std::vector<uint32_t> shapes = KitActorGetShapes(c.actor);
  return shapes.empty() ? 0 : shapes.front();
}

// ---------------------------------------------------------------------------------------------
// Sweeps.

// One shape touched by a sweep, for the hit report.
struct Touch {
  uint32_t shape = 0;
  uint32_t face = 0;
  btVector3 position, normal, direction;
  float length = 0;
};

// Distance is how far the volume got before touching, with no skin taken off yet. Point and normal
// are in world space, and the normal faces the moving volume.
struct SweepHit {
  bool hit = false;
  float distance = 0;  // along the sweep
  btVector3 normal;
  btVector3 point;
  uint32_t shape = 0;
  uint32_t face = 0;
};

// The broadphase's candidates of a sweep; their shapes are swept one by one, so that each touch is
// known by its kit shape and filtered by its group.
struct CandidateCollector : btCollisionWorld::ConvexResultCallback {
  const btCollisionObject* self = nullptr;
  mutable std::vector<const btCollisionObject*> objects;
  // Answering false for every proxy keeps Bullet from doing the exact sweep here; the call serves
  // only to gather the objects near the path. The list is mutable because Bullet declares this
  // method const.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (object != self) objects.push_back(object);
    return false;
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult&, bool) override { return 1; }
};

// The closest touch that faces the motion, over every shape swept into it.
struct ClosestFacing : btCollisionWorld::ConvexResultCallback {
  btVector3 direction;
  uint32_t shape = 0;  // of the shape being swept
  SweepHit best;
  float length = 0;
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override {
    btVector3 n = normal_in_world ? r.m_hitNormalLocal
                                  : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // A zero normal cannot be normalized. Returning the unchanged fraction leaves the limit for
    // further touches as it was.
    if (n.length2() == 0) return m_closestHitFraction;
    n.normalize();
    // A floor underfoot with normal (0, 0, 1) gives a dot of 0 with a sideways direction and is
    // passed over, so it cannot stop the walk. A wall with normal (-1, 0, 0) met by direction (1,
    // 0, 0) gives -1 and stops it.
    if (n.dot(direction) > -kFacingCosine || r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    best.hit = true;
    best.distance = float(r.m_hitFraction) * length;
    best.normal = n;
    best.point = normal_in_world ? r.m_hitPointLocal
                                 : r.m_hitCollisionObject->getWorldTransform() * r.m_hitPointLocal;
    best.shape = shape;
    // The triangle index is taken only when Bullet names a mesh part; for other shapes the face is
    // 0.
    best.face = r.m_localShapeInfo != nullptr && r.m_localShapeInfo->m_shapePart >= 0
                    ? uint32_t(r.m_localShapeInfo->m_triangleIndex)
                    : 0;
    return r.m_hitFraction;
  }
};

// Tells whether a shape stops a controller or counts as an overlap. With active_groups 5 (binary
// 101), only shapes of groups 0 and 2 pass.
bool ShapeBlocks(uint32_t actor, uint32_t shape, uint32_t active_groups) {
  if (shape == 0) return false;
  const uint32_t group = KitShapeGetGroup(shape);
  // The range test has to come first: shifting a 32-bit value by 32 or more is undefined.
  if (group >= 32 || ((active_groups >> group) & 1) == 0) return false;
  if (KitShapeGetFlags(shape) & (KitShapeFlag::kDisableCollision | KitShapeFlag::kTriggerEnable)) return false;
  return !KitActorReadActorFlag(actor, KitActorFlag::kDisableCollision);
}

// The fixed inputs of one move, shared by its passes. It owns nothing, so the volume and the world
// have to outlive it.
struct Sweeper {
  btDiscreteDynamicsWorld* world = nullptr;
  const btConvexShape* volume = nullptr;
  // The controller's own proxy body. Sweeps start inside it, so without this exclusion the
  // controller could be stopped by itself.
  const btCollisionObject* self = nullptr;
  uint32_t active_groups = 0;
  float skin = 0;
  float min_distance = 0;
  float walkable = 0;  // normals below this z are too steep to walk up
  float foot = 0;      // from the centre down to the bottom of the volume

  // Finds the nearest blocking touch in two stages: Bullet lists the objects near the path, then
  // each object's shapes are swept singly. Both transforms have an identity rotation, so the
  // volume never turns. Length must not be zero.
  SweepHit Sweep(const btVector3& from, const btVector3& direction, float length) const {
    const btTransform start(btMatrix3x3::getIdentity(), from);
    const btTransform end(btMatrix3x3::getIdentity(), from + direction * length);
    CandidateCollector candidates;
    candidates.self = self;
    world->convexSweepTest(volume, start, end, candidates);
    ClosestFacing closest;
    closest.direction = direction;
    closest.length = length;
    for (const btCollisionObject* object : candidates.objects) {
      const uint32_t actor = KitActorOfCollisionObject(object);
      if (actor == 0) continue;
      const btCollisionShape* shape = object->getCollisionShape();
      // The children of a compound can be different kit shapes with their own groups and flags, so
      // each is filtered and swept alone, at its own world pose.
      if (shape->isCompound()) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
          SweepChild(closest, object, actor, compound->getChildShape(i),
                     object->getWorldTransform() * compound->getChildTransform(i), start, end);
        }
      } else {
        SweepChild(closest, object, actor, shape, object->getWorldTransform(), start, end);
      }
    }
    return closest.best;
  }

  void SweepChild(ClosestFacing& closest, const btCollisionObject* object, uint32_t actor, const btCollisionShape* child,
                  const btTransform& pose, const btTransform& start, const btTransform& end) const {
    // Set before the sweep, since the callback copies it into the best hit. A child that is
    // filtered out returns without changing that hit.
    closest.shape = KitShapeOfCollisionShape(child);
    if (!ShapeBlocks(actor, closest.shape, active_groups)) return;
    btCollisionWorld::objectQuerySingle(volume, start, end, const_cast<btCollisionObject*>(object), child, pose, closest,
                                        0);
  }

  // Moves pos by motion in up to sweeps sweeps, keeping the skin to what it touches; with slide,
  // the rest of the motion turns along each touch (sideways only against slopes too steep to walk).
  // The touches are appended; the last one is the result (no hit when none).
  SweepHit Pass(btVector3& pos, btVector3 motion, int sweeps, bool slide, std::vector<Touch>* touches) const {
    SweepHit last;
    for (int i = 0; i < sweeps; ++i) {
      const float length = float(motion.length());
      // Written as a negation so that a NaN length stops the loop too. The zero test protects the
      // division below when min_distance is 0. A slide's leftover shorter than min_distance is
      // dropped here as well.
      if (!(length >= min_distance) || length == 0) break;
      const btVector3 direction = motion / length;
      // Sweeping further by the skin finds surfaces that the motion alone would not reach but
      // would come too close to.
      const SweepHit hit = Sweep(pos, direction, length + skin);
      if (!hit.hit) {
        pos += motion;
        break;
      }
      // With skin 0.1 and length 1, a touch at 0.8 allows 0.7 of travel and one at 1.05 allows
      // 0.95. A touch at 0.05 gives a negative value, which is clamped to 0 so the volume is not
      // pushed backwards.
      const float travel = std::min(std::max(hit.distance - skin, 0.0f), length);
      pos += direction * travel;
      touches->push_back({hit.shape, hit.face, pos, hit.normal, direction, length});
      last = hit;
      if (!slide) break;
      btVector3 n = hit.normal;
      // A slope too steep to walk is treated as an upright wall by flattening its normal;
      // otherwise the slide would carry the controller up it. When almost nothing horizontal
      // remains, as under a flat ceiling, there is no direction to slide along and the pass ends.
      if (n.z() < walkable) {
        n.setZ(0);
        if (n.length2() < 1.0e-8f) break;
        n.normalize();
      }
      btVector3 rest = direction * (length - travel);
      // Removes the part of the rest that runs into the surface. A rest of (0.5, 0, 0) against
      // normal (-0.6, 0.8, 0) has a dot of -0.3 and becomes (0.32, 0.24, 0), which runs along the
      // surface.
      motion = rest - n * rest.dot(n);
    }
    return last;
  }

  // Whether the ground of a touch below is too steep to stand on. A touch on an edge has a slanted
  // normal whatever the faces beside it: the surface just past the touch, away from the controller,
  // tells (on a slope that is the slope again).
  bool Steep(const SweepHit& hit) const {
    if (!(hit.normal.z() < walkable)) return false;
    // The normal points from the surface to the controller, so its reversed horizontal part leads
    // onto the ledge or slope that was touched. For a nearly vertical normal the probe stays at
    // the touch itself.
    const btVector3 outward(-hit.normal.x(), -hit.normal.y(), 0);
    btVector3 probe = hit.point;
    if (outward.length2() > 1.0e-12f) probe += outward.normalized() * kEdgeProbe;
    struct Ray : btCollisionWorld::ClosestRayResultCallback {
      using ClosestRayResultCallback::ClosestRayResultCallback;
      const btCollisionObject* self = nullptr;
      bool needsCollision(btBroadphaseProxy* proxy) const override {
        return proxy->m_clientObject != self && ClosestRayResultCallback::needsCollision(proxy);
      }
    };
    const btVector3 from = probe + btVector3(0, 0, 4 * kEdgeProbe);
    const btVector3 to = probe - btVector3(0, 0, 4 * kEdgeProbe);
    Ray ray(from, to);
    ray.self = self;
    world->rayTest(from, to, ray);
    // The ray covers 0.04 above to 0.04 below the probe point. Finding no surface there counts as
    // too steep, so a bare edge does not hold the controller.
    return !ray.hasHit() || ray.m_hitNormalWorld.normalized().z() < walkable;
  }
};

// Outcome of one attempt at a move. Nothing is stored while it is worked out, so an attempt can be
// thrown away and made again from the same start.
struct MoveResult {
  btVector3 position;
  uint32_t flags = 0;
  bool landing_refused = false;  // on ground too steep, or too high for the step offset
  std::vector<Touch> touches;
};

// Up by the jump and the step offset, sideways, then down by the step and the fall.
MoveResult MoveWithStep(const Sweeper& s, const btVector3& start, const btVector3& displacement, float step) {
  MoveResult m;
  btVector3 pos = start;
  const float up = std::max(float(displacement.z()), 0.0f);
  const float down = std::min(float(displacement.z()), 0.0f);
  float stepped = 0;
  if (up + step > 0) {
    const size_t before = m.touches.size();
    s.Pass(pos, btVector3(0, 0, up + step), 1, false, &m.touches);
    const float lifted = float(pos.z() - start.z());
    // Only height gained beyond the jump counts as step. For a jump of 0.5 with step 0.3, a
    // ceiling that stops the rise at 0.6 leaves 0.1 of step and no kUp flag; stopping at 0.4 cuts
    // the jump itself, so kUp is set and the step is 0.
    stepped = std::max(lifted - up, 0.0f);
    if (m.touches.size() > before && lifted < up) m.flags |= KitControllerCollision::kUp;
  }
  const btVector3 side(displacement.x(), displacement.y(), 0);
  if (side.length2() > 0) {
    const size_t before = m.touches.size();
    s.Pass(pos, side, kSlideSweeps, true, &m.touches);
    if (m.touches.size() > before) m.flags |= KitControllerCollision::kSides;
  }
  const float drop = stepped - down;
  if (drop > 0) {
    const size_t before = m.touches.size();
    const SweepHit ground = s.Pass(pos, btVector3(0, 0, -drop), 1, false, &m.touches);
    if (m.touches.size() > before) {
      m.flags |= KitControllerCollision::kDown;
      // Height of the touch above the ground a resting controller stands on, which lies one skin
      // below its foot. With start z 1.1, foot 1 and skin 0.1 that ground is at 0; for a step of
      // 0.3, a touch at 0.35 exceeds the 0.31 allowed and is refused.
      const float rise = float(ground.point.z() - (start.z() - s.foot - s.skin));
      m.landing_refused = s.Steep(ground) || (stepped > 0 && rise > step + kEdgeProbe);
    }
  }
  m.position = pos;
  return m;
}

// Built anew for each move from the host entry, so a changed size takes effect at the next move.
std::unique_ptr<btConvexShape> Volume(const ControllerObject& c) {
  if (c.type == KitControllerType::kBox) return std::make_unique<btBoxShape>(btVector3(c.extents.x, c.extents.y, c.extents.z));
  return std::make_unique<btCapsuleShapeZ>(c.radius, c.height);
}

// ---------------------------------------------------------------------------------------------
// The hit report, on the calling thread's guest context.

void DeliverTouches(uint32_t controller, uint32_t report, const std::vector<Touch>& touches) {
  if (report == 0 || touches.empty()) return;
  runtime::ThreadState* thread = runtime::ThreadState::Get();
  if (thread == nullptr) {
    ORVIX_LOG_ERROR(ControllerLog(), "controller {:#010x}: no guest context on this thread; hits not reported",
                    controller);
    return;
  }
  uint32_t routine = 0;
  uint32_t block = 0;
  {
    KitLock lock;
    memory::Memory* memory = memory::Memory::active();
    // The report address comes from the guest's description, so both the object and the class
    // table it points to are checked before they are read.
    if (memory->IsAccessible(report, sizeof(KitReportObject))) {
      const uint32_t table = memory->At<KitReportObject>(report)->class_table;
      if (memory->IsAccessible(table, sizeof(KitControllerHitReportClass))) {
        routine = memory->At<KitControllerHitReportClass>(table)->on_shape_hit;
      }
    }
    if (routine != 0) block = console::GuestMalloc(sizeof(KitControllerShapeHitRecord));
  }
  if (routine == 0 || block == 0) {
    ORVIX_LOG_WARN(ControllerLog(), "controller {:#010x}: hit report {:#010x} not called (routine {:#010x})",
                   controller, report, routine);
    return;
  }
  std::vector<uint32_t> reported;
  for (const Touch& t : touches) {
    bool seen = false;
    // Only the first touch of a shape is reported: touches on shapes 5, 7, 5 make two calls.
    for (uint32_t shape : reported) seen = seen || shape == t.shape;
    if (seen) continue;
    reported.push_back(t.shape);
    // The same guest block serves every call, so all fields are written again each time, as the
    // routine may have changed them.
    KitControllerShapeHitRecord& hit = *memory::Memory::active()->At<KitControllerShapeHitRecord>(block);
    hit.controller = controller;
    hit.shape = t.shape;
    for (int i = 0; i < 3; ++i) {
      hit.world_position[i] = double(t.position[i]);
      hit.world_normal[i] = float(t.normal[i]);
      hit.motion_direction[i] = float(t.direction[i]);
    }
    hit.id = t.face;
    hit.motion_length = t.length;
    PPCContext& ctx = *thread->context();
    // r3 and r4 carry the first two arguments in the PowerPC calling convention: the report object
    // and the hit record.
    ctx.r3.u64 = report;
    ctx.r4.u64 = block;
    ctx.lr = 0;
    ctx.ctr = routine;
    ppc::CallIndirect(ctx, thread->base(), routine);
  }
  console::GuestFree(block);
}

void ReleaseRecords(Layer& l, uint32_t controller, uint32_t manager) {
  // A zero kind marks both records as dead while their blocks wait in the queue.
  Record<KitControllerRecord>(l, controller).kind = 0;
  Record<KitControllerManagerRecord>(l, manager).kind = 0;
  l.released.push_back(controller);
  l.released.push_back(manager);
  // Each release adds two records, so the last 128 controllers' pairs are kept; the 129th release
  // frees the oldest pair.
  while (l.released.size() > kReleasedRecordsKept) {
    console::GuestFree(l.released.front());
    l.released.pop_front();
  }
}

// Takes manager out of the list when it is there; the walk is bounded by the count.
void Unlink(Layer& l, uint32_t manager) {
  KitControllerManagerList& list = Record<KitControllerManagerList>(l, l.managers);
  uint32_t previous = 0;
  uint32_t current = list.first;
  // The links lie in memory the guest can write, so a damaged list may loop. The walk visits at
  // most count + 1 records and stops at an address that is not accessible.
  for (uint32_t steps = 0; current != 0 && steps <= list.count; ++steps) {
    if (!l.memory->IsAccessible(current, sizeof(KitControllerManagerRecord))) return;
    const uint32_t next = Record<KitControllerManagerRecord>(l, current).next;
    if (current == manager) {
      if (previous == 0) {
        list.first = next;
      } else {
        Record<KitControllerManagerRecord>(l, previous).next = next;
      }
      Record<KitControllerManagerRecord>(l, manager).next = 0;
      list.count = list.count - 1;
      return;
    }
    previous = current;
    current = next;
  }
}

}  // namespace

// Frees the shared tables and the waiting records, but only when no controller is left, because
// live records point at the class tables. The addresses are zeroed so that EnsureTables makes new
// tables on the next use.
void KitControllerTablesGiveBack() {
  Layer& l = CurrentLayer();
  if (!l.controllers.empty()) return;
  for (uint32_t* block : {&l.managers, &l.manager_class, &l.controller_class}) {
    console::GuestFree(*block);
    *block = 0;
  }
  for (const uint32_t record : l.released) console::GuestFree(record);
  l.released.clear();
  l.manager_controller.clear();
}

uint32_t KitControllerManagers() {
  KitLock lock;
  Layer& l = CurrentLayer();
  // Dropped before the list is handed out, so that the guest does not walk into controllers whose
  // scene is gone.
  DropOrphans(l);
  return EnsureTables(l) ? l.managers : 0;
}

// Checks and copies the whole description first, then creates the proxy and the records, and links
// them in last. A failure at any point returns 0 with the list and both maps unchanged.
uint32_t KitControllerManagerCreateController(uint32_t managers, uint32_t scene, uint32_t desc) {
  KitLock lock;
  Layer& l = CurrentLayer();
  if (!EnsureTables(l) || managers != l.managers) {
    ORVIX_LOG_WARN(ControllerLog(), "ControllerManagerCreateController: {:#010x} is not the manager list", managers);
    return 0;
  }
  if (KitSceneWorld(scene) == nullptr) {
    ORVIX_LOG_WARN(ControllerLog(), "ControllerManagerCreateController: {:#010x} names no scene", scene);
    return 0;
  }
  if (!l.memory->IsAccessible(desc, sizeof(KitControllerDescRecord))) {
    ORVIX_LOG_WARN(ControllerLog(), "ControllerManagerCreateController: description {:#010x} is not in guest memory", desc);
    return 0;
  }
  const KitControllerDescRecord& d = Record<KitControllerDescRecord>(l, desc);
  ControllerObject c;
  c.scene = scene;
  c.type = d.type;
  c.slope_limit = d.slope_limit;
  c.skin = d.skin_width;
  c.step_offset = d.step_offset;
  c.hit_report = d.hit_report;
  bool valid = d.up_direction == kKitControllerUpZ && std::isfinite(c.slope_limit) && NotNegative(c.skin) &&
               NotNegative(c.step_offset);
  const double position[3] = {d.position[0], d.position[1], d.position[2]};
  valid = valid && Finite(position[0]) && Finite(position[1]) && Finite(position[2]);
  // The description was checked only for its common part; the box and capsule forms are read at
  // their own size, so that size is checked too. An unknown type falls through to invalid.
  if (c.type == KitControllerType::kBox && l.memory->IsAccessible(desc, sizeof(KitBoxControllerDescRecord))) {
    const KitBoxControllerDescRecord& b = Record<KitBoxControllerDescRecord>(l, desc);
    c.extents = {b.extents[0], b.extents[1], b.extents[2]};
    valid = valid && Positive(c.extents.x) && Positive(c.extents.y) && Positive(c.extents.z);
  } else if (c.type == KitControllerType::kCapsule &&
             l.memory->IsAccessible(desc, sizeof(KitCapsuleControllerDescRecord))) {
    const KitCapsuleControllerDescRecord& k = Record<KitCapsuleControllerDescRecord>(l, desc);
    c.radius = k.radius;
    c.height = k.height;
    // A capsule may have height 0, which makes it a sphere, but its radius has to be above 0.
    valid = valid && Positive(c.radius) && NotNegative(c.height);
  } else {
    valid = false;
  }
  if (!valid) {
    ORVIX_LOG_WARN(ControllerLog(), "ControllerManagerCreateController: description {:#010x} (type {}) is not valid",
                   desc, c.type);
    return 0;
  }
  KitActorDesc actor;
  actor.global_pose.position = {float(position[0]), float(position[1]), float(position[2])};
  actor.shapes.push_back(ProxyShape(c));
  KitBodyDesc body;
  body.mass = 1;
  // Kinematic, so the simulation does not push the proxy about; it goes where StorePosition puts
  // it.
  body.flags |= KitBodyFlag::kKinematic;
  actor.body = body;
  c.actor = KitSceneCreateActor(scene, actor);
  // Each step runs only if the one before succeeded, so the single test of controller below covers
  // all three failures, and the cleanup undoes whatever was made.
  const uint32_t manager = c.actor != 0 ? NewZeroedBlock(l, sizeof(KitControllerManagerRecord)) : 0;
  const uint32_t controller = manager != 0 ? NewZeroedBlock(l, sizeof(KitControllerRecord)) : 0;
  if (controller == 0) {
    ORVIX_LOG_ERROR(ControllerLog(), "ControllerManagerCreateController: no proxy actor or no guest memory");
    console::GuestFree(manager);
    if (c.actor != 0) KitSceneReleaseActor(scene, c.actor);
    return 0;
  }
  c.handle = controller;
  c.manager = manager;
  KitControllerManagerList& list = Record<KitControllerManagerList>(l, l.managers);
  KitControllerManagerRecord& m = Record<KitControllerManagerRecord>(l, manager);
  m.class_table = l.manager_class;
  m.kind = uint32_t(KitObjectKind::kControllerManager);
  m.serial = ++l.serial;
  m.controller = controller;
  // New managers go to the front of the list, so it runs from newest to oldest.
  m.next = list.first;
  list.first = manager;
  list.count = list.count + 1;
  KitControllerRecord& r = Record<KitControllerRecord>(l, controller);
  r.class_table = l.controller_class;
  r.manager = manager;
  r.kind = uint32_t(KitObjectKind::kController);
  r.serial = ++l.serial;
  r.type = c.type;
  r.actor = c.actor;
  for (int i = 0; i < 3; ++i) r.position[i] = r.previous_position[i] = position[i];
  l.controllers[controller] = c;
  l.manager_controller[manager] = controller;
  KitRecordCall("ControllerManagerCreateController", managers,
                {double(c.type), position[0], position[1], position[2], c.slope_limit, c.skin, c.step_offset});
  return controller;
}

// Ends a controller through its manager's handle. An unknown or already released handle is logged
// and changes nothing. The flags are only recorded.
void KitControllerManagerRelease(uint32_t manager, uint32_t flags) {
  KitLock lock;
  Layer& l = CurrentLayer();
  const auto it = l.manager_controller.find(manager);
  if (it == l.manager_controller.end()) {
    ORVIX_LOG_WARN(ControllerLog(), "ControllerManagerRelease: {:#010x} names no live manager; nothing done", manager);
    return;
  }
  const uint32_t controller = it->second;
  l.manager_controller.erase(it);
  Unlink(l, manager);
  // Copied before the erase, since the scene and actor are still needed to release the proxy.
  const ControllerObject c = l.controllers[controller];
  l.controllers.erase(controller);
  KitSceneReleaseActor(c.scene, c.actor);
  ReleaseRecords(l, controller, manager);
  KitRecordCall("ControllerManagerRelease", manager, {double(flags)});
}
TARN_GUEST_FUNCTION(KitControllerManagerRelease);

// Moves the controller and reports what it touched. The flags are cleared first, so a call that
// returns early reports no collision. Sharpness is recorded but has no part in the result.
void KitControllerMove(uint32_t controller, KitVec3 displacement, uint32_t active_groups, float min_distance,
                       uint32_t* collision_flags, float sharpness) {
  *collision_flags = 0;
  MoveResult result;
  // The report address and the touches are carried out of the locked block, because the
  // controller's entry may not be used after the lock is let go.
  uint32_t report = 0;
  {
    KitLock lock;
    Layer& l = CurrentLayer();
    KitRecordCall("ControllerMove", controller,
                  {displacement.x, displacement.y, displacement.z, double(active_groups), min_distance, sharpness});
    ControllerObject* c = FindController(l, controller, "ControllerMove");
    if (c == nullptr) return;
    btDiscreteDynamicsWorld* world = KitSceneWorld(c->scene);
    const btVector3 d(displacement.x, displacement.y, displacement.z);
    if (world == nullptr || !std::isfinite(d.x()) || !std::isfinite(d.y()) || !std::isfinite(d.z())) {
      ORVIX_LOG_WARN(ControllerLog(), "ControllerMove: controller {:#010x} without a scene or with a move that is not finite",
                     controller);
      return;
    }
    const std::unique_ptr<btConvexShape> volume = Volume(*c);
    Sweeper s;
    s.world = world;
    s.volume = volume.get();
    s.self = KitActorBody(c->actor);
    s.active_groups = active_groups;
    s.skin = c->skin;
    s.min_distance = std::isfinite(min_distance) ? std::max(min_distance, 0.0f) : 0.0f;
    s.walkable = c->slope_limit;
    // Distance from centre to bottom: extents.z for a box, and for a capsule the radius plus half
    // the height, so radius 0.5 and height 1 give 1.
    s.foot = c->type == KitControllerType::kBox ? c->extents.z : c->radius + c->height / 2;
    const btVector3 start = Position(l, *c);
    const bool sideways = d.x() != 0 || d.y() != 0;
    // A move with no sideways part gets no step, so a standing or falling controller is not lifted
    // first. When a step's landing is refused, the second attempt replaces the whole result, so
    // flags and touches of the refused one are not reported.
    result = MoveWithStep(s, start, d, sideways ? c->step_offset : 0.0f);
    // Landing by way of the step on a slope too steep to stand on, or higher than the step offset
    // reaches: the move again without the step.
    if (result.landing_refused && sideways && c->step_offset > 0) result = MoveWithStep(s, start, d, 0);
    const double p[3] = {result.position.x(), result.position.y(), result.position.z()};
    StorePosition(l, *c, p);
    *collision_flags = result.flags;
    report = c->hit_report;
  }
  // Runs after the new position and flags are stored, so a guest routine that asks for the
  // position gets the moved one.
  DeliverTouches(controller, report, result.touches);
}

// Puts the controller at the position directly, without sweeping, so nothing on the way stops it.
// A position that is not finite returns false and leaves the old one.
bool KitControllerSetPosition(uint32_t controller, const double position[3]) {
  KitLock lock;
  Layer& l = CurrentLayer();
  KitRecordCall("ControllerSetPosition", controller, {position[0], position[1], position[2]});
  ControllerObject* c = FindController(l, controller, "ControllerSetPosition");
  if (c == nullptr || !Finite(position[0]) || !Finite(position[1]) || !Finite(position[2])) return false;
  StorePosition(l, *c, position);
  return true;
}

bool KitControllerGetPosition(uint32_t controller, double out[3]) {
  KitLock lock;
  Layer& l = CurrentLayer();
  ControllerObject* c = FindController(l, controller, "ControllerGetPosition");
  if (c == nullptr) return false;
  // Read from the guest record, so the doubles come back without the rounding the proxy's copy
  // has.
  const KitControllerRecord& r = Record<KitControllerRecord>(l, controller);
  for (int i = 0; i < 3; ++i) out[i] = r.position[i];
  return true;
}

void KitControllerSetStepOffset(uint32_t controller, float offset) {
  KitLock lock;
  KitRecordCall("ControllerSetStepOffset", controller, {offset});
  ControllerObject* c = FindController(CurrentLayer(), controller, "ControllerSetStepOffset");
  // A negative or non-finite offset is ignored and the earlier one stays in force.
  if (c != nullptr && NotNegative(offset)) c->step_offset = offset;
}

// Answers 0 for a handle with no live controller, which looks the same as an offset of 0; the log
// tells them apart.
float KitControllerGetStepOffset(uint32_t controller) {
  KitLock lock;
  const ControllerObject* c = FindController(CurrentLayer(), controller, "ControllerGetStepOffset");
  return c != nullptr ? c->step_offset : 0.0f;
}

float KitControllerGetSlopeLimit(uint32_t controller) {
  KitLock lock;
  const ControllerObject* c = FindController(CurrentLayer(), controller, "ControllerGetSlopeLimit");
  return c != nullptr ? c->slope_limit : 0.0f;
}

float KitControllerGetSkinWidth(uint32_t controller) {
  KitLock lock;
  const ControllerObject* c = FindController(CurrentLayer(), controller, "ControllerGetSkinWidth");
  return c != nullptr ? c->skin : 0.0f;
}

uint32_t KitControllerGetActor(uint32_t controller) {
  KitLock lock;
  const ControllerObject* c = FindController(CurrentLayer(), controller, "ControllerGetActor");
  return c != nullptr ? c->actor : 0;
}

uint32_t KitControllerGetType(uint32_t controller) {
  KitLock lock;
  const ControllerObject* c = FindController(CurrentLayer(), controller, "ControllerGetType");
  // No controller is answered with all bits set, not with 0 as in the getters above.
  return c != nullptr ? c->type : 0xFFFFFFFFu;
}

bool KitBoxControllerGetExtents(uint32_t controller, KitVec3* extents) {
  KitLock lock;
  const ControllerObject* c = FindController(CurrentLayer(), controller, "BoxControllerGetExtents");
  if (c == nullptr || c->type != KitControllerType::kBox) return false;
  *extents = c->extents;
  return true;
}

// Changes the host entry, which the next move sweeps, and the proxy shape, which others meet; both
// have to agree. The centre stays put, so raising extents.z from 1 to 1.2 lowers the bottom by
// 0.2.
bool KitBoxControllerSetExtents(uint32_t controller, KitVec3 extents) {
  KitLock lock;
  KitRecordCall("BoxControllerSetExtents", controller, {extents.x, extents.y, extents.z});
  ControllerObject* c = FindController(CurrentLayer(), controller, "BoxControllerSetExtents");
  if (c == nullptr || c->type != KitControllerType::kBox || !Positive(extents.x) || !Positive(extents.y) ||
      !Positive(extents.z)) {
    return false;
  }
  c->extents = extents;
  KitBoxShapeSetDimensions(ProxyShapeHandle(*c), extents);
  return true;
}

float KitCapsuleControllerGetRadius(uint32_t controller) {
  KitLock lock;
  const ControllerObject* c = FindController(CurrentLayer(), controller, "CapsuleControllerGetRadius");
  return c != nullptr && c->type == KitControllerType::kCapsule ? c->radius : 0.0f;
}

float KitCapsuleControllerGetHeight(uint32_t controller) {
  KitLock lock;
  const ControllerObject* c = FindController(CurrentLayer(), controller, "CapsuleControllerGetHeight");
  return c != nullptr && c->type == KitControllerType::kCapsule ? c->height : 0.0f;
}

bool KitCapsuleControllerSetRadius(uint32_t controller, float radius) {
  KitLock lock;
  KitRecordCall("CapsuleControllerSetRadius", controller, {radius});
  ControllerObject* c = FindController(CurrentLayer(), controller, "CapsuleControllerSetRadius");
  if (c == nullptr || c->type != KitControllerType::kCapsule || !Positive(radius)) return false;
  c->radius = radius;
  KitCapsuleShapeSetRadius(ProxyShapeHandle(*c), radius);
  return true;
}

// The centre stays where it is, so going from height 1 to 2 moves the top up and the bottom down
// by 0.5 each. Zero is accepted.
bool KitCapsuleControllerSetHeight(uint32_t controller, float height) {
  KitLock lock;
  KitRecordCall("CapsuleControllerSetHeight", controller, {height});
  ControllerObject* c = FindController(CurrentLayer(), controller, "CapsuleControllerSetHeight");
  if (c == nullptr || c->type != KitControllerType::kCapsule || !NotNegative(height)) return false;
  c->height = height;
  KitCapsuleShapeSetHeight(ProxyShapeHandle(*c), height);
  return true;
}

namespace {

// Any contact of the probe with a shape that passes the filter.
struct OverlapProbe : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* probe = nullptr;
  const btCollisionObject* ignored = nullptr;
  uint32_t shapes_type = 0;
  uint32_t active_groups = 0;
  bool found = false;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    // Once something is found the remaining objects are skipped, since one contact is enough for
    // the answer.
    if (found || object == probe || object == ignored) return false;
    const uint32_t actor = KitActorOfCollisionObject(object);
    if (actor == 0) return false;
    // An actor is either dynamic or static here, and shapes_type is a mask that may ask for both.
    const uint32_t wanted = KitActorIsDynamic(actor) ? KitShapesType::kDynamic : KitShapesType::kStatic;
    return (shapes_type & wanted) != 0;
  }
  btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper* b, int, int) override {
    // Bullet may hand over the pair in either order, so the side that is not the probe is picked
    // out.
    const btCollisionObjectWrapper* other = a->getCollisionObject() == probe ? b : a;
    uint32_t shape = 0;
    // For a mesh or compound the contact can name an inner piece that is no kit shape itself, so
    // the walk goes up through the parents to the first one that is.
    for (const btCollisionObjectWrapper* w = other; w != nullptr && shape == 0; w = w->m_parent) {
      shape = KitShapeOfCollisionShape(w->getCollisionShape());
    }
    const uint32_t actor = KitActorOfCollisionObject(other->getCollisionObject());
    // Bullet can report points that are still a small gap apart; only a distance of 0 or less
    // counts as overlap.
    if (point.getDistance() <= 0 && ShapeBlocks(actor, shape, active_groups)) found = true;
    return 0;
  }
};

}  // namespace

// Tells whether the capsule touches a shape of the wanted kinds and groups. A missing scene or an
// invalid capsule is logged and answered with false, the same as no overlap.
bool KitSceneCheckOverlapCapsule(uint32_t scene, const KitCapsule& capsule, uint32_t shapes_type,
                                 uint32_t active_groups, uint32_t ignore_actor) {
  KitLock lock;
  KitRecordCall("SceneCheckOverlapCapsule", scene,
                {capsule.p0.x, capsule.p0.y, capsule.p0.z, capsule.p1.x, capsule.p1.y, capsule.p1.z, capsule.radius,
                 double(shapes_type), double(active_groups)});
  btDiscreteDynamicsWorld* world = KitSceneWorld(scene);
  btTransform pose;
  const std::unique_ptr<btCapsuleShapeZ> shape = CapsuleProbe(capsule, &pose);
  if (world == nullptr || shape == nullptr) {
    ORVIX_LOG_WARN(ControllerLog(), "SceneCheckOverlapCapsule: no scene {:#010x} or a capsule that is not valid", scene);
    return false;
  }
  // A temporary object that is never added to the world; its shape is owned by the pointer above
  // and has to live until the test is done.
  btCollisionObject probe;
  probe.setCollisionShape(shape.get());
  probe.setWorldTransform(pose);
  OverlapProbe result;
  result.probe = &probe;
  // Leaving one actor out lets a caller test the room around a controller without meeting its own
  // proxy.
  result.ignored = ignore_actor != 0 ? KitActorBody(ignore_actor) : nullptr;
  result.shapes_type = shapes_type;
  result.active_groups = active_groups;
  world->contactTest(&probe, result);
  return result.found;
}

uint32_t KitControllerLiveCount() {
  KitLock lock;
  Layer& l = CurrentLayer();
  // Controllers whose scene is gone are dropped first, so they are not counted.
  DropOrphans(l);
  return uint32_t(l.controllers.size());
}

}  // namespace orvix::physics
