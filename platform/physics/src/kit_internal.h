// The host objects behind the kit's records, shared by the kit's files. Every function here expects
// the caller to hold KitMutex.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "kit_objects.h"
#include "orvix/physics/kit.h"

namespace orvix::physics {

inline btVector3 ToBt(KitVec3 v) { return {v.x, v.y, v.z}; }
inline KitVec3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btTransform ToBt(const KitPose& pose);
KitPose FromBt(const btTransform& t);
btMatrix3x3 ToBt(const KitMat33& m);
KitMat33 FromBt(const btMatrix3x3& m);
bool Finite(KitVec3 v);
bool Finite(const KitPose& pose);
bool Finite(const KitMat33& m);
// A payload that is not finite would leave a Bullet body non-finite for good: refused (logged),
// true when not finite.
bool RefuseNonFinite(bool finite, const char* call, uint32_t handle);

struct KitSceneObject;

struct KitSdkObject : KitObject {
  std::array<float, KitParameter::kCount> parameters{};
};

struct KitMaterialObject : KitObject {
  uint32_t scene = 0;
  uint32_t index = 0;
  KitMaterialDesc desc;
};

struct KitMeshObject : KitObject {
  bool convex = false;
  KitTriangleMeshArrays arrays;
  uint32_t owned_block = 0;  // the kit's own guest copy of a cooked mesh's arrays (console allocator)
  std::vector<int32_t> indices;
  std::vector<float> positions;
  std::unique_ptr<btTriangleIndexVertexArray> view;
  std::unique_ptr<btBvhTriangleMeshShape> tree;  // triangle meshes
  std::vector<btVector3> hull;                   // convex meshes
  uint32_t references = 0;
};

struct KitCcdSkeletonObject : KitObject {
  std::vector<btVector3> points;
  uint32_t references = 0;
};

struct KitShapeObject : KitObject {
  uint32_t actor = 0;
  uint32_t scene = 0;
  uint32_t type = 0;
  KitShapeDesc desc;                        // flags, group, material, mask, kind fields as they are now
  std::unique_ptr<btCollisionShape> shape;  // the Bullet child of the actor's compound
};

// A frame kept with its inverse, made when the frame is set: an actor's poses, its joints' frames
// and its compound's children read the inverse of its mass frame at every call.
class KitFrameAndInverse {
 public:
  const btTransform& frame() const { return frame_; }
  const btTransform& inverse() const { return inverse_; }
  void Set(const btTransform& frame) {
    frame_ = frame;
    inverse_ = frame.inverse();
  }

 private:
  btTransform frame_ = btTransform::getIdentity();
  btTransform inverse_ = btTransform::getIdentity().inverse();  // as inverse() makes it (its origin is -0)
};

struct KitActorObject : KitObject {
  uint32_t scene = 0;
  KitSceneObject* scene_object = nullptr;  // the scene's host object: it releases its actors before it goes
  bool dynamic = false;
  uint32_t body_flags = 0;
  uint32_t actor_flags = 0;
  uint16_t group = 0;
  std::vector<uint32_t> shapes;  // creation order
  std::vector<uint32_t> joints;  // the joints that hold the actor
  // Holds the shapes, each child naming its kit shape; none while the actor has no shape or one
  // that stands at the mass frame (the body then collides through that shape itself).
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btRigidBody> body;
  KitFrameAndInverse mass_frame;  // the mass frame in the actor's frame
  float mass = 0;
  btVector3 inertia{0, 0, 0};
  float max_angular_velocity = 7.0f;
  float sleep_linear = -1, sleep_angular = -1;
  float linear_damping = 0, angular_damping = 0.05f;
  uint64_t entered_at_step = 0;  // the scene's step count when the body entered its world
  bool settings_pending = false;  // its body waits for KitApplyPendingBodies
  bool shapes_pending = false;    // its body's shape, compound children and bounds wait for it too
  bool kinematic_pending = false;  // a kinematic apply was among those folded into the pending one
  // A new body enters the world at the next apply, with its shapes arranged: it meets the others'
  // bounds once, where it ends, not at the place a build makes it.
  bool entry_pending = false;
};

struct KitLimitPlane {
  KitVec3 normal;
  float d = 0;
  float restitution = 0;
};

struct KitJointObject : KitObject {
  uint32_t scene = 0;
  KitJointDesc desc;
  // The actors of desc.actor, null for the world: a joint goes before either of its actors.
  KitActorObject* actors[2] = {nullptr, nullptr};
  KitVec3 limit_point;
  bool limit_point_on_actor2 = true;
  std::vector<KitLimitPlane> planes;
  size_t plane_cursor = 0;
  bool broken = false;
  bool changed = false;  // the constraint waits for a rebuild to the settings (in the scene's list)
  std::unique_ptr<btTypedConstraint> constraint;
};

struct KitEffectorObject : KitObject {
  uint32_t scene = 0;
  KitSpringAndDamperEffectorDesc desc;
  KitVec3 local[2];  // the points in their bodies' frames (world points for the world)
};

// A report the step owes a report object, delivered after the lock is left.
struct KitPendingReport {
  uint32_t report = 0;
  uint32_t slot = 0;             // byte offset of the routine in the report's class table
  uint32_t args[3] = {0, 0, 0};  // after the report object
  uint32_t arg_count = 0;
  bool float_first = false;  // joint break: (report, f1 impulse, joint)
  float f = 0;
  uint32_t block = 0;          // guest scratch to give back after the call
  uint32_t release_joint = 0;  // joint break: the joint to release when the report agrees
};

struct KitSceneObject : KitObject {
  KitSceneDesc desc;
  uint32_t sdk = 0;
  std::unique_ptr<btDefaultCollisionConfiguration> config;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btBroadphaseInterface> broadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  uint32_t filter_ops[3] = {KitFilterOp::kAnd, KitFilterOp::kAnd, KitFilterOp::kAnd};
  bool filter_bool = false;
  KitGroupsMask filter_constant[2];
  std::map<uint32_t, uint32_t> group_pair_flags;                       // key: smaller group << 16 | larger
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> shape_pair_flags;  // smaller handle first
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> actor_pair_flags;  // smaller handle first
  uint32_t contact_report = 0, trigger_report = 0, notify = 0;
  // By index, with its host object, which a contact point reads without a look-up; 0 and null
  // where none.
  struct MaterialSlot {
    uint32_t handle = 0;
    KitMaterialObject* object = nullptr;
  };
  std::vector<MaterialSlot> materials;
  std::vector<uint32_t> actors;
  std::vector<uint32_t> joints;
  std::vector<uint32_t> changed_joints;  // joints whose constraints the next step rebuilds first
  std::vector<uint32_t> effectors;
  float pending = 0;
  bool step_recorded = false;
  uint64_t steps = 0;  // the times the world was stepped
  std::vector<std::pair<uint32_t, uint32_t>> touching;       // actor pairs touching after the last step, sorted
  std::set<std::pair<uint32_t, uint32_t>> trigger_overlaps;  // (trigger shape, other shape)
  uint32_t trigger_shapes = 0;  // shapes with kTriggerEnable: none, and a step scans no trigger
};

// Keeps the scene's count of trigger shapes (any trigger status asked for) as a shape's flags go
// from old to flags.
inline void CountTriggerShape(KitSceneObject* scene, uint32_t old, uint32_t flags) {
  const bool was = (old & KitShapeFlag::kTriggerEnable) != 0, is = (flags & KitShapeFlag::kTriggerEnable) != 0;
  if (scene == nullptr || was == is) return;
  if (is) {
    ++scene->trigger_shapes;
  } else {
    --scene->trigger_shapes;
  }
}

// The shape flags that decide whether a shape pair makes contacts.
inline constexpr uint32_t kKitShapePairFlags = KitShapeFlag::kDisableCollision | KitShapeFlag::kTriggerEnable;

// A kit actor's body and a kit shape's Bullet shape carry their host object in the user pointer,
// marked by this word in the second user index: the step's callbacks reach them without a
// look-up. Each host object owns what points to it, so the pointer never outlives it.
inline constexpr int kKitBulletTag = 0x4B495442;
// Inline: the near callback, the contact callback and the step's manifold walk ask for every pair.
inline KitActorObject* ActorOfBody(const btCollisionObject* object) {
  if (object == nullptr || object->getUserIndex2() != kKitBulletTag) return nullptr;
  return static_cast<KitActorObject*>(object->getUserPointer());
}
inline KitShapeObject* ShapeOfBulletShape(const btCollisionShape* shape) {
  if (shape == nullptr || shape->getUserIndex2() != kKitBulletTag) return nullptr;
  return static_cast<KitShapeObject*>(shape->getUserPointer());
}
void TagBulletShape(btCollisionShape& built, KitShapeObject& shape);

// The actor's pose: its body stands at its mass frame.
inline btTransform ActorPose(const KitActorObject& a) { return a.body->getWorldTransform() * a.mass_frame.inverse(); }

// Counts the changes that may turn an actor pair's filter verdict (an actor's flags or group, a
// shape's flags, group or mask, the scene's pair flags and filter, the shape a body collides
// through): the near callback keeps each pair's verdict until the count moves.
inline uint32_t& KitPairFilterGeneration() {
  static uint32_t generation = 1;
  return generation;
}

// Lookups with the kind checked; null (logged with call) otherwise.
KitSceneObject* FindScene(uint32_t scene, const char* call);
KitActorObject* FindActor(uint32_t actor, const char* call);
KitShapeObject* FindShape(uint32_t shape, const char* call);
KitMaterialObject* FindMaterial(uint32_t material, const char* call);
// The two shapes' materials (of their scene) combined into a new contact point between them.
void CombineMaterialsAtContact(btManifoldPoint& point, const KitSceneObject& scene, const KitShapeObject& s0,
                               const KitShapeObject& s1);
KitJointObject* FindJoint(uint32_t joint, const char* call);
// A live object without a log line (for lookups whose miss is normal).
KitSceneObject* PeekScene(uint32_t scene);
KitActorObject* PeekActor(uint32_t actor);
KitShapeObject* PeekShape(uint32_t shape);
KitMeshObject* PeekMesh(uint32_t mesh, bool convex);

// The scene's filter on two groups masks.
bool GroupsMaskPasses(const KitSceneObject& scene, const KitGroupsMask& a, const KitGroupsMask& b);
// Whether two shapes of different actors may touch: shape flags, shape pair flags, groups masks.
bool ShapePairCollides(const KitSceneObject& scene, const KitShapeObject& a, const KitShapeObject& b);
// Drops the cached contacts of an actor, so that a change of its filtering takes effect at once.
// Costly (it walks every cached pair of the scene): callers make it only when the filtering changed.
void RefreshActorPairs(KitActorObject& actor);

// Records a shape description as a call: type, flags, group, material, skeleton, density, mass,
// skin width, the groups mask's four words, the local position, radius, the three dimensions,
// height, capsule flags, the plane's normal and distance, mesh, mesh flags.
void RecordShapeDesc(const char* call, uint32_t object, const KitShapeDesc& desc);
// Shapes: build the Bullet shape of a description (null when it is not valid), release an actor's.
std::unique_ptr<btCollisionShape> BuildShape(const KitShapeDesc& desc, bool dynamic_actor);
// AddShape takes the Bullet shape already built from desc when given one.
uint32_t AddShape(KitActorObject& actor, const KitShapeDesc& desc, std::unique_ptr<btCollisionShape> built = nullptr);
void RemoveShape(KitActorObject& actor, uint32_t shape);
// The shape's pose in the world.
btTransform ShapeWorldTransform(const KitShapeObject& shape);
// After a shape came, went, changed its size or its local pose: the body's collision shape, the
// compound's children, the actor's bounds and its cached contacts follow at the next call that
// applies the pending bodies (at once for an actor outside the world), so that a build's shapes
// and weighing arrange the actor once.
void RebuildCompound(KitActorObject& actor);
// The body's collision shape and the compound's children as the actor's shapes and mass frame stand
// now: at once, for a shape whose Bullet shape goes while the body may collide through it.
void PlaceChildren(KitActorObject& actor);
// Releases an actor with its shapes, whatever joins or references it, and the collision skeletons
// that only its shapes held.
void ReleaseActor(KitSceneObject& scene, uint32_t actor);
// Drops the pending applies without making them, for a registry that lets its objects go.
void ForgetPendingBodies();
void ReleaseJointObject(KitSceneObject& scene, uint32_t joint);
// Joints take their settings at once and their constraints before the next step: the changed
// joints' constraints rebuilt to their settings.
void RebuildChangedJoints(KitSceneObject& scene);
// After an actor's mass frame moved: its joints' constraints, which stand in it, are rebuilt.
void ActorMassFrameChanged(KitActorObject& actor);
void ReleaseEffectorObject(KitSceneObject& scene, uint32_t effector);

// Before every substep: effectors, distance joints and limit planes act, angular speeds are capped.
void ApplyEffectors(KitSceneObject& scene, float dt);
void CapAngularVelocities(KitSceneObject& scene);
void CollectBrokenJoints(KitSceneObject& scene, std::vector<KitPendingReport>* reports);
// Whether two Bullet shapes at their poses touch or overlap.
bool CollisionShapesTouch(KitSceneObject& scene, const btCollisionShape* a, const btTransform& ta,
                          const btCollisionShape* b, const btTransform& tb);
// A Bullet capsule standing on the capsule's segment (its axis turned from z onto it) and its pose;
// null when the capsule is not finite with a positive radius.
std::unique_ptr<btCapsuleShapeZ> CapsuleProbe(const KitCapsule& capsule, btTransform* pose);
// Whether positions (x, y, z after each other) can be collided with: every coordinate finite and
// within kKitMeshCoordinateLimit, and for a hull four points that are not coplanar (a hull of one
// point, a line or a plane has no inside, and what rests on it falls through). Logs why not,
// under call's name.
bool MeshPositionsUsable(const std::vector<float>& positions, bool convex, const char* call);
// Checks and copies a mesh's guest arrays into mesh (a convex mesh's vertices become its hull);
// false when they are not a mesh the kit takes.
bool ReadMeshArrays(const KitTriangleMeshArrays& arrays, bool convex, KitMeshObject* mesh);
// Guest memory for a record the kit hands a report, from the console allocator; 0 when none.
uint32_t ScratchBlock(uint32_t size);
// The routine at slot of a report object's class table, 0 when the report or its table is not in
// guest memory.
uint32_t ReportRoutine(uint32_t report, uint32_t slot);
// Calls the pending reports in order on the calling thread's guest context; the caller does not
// hold KitMutex.
void DeliverReports(std::vector<KitPendingReport>& reports);
// Calls one guest routine with integer arguments, the result from r3; 0 (logged) without a guest
// context.
uint32_t CallGuest(uint32_t routine, std::initializer_list<uint32_t> args);

}  // namespace orvix::physics
