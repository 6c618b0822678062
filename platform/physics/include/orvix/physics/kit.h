// The physics kit as the game calls it: the SDK with its parameters and cooking defaults, one
// scene with its collision filtering, materials, actors with their bodies and shapes, joints and
// spring-and-damper effectors, scene ray and sphere queries, the step (simulate, then fetch the
// results) and the meshes cooked from the game's streams.
//
// Handles are guest addresses of kit object records (kit_records.h). A handle that names no live
// object of the kind a call expects makes the call do nothing (logged) and read back zeros, false or
// the identity: replays can name objects released earlier in the same replay. Every call is safe
// from any thread (one lock around the library); the report objects are called without it.
//
// Poses are the kit's: a rotation applied to column vectors and a position. The game's matrices are
// row-vector matrices; KitPoseFromRows and KitPoseToRows convert.
//
// simulate only records the step; fetchResults runs it and then calls the report objects, so that
// reads between the two see the state before the step, as they would while the kit steps in the
// background.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "orvix/physics/kit_records.h"

namespace orvix::physics {

struct KitVec3 {
  float x = 0, y = 0, z = 0;
};
inline bool operator==(const KitVec3& a, const KitVec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Element [i][j] is row i, column j; applied to column vectors.
struct KitMat33 {
  float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// A new object stands at the identity pose.
struct KitPose {
  float rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  KitVec3 position;
};

// x, y, z, w.
struct KitQuat {
  float x = 0, y = 0, z = 0, w = 1;
};

// The four words of a shape's (or a query's) groups mask.
struct KitGroupsMask {
  uint32_t bits0 = 0, bits1 = 0, bits2 = 0, bits3 = 0;
};
inline bool operator==(const KitGroupsMask& a, const KitGroupsMask& b) {
  return a.bits0 == b.bits0 && a.bits1 == b.bits1 && a.bits2 == b.bits2 && a.bits3 == b.bits3;
}

struct KitBounds {
  KitVec3 min, max;
};

inline constexpr float kKitMaxFloat = std::numeric_limits<float>::max();

// ---------------------------------------------------------------------------------------------
// Game matrices (row vectors, translation in row 3: 16 floats) to kit poses and back: the 3×3 block
// is transposed, the translation copied.
KitPose KitPoseFromRows(const float rows[16]);
void KitPoseToRows(const KitPose& pose, float rows[16]);

// ---------------------------------------------------------------------------------------------
// SDK, foundation and cooking.

// The SDK parameters the game sets; the others keep the kit's defaults.
struct KitParameter {
  static constexpr uint32_t kPenalty = 0;  // penetration depth the solver allows
  static constexpr uint32_t kSleepLinearVelocitySquared = 2;
  static constexpr uint32_t kSleepAngularVelocitySquared = 3;
  static constexpr uint32_t kBounceThreshold = 4;
  static constexpr uint32_t kDynamicFrictionScaling = 5;
  static constexpr uint32_t kStaticFrictionScaling = 6;
  static constexpr uint32_t kContinuousCollision = 8;
  static constexpr uint32_t kCount = 128;  // parameters past this are refused
};

// The SDK (created on the first call; the same handle until KitSdkRelease or KitReset).
uint32_t KitSdkGetSingleton();
void KitSdkRelease(uint32_t sdk);
// The foundation; 0 when one exists already (the kit makes one per process).
uint32_t KitFoundationInitOnce();
void KitFoundationRelease(uint32_t foundation);
void KitSdkSetParameter(uint32_t sdk, uint32_t parameter, float value);
float KitSdkGetParameter(uint32_t sdk, uint32_t parameter);

struct KitCookingParams {
  uint32_t target_platform = 0;
  float skin_width = 0.025f;
  bool hint_collision_speed = false;
};
void KitCookingSetParams(const KitCookingParams& params);
KitCookingParams KitCookingGetParams();

// ---------------------------------------------------------------------------------------------
// Scene.

struct KitSceneDesc {
  KitVec3 gravity;
  float max_timestep = 1.0f / 60.0f;
  uint32_t max_iterations = 8;
  uint32_t timestep_method = 0;  // 0 fixed: whole substeps of max_timestep; 1 variable: one step
  uint32_t broad_phase = 2;
  uint32_t sim_type = 0;
  uint32_t flags = 0;
  bool ground_plane = false;
  bool bounds_planes = false;
  bool collision_detection = true;
  std::optional<KitBounds> max_bounds;  // none: unbounded
};

uint32_t KitSdkCreateScene(uint32_t sdk, const KitSceneDesc& desc);
void KitSdkReleaseScene(uint32_t sdk, uint32_t scene);

// Group filtering: a pair of groups masks (or a query's mask and a shape's) passes when
// bool == ((A op0 K0) op2 (B op1 K1)) is non-zero, K0 and K1 being the two filter constants.
struct KitFilterOp {
  static constexpr uint32_t kAnd = 0;
  static constexpr uint32_t kOr = 1;
  static constexpr uint32_t kXor = 2;
  static constexpr uint32_t kNand = 3;
  static constexpr uint32_t kNor = 4;
  static constexpr uint32_t kNxor = 5;
  static constexpr uint32_t kSwapAnd = 6;  // (A0 & B2, A1 & B3, A2 & B0, A3 & B1)
};
void KitSceneSetFilterOps(uint32_t scene, uint32_t op0, uint32_t op1, uint32_t op2);
void KitSceneSetFilterBool(uint32_t scene, bool flag);
void KitSceneSetFilterConstant0(uint32_t scene, const KitGroupsMask& mask);
void KitSceneSetFilterConstant1(uint32_t scene, const KitGroupsMask& mask);
// The scene's filter applied to two masks.
bool KitSceneGroupsMaskPasses(uint32_t scene, const KitGroupsMask& a, const KitGroupsMask& b);

void KitSceneSetGravity(uint32_t scene, KitVec3 gravity);
KitVec3 KitSceneGetGravity(uint32_t scene);

// Contact reporting between actor groups (below kKitGroupCount).
inline constexpr uint32_t kKitGroupCount = 0x10000;
struct KitContactPairFlag {
  static constexpr uint32_t kIgnorePair = 0x01;
  static constexpr uint32_t kStartTouch = 0x02;
  static constexpr uint32_t kEndTouch = 0x04;
  static constexpr uint32_t kTouch = 0x08;
};
void KitSceneSetActorGroupPairFlags(uint32_t scene, uint32_t group0, uint32_t group1, uint32_t flags);
uint32_t KitSceneGetActorGroupPairFlags(uint32_t scene, uint32_t group0, uint32_t group1);
// Per pair of shapes: kIgnorePair makes the two never collide.
void KitSceneSetShapePairFlags(uint32_t scene, uint32_t shape0, uint32_t shape1, uint32_t flags);
uint32_t KitSceneGetShapePairFlags(uint32_t scene, uint32_t shape0, uint32_t shape1);
// Per pair of actors, as for shapes: kIgnorePair makes every shape of one never collide with any
// shape of the other.
void KitSceneSetActorPairFlags(uint32_t scene, uint32_t actor0, uint32_t actor1, uint32_t flags);
uint32_t KitSceneGetActorPairFlags(uint32_t scene, uint32_t actor0, uint32_t actor1);

// The report objects (addresses of KitReportObject; 0 removes).
void KitSceneSetUserContactReport(uint32_t scene, uint32_t report);
void KitSceneSetUserTriggerReport(uint32_t scene, uint32_t report);
void KitSceneSetUserNotify(uint32_t scene, uint32_t report);

// The step: simulate records elapsed time; fetchResults runs it (status kKitRigidBodyFinished,
// block true) and calls the report objects. False when no step was recorded.
inline constexpr uint32_t kKitRigidBodyFinished = 1;
void KitSceneSimulate(uint32_t scene, float elapsed);
void KitSceneFlushStream(uint32_t scene);
bool KitSceneFetchResults(uint32_t scene, uint32_t status, bool block);
bool KitSceneCheckResults(uint32_t scene, uint32_t status, bool block);

// The step's timing for the next steps: the longest sub-step, the most sub-steps per step and the
// method (0 fixed, 1 variable; as in KitSceneDesc). A length that is not positive and finite, or
// another method, changes nothing (logged).
void KitSceneSetTiming(uint32_t scene, float max_timestep, uint32_t max_iterations, uint32_t method);

// ---------------------------------------------------------------------------------------------
// Materials. Index 0 is the scene's default material; created materials count up from 1.

struct KitMaterialFlag {
  static constexpr uint32_t kAnisotropic = 0x1;
  static constexpr uint32_t kDisableFriction = 0x10;
  static constexpr uint32_t kDisableStrongFriction = 0x20;
  static constexpr uint32_t kSpringContact = 0x4;
};
struct KitCombineMode {
  static constexpr uint32_t kAverage = 0;
  static constexpr uint32_t kMin = 1;
  static constexpr uint32_t kMultiply = 2;
  static constexpr uint32_t kMax = 3;
};
struct KitSpringDesc {
  float spring = 0, damper = 0, target_value = 0;
};
struct KitMaterialDesc {
  float dynamic_friction = 0, static_friction = 0, restitution = 0;
  float dynamic_friction_v = 0, static_friction_v = 0;
  KitVec3 dir_of_anisotropy{1, 0, 0};
  uint32_t flags = 0;
  uint32_t friction_combine_mode = KitCombineMode::kAverage;
  uint32_t restitution_combine_mode = KitCombineMode::kAverage;
  std::optional<KitSpringDesc> spring;
};

uint32_t KitSceneCreateMaterial(uint32_t scene, const KitMaterialDesc& desc);
void KitSceneReleaseMaterial(uint32_t scene, uint32_t material);
// 0 for an index that names no material.
uint32_t KitSceneGetMaterialFromIndex(uint32_t scene, uint32_t index);
// One past the highest index in use.
uint32_t KitSceneGetNbMaterials(uint32_t scene);
uint32_t KitMaterialGetMaterialIndex(uint32_t material);
void KitMaterialSetStaticFriction(uint32_t material, float value);
void KitMaterialSetDynamicFriction(uint32_t material, float value);
void KitMaterialSetRestitution(uint32_t material, float value);
void KitMaterialSetFrictionCombineMode(uint32_t material, uint32_t mode);
void KitMaterialSetRestitutionCombineMode(uint32_t material, uint32_t mode);
void KitMaterialSetFlags(uint32_t material, uint32_t flags);
float KitMaterialGetStaticFriction(uint32_t material);
float KitMaterialGetDynamicFriction(uint32_t material);
float KitMaterialGetRestitution(uint32_t material);
uint32_t KitMaterialGetFrictionCombineMode(uint32_t material);
uint32_t KitMaterialGetFlags(uint32_t material);

// ---------------------------------------------------------------------------------------------
// Meshes.

// Submesh 0 of a triangle mesh: triangle_count index triples (three big-endian u32 each) at indices
// and vertex_count positions (three big-endian f32 each) at positions, in guest memory.
struct KitTriangleMeshArrays {
  uint32_t triangle_count = 0;
  uint32_t indices = 0;
  uint32_t vertex_count = 0;
  uint32_t positions = 0;
};
inline constexpr uint32_t kKitMeshTriangleLimit = 1u << 20;
inline constexpr uint32_t kKitMeshVertexLimit = 1u << 20;
// The largest coordinate magnitude of a mesh's positions. Up to 2^16 units a single float still
// resolves 1/128 of a unit, finer than the contact margins Bullet works with, and squared edge
// lengths stay far from overflow; past it contacts go astray (a box falls through a square of half
// size 1e10).
inline constexpr float kKitMeshCoordinateLimit = 65536.0f;
// Points of a hull closer than this fraction of its extent to one plane count as coplanar: single
// floats round to about 1e-7 of it.
inline constexpr float kKitHullFlatness = 1.0e-5f;

// A triangle mesh over the guest arrays, which it keeps using: they must stay where they are, and
// unchanged, while the mesh exists. 0 when a count is 0 or past the limits, an array is not in
// guest memory, an index names no vertex or a position is not finite or past
// kKitMeshCoordinateLimit.
uint32_t KitTriangleMeshCreate(const KitTriangleMeshArrays& arrays);
// The stream a cooked mesh is read from, front to back, through five reads. Multi-byte reads give
// the next bytes as a big-endian value, the console's order (the kit swaps them when the stream's
// header says little-endian); a read past the end gives zeros and fails the stream. The kit bounds
// every count it reads by BytesLeft before it allocates.
class KitStream {
 public:
  virtual ~KitStream() = default;
  virtual uint8_t ReadByte() = 0;
  virtual uint16_t ReadWord() = 0;
  virtual uint32_t ReadDword() = 0;
  virtual float ReadFloat() = 0;
  virtual void ReadBuffer(void* buffer, uint32_t size) = 0;
  virtual uint32_t BytesLeft() const = 0;
  virtual bool Failed() const = 0;
};

// Meshes from cooked streams ("MESH", "CVXM"); the kit keeps its own copy of the geometry (in
// guest memory, so that the base queries can hand it out). 0 for a stream that does not parse.
uint32_t KitSdkCreateTriangleMesh(uint32_t sdk, KitStream& stream);
uint32_t KitSdkCreateConvexMesh(uint32_t sdk, KitStream& stream);
// Refused (false) while a shape uses the mesh.
bool KitSdkReleaseTriangleMesh(uint32_t sdk, uint32_t mesh);
bool KitSdkReleaseConvexMesh(uint32_t sdk, uint32_t mesh);
// The mesh's arrays (a convex mesh: its hull vertices and no triangles); false for a handle that
// names no mesh.
bool KitTriangleMeshBase(uint32_t mesh, KitTriangleMeshArrays* out);
bool KitConvexMeshBase(uint32_t mesh, KitTriangleMeshArrays* out);
// Shapes that use the mesh.
uint32_t KitTriangleMeshGetReferenceCount(uint32_t mesh);
uint32_t KitConvexMeshGetReferenceCount(uint32_t mesh);

// A collision skeleton for continuous collision: points (stride bytes apart, three big-endian f32
// each) and triangles (three big-endian u32), in guest memory, copied by the kit.
struct KitSimpleTriangleMesh {
  uint32_t num_vertices = 0;
  uint32_t num_triangles = 0;
  uint32_t point_stride_bytes = 12;
  uint32_t triangle_stride_bytes = 12;
  uint32_t points = 0;
  uint32_t triangles = 0;
  uint32_t flags = 0;
};
uint32_t KitSdkCreateCCDSkeleton(uint32_t sdk, const KitSimpleTriangleMesh& mesh);
void KitSdkReleaseCCDSkeleton(uint32_t sdk, uint32_t skeleton);

// ---------------------------------------------------------------------------------------------
// Shapes.

struct KitShapeType {
  static constexpr uint32_t kPlane = 0;
  static constexpr uint32_t kSphere = 1;
  static constexpr uint32_t kBox = 2;
  static constexpr uint32_t kCapsule = 3;
  static constexpr uint32_t kConvex = 5;
  static constexpr uint32_t kMesh = 6;
};
struct KitShapeFlag {
  static constexpr uint32_t kTriggerOnEnter = 0x01;
  static constexpr uint32_t kTriggerOnLeave = 0x02;
  static constexpr uint32_t kTriggerOnStay = 0x04;
  static constexpr uint32_t kTriggerEnable = 0x07;
  static constexpr uint32_t kVisualization = 0x08;
  static constexpr uint32_t kDisableCollision = 0x10;
  static constexpr uint32_t kFeatureIndices = 0x20;
  static constexpr uint32_t kDisableRaycasting = 0x40;
  static constexpr uint32_t kPointContactForce = 0x80;
  static constexpr uint32_t kDynamicDynamicCcd = 0x10000;
};
inline constexpr uint32_t kKitTriggerOnEnter = KitShapeFlag::kTriggerOnEnter;
inline constexpr uint32_t kKitTriggerOnLeave = KitShapeFlag::kTriggerOnLeave;
inline constexpr uint32_t kKitTriggerOnStay = KitShapeFlag::kTriggerOnStay;
struct KitCapsuleShapeFlag {
  static constexpr uint32_t kSweptShape = 0x1;
};
struct KitMeshShapeFlag {
  static constexpr uint32_t kSmoothSphereCollisions = 0x1;
  static constexpr uint32_t kDoubleSided = 0x2;
};

// The kit's default density and its marker for "compute it" (mass, skin width).
inline constexpr float kKitDefaultDensity = 1.0f;
inline constexpr float kKitDefaultMarker = -1.0f;

struct KitShapeDesc {
  uint32_t type = KitShapeType::kSphere;
  KitPose local_pose;
  uint32_t flags = KitShapeFlag::kVisualization;
  uint16_t group = 0;
  uint16_t material = 0;
  uint32_t ccd_skeleton = 0;
  float density = kKitDefaultDensity;
  float mass = kKitDefaultMarker;
  float skin_width = kKitDefaultMarker;
  uint32_t user_data = 0;
  uint32_t name = 0;
  KitGroupsMask groups_mask;
  // Kind fields.
  float radius = 1;              // sphere, capsule
  KitVec3 dimensions{1, 1, 1};   // box: half extents
  float height = 1;              // capsule: the distance between the two cap centres
  uint32_t capsule_flags = 0;    // KitCapsuleShapeFlag
  KitVec3 plane_normal{0, 0, 1};  // plane: normal · p = plane_d
  float plane_d = 0;
  uint32_t mesh = 0;             // triangle or convex mesh
  uint32_t mesh_flags = 0;       // KitMeshShapeFlag
};

// A description kept in guest memory (KitShapeDescRecord, or KitMeshShapeDescRecord for types 5 and
// 6): read into out; false when the record is not in guest memory or its type is not a kind the kit
// has. Write stores one.
bool KitShapeDescRead(uint32_t record, KitShapeDesc* out);
bool KitShapeDescWrite(uint32_t record, const KitShapeDesc& desc);

// A shape on an actor; 0 when the actor does not exist or the description is not valid (sizes that
// are not finite and positive, a mesh that does not exist, a plane on a dynamic actor, a mesh on a
// dynamic actor).
uint32_t KitActorCreateShape(uint32_t actor, const KitShapeDesc& desc);
void KitActorReleaseShape(uint32_t actor, uint32_t shape);
uint32_t KitActorGetNbShapes(uint32_t actor);
// In creation order.
std::vector<uint32_t> KitActorGetShapes(uint32_t actor);

uint32_t KitShapeGetType(uint32_t shape);  // 0xFFFFFFFF for a handle that names no shape
uint32_t KitShapeGetActor(uint32_t shape);
uint32_t KitShapeGetUserData(uint32_t shape);
void KitShapeSetUserData(uint32_t shape, uint32_t user_data);
void KitShapeSetFlag(uint32_t shape, uint32_t flag, bool value);
bool KitShapeGetFlag(uint32_t shape, uint32_t flag);
uint32_t KitShapeGetFlags(uint32_t shape);
void KitShapeSetGroup(uint32_t shape, uint16_t group);
uint16_t KitShapeGetGroup(uint32_t shape);
void KitShapeSetGroupsMask(uint32_t shape, const KitGroupsMask& mask);
KitGroupsMask KitShapeGetGroupsMask(uint32_t shape);
void KitShapeSetMaterial(uint32_t shape, uint16_t material);
uint16_t KitShapeGetMaterial(uint32_t shape);
void KitShapeSetLocalPose(uint32_t shape, const KitPose& pose);
void KitShapeSetLocalPosition(uint32_t shape, KitVec3 position);
void KitShapeSetLocalOrientation(uint32_t shape, const KitMat33& orientation);
KitPose KitShapeGetLocalPose(uint32_t shape);
KitVec3 KitShapeGetLocalPosition(uint32_t shape);
KitMat33 KitShapeGetLocalOrientation(uint32_t shape);
// Global setters move the shape within its actor so that it stands there now.
void KitShapeSetGlobalPose(uint32_t shape, const KitPose& pose);
void KitShapeSetGlobalPosition(uint32_t shape, KitVec3 position);
void KitShapeSetGlobalOrientation(uint32_t shape, const KitMat33& orientation);
KitPose KitShapeGetGlobalPose(uint32_t shape);
KitVec3 KitShapeGetGlobalPosition(uint32_t shape);
void KitShapeSetCCDSkeleton(uint32_t shape, uint32_t skeleton);
uint32_t KitShapeGetCCDSkeleton(uint32_t shape);
// The shape's world bounds.
KitBounds KitShapeGetWorldBounds(uint32_t shape);

void KitSphereShapeSetRadius(uint32_t shape, float radius);
float KitSphereShapeGetRadius(uint32_t shape);
void KitBoxShapeSetDimensions(uint32_t shape, KitVec3 half_extents);
// False for any other shape.
bool KitBoxShapeGetDimensions(uint32_t shape, KitVec3* half_extents);
void KitCapsuleShapeSetDimensions(uint32_t shape, float radius, float height);
void KitCapsuleShapeSetRadius(uint32_t shape, float radius);
void KitCapsuleShapeSetHeight(uint32_t shape, float height);
float KitCapsuleShapeGetRadius(uint32_t shape);
float KitCapsuleShapeGetHeight(uint32_t shape);
uint32_t KitTriangleMeshShapeGetTriangleMesh(uint32_t shape);  // 0 for any other shape
uint32_t KitConvexShapeGetConvexMesh(uint32_t shape);
// The indices of a mesh shape's triangles whose bounds overlap the box [min, max] in the shape's
// frame (touching counts), ascending, into out; their number. 0 for a shape that is not a mesh or a
// box that is not finite.
uint32_t KitTriangleMeshShapeTrianglesInBox(uint32_t shape, KitVec3 min, KitVec3 max, std::vector<uint32_t>* out);

// ---------------------------------------------------------------------------------------------
// Actors.

struct KitBodyFlag {
  static constexpr uint32_t kDisableGravity = 0x001;
  static constexpr uint32_t kFrozenPosX = 0x002;
  static constexpr uint32_t kFrozenPosY = 0x004;
  static constexpr uint32_t kFrozenPosZ = 0x008;
  static constexpr uint32_t kFrozenRotX = 0x010;
  static constexpr uint32_t kFrozenRotY = 0x020;
  static constexpr uint32_t kFrozenRotZ = 0x040;
  static constexpr uint32_t kKinematic = 0x080;
  static constexpr uint32_t kVisualization = 0x100;
};
struct KitActorFlag {
  static constexpr uint32_t kDisableCollision = 0x01;
  static constexpr uint32_t kDisableResponse = 0x02;
  static constexpr uint32_t kLockCom = 0x04;
  static constexpr uint32_t kFluidDisableCollision = 0x08;
};
struct KitForceMode {
  static constexpr uint32_t kForce = 0;
  static constexpr uint32_t kImpulse = 1;
  static constexpr uint32_t kVelocityChange = 2;
  static constexpr uint32_t kSmoothImpulse = 3;
  static constexpr uint32_t kSmoothVelocityChange = 4;
  static constexpr uint32_t kAcceleration = 5;
};

inline constexpr float kKitDefaultWakeUpCounter = 20.0f * 0.02f;

struct KitBodyDesc {
  KitPose mass_local_pose;
  KitVec3 mass_space_inertia;  // zero: from the shapes
  float mass = 0;              // zero: from the shapes' density
  KitVec3 linear_velocity, angular_velocity;
  float wake_up_counter = kKitDefaultWakeUpCounter;
  float linear_damping = 0, angular_damping = 0.05f;
  float max_angular_velocity = -1;  // negative: the kit's default
  float sleep_linear_velocity = -1, sleep_angular_velocity = -1;  // negative: the SDK's parameters
  uint32_t solver_iteration_count = 4;
  uint32_t flags = KitBodyFlag::kVisualization;
};

struct KitActorDesc {
  KitPose global_pose;
  std::vector<KitShapeDesc> shapes;
  std::optional<KitBodyDesc> body;  // none: a static actor
  float density = 0;
  uint32_t flags = 0;  // KitActorFlag
  uint16_t group = 0;
  uint32_t user_data = 0;
  uint32_t name = 0;
};

// 0 when the scene does not exist, a shape is not valid, or a dynamic actor has no mass (no mass,
// no density and no shape to give one).
uint32_t KitSceneCreateActor(uint32_t scene, const KitActorDesc& desc);
void KitSceneReleaseActor(uint32_t scene, uint32_t actor);
uint32_t KitSceneGetNbActors(uint32_t scene);

uint32_t KitActorGetUserData(uint32_t actor);
void KitActorSetUserData(uint32_t actor, uint32_t user_data);
bool KitActorIsDynamic(uint32_t actor);
void KitActorRaiseBodyFlag(uint32_t actor, uint32_t flag);
void KitActorClearBodyFlag(uint32_t actor, uint32_t flag);
bool KitActorReadBodyFlag(uint32_t actor, uint32_t flag);
void KitActorRaiseActorFlag(uint32_t actor, uint32_t flag);
void KitActorClearActorFlag(uint32_t actor, uint32_t flag);
bool KitActorReadActorFlag(uint32_t actor, uint32_t flag);
void KitActorSetGroup(uint32_t actor, uint16_t group);
uint16_t KitActorGetGroup(uint32_t actor);

void KitActorSetGlobalPose(uint32_t actor, const KitPose& pose);
void KitActorSetGlobalPosition(uint32_t actor, KitVec3 position);
void KitActorSetGlobalOrientation(uint32_t actor, const KitMat33& orientation);
void KitActorSetGlobalOrientationQuat(uint32_t actor, const KitQuat& orientation);
KitPose KitActorGetGlobalPose(uint32_t actor);
KitVec3 KitActorGetGlobalPosition(uint32_t actor);
KitMat33 KitActorGetGlobalOrientation(uint32_t actor);
KitQuat KitActorGetGlobalOrientationQuat(uint32_t actor);

// Velocities are zero for an actor that is not dynamic.
void KitActorSetLinearVelocity(uint32_t actor, KitVec3 velocity);
void KitActorSetAngularVelocity(uint32_t actor, KitVec3 velocity);
KitVec3 KitActorGetLinearVelocity(uint32_t actor);
KitVec3 KitActorGetAngularVelocity(uint32_t actor);
// The velocity of the actor's body at a world point.
KitVec3 KitActorGetPointVelocity(uint32_t actor, KitVec3 point);
void KitActorSetMaxAngularVelocity(uint32_t actor, float value);
float KitActorGetMaxAngularVelocity(uint32_t actor);

void KitActorSetMass(uint32_t actor, float mass);
float KitActorGetMass(uint32_t actor);
// Linear and rotational kinetic energy of the actor's body now; 0 for an actor that is not dynamic.
float KitActorComputeKineticEnergy(uint32_t actor);
void KitActorSetMassSpaceInertiaTensor(uint32_t actor, KitVec3 inertia);
KitVec3 KitActorGetMassSpaceInertiaTensor(uint32_t actor);
// Mass, mass frame and inertia from the shapes: from density when total_mass is 0, else scaled to
// total_mass. False when neither gives a mass.
bool KitActorUpdateMassFromShapes(uint32_t actor, float density, float total_mass);
void KitActorSetCMassOffsetLocalPosition(uint32_t actor, KitVec3 position);
void KitActorSetCMassOffsetGlobalPosition(uint32_t actor, KitVec3 position);
KitVec3 KitActorGetCMassLocalPosition(uint32_t actor);
KitVec3 KitActorGetCMassGlobalPosition(uint32_t actor);

// Forces act on dynamic actors that are not kinematic; "local" means in the actor's frame, "at pos"
// a world point, "at local pos" a point in the actor's frame.
void KitActorAddForce(uint32_t actor, KitVec3 force, uint32_t mode);
void KitActorAddLocalForce(uint32_t actor, KitVec3 force, uint32_t mode);
void KitActorAddForceAtPos(uint32_t actor, KitVec3 force, KitVec3 point, uint32_t mode);
void KitActorAddForceAtLocalPos(uint32_t actor, KitVec3 force, KitVec3 point, uint32_t mode);
void KitActorAddLocalForceAtPos(uint32_t actor, KitVec3 force, KitVec3 point, uint32_t mode);
void KitActorAddLocalForceAtLocalPos(uint32_t actor, KitVec3 force, KitVec3 point, uint32_t mode);
void KitActorAddTorque(uint32_t actor, KitVec3 torque, uint32_t mode);
void KitActorAddLocalTorque(uint32_t actor, KitVec3 torque, uint32_t mode);

void KitActorSetLinearDamping(uint32_t actor, float damping);
void KitActorSetAngularDamping(uint32_t actor, float damping);
float KitActorGetLinearDamping(uint32_t actor);
float KitActorGetAngularDamping(uint32_t actor);
void KitActorWakeUp(uint32_t actor, float wake_counter);
void KitActorPutToSleep(uint32_t actor);
bool KitActorIsSleeping(uint32_t actor);
void KitActorSetSleepLinearVelocity(uint32_t actor, float threshold);
void KitActorSetSleepAngularVelocity(uint32_t actor, float threshold);
float KitActorGetSleepLinearVelocity(uint32_t actor);
float KitActorGetSleepAngularVelocity(uint32_t actor);

// ---------------------------------------------------------------------------------------------
// Joints.

struct KitJointType {
  static constexpr uint32_t kPrismatic = 0;
  static constexpr uint32_t kRevolute = 1;
  static constexpr uint32_t kCylindrical = 2;
  static constexpr uint32_t kSpherical = 3;
  static constexpr uint32_t kPointOnLine = 4;
  static constexpr uint32_t kPointInPlane = 5;
  static constexpr uint32_t kDistance = 6;
  static constexpr uint32_t kPulley = 7;
  static constexpr uint32_t kFixed = 8;
  static constexpr uint32_t kD6 = 9;
  static constexpr uint32_t kNone = 0xFFFFFFFF;  // what a handle that names no joint reads
};
struct KitJointFlag {
  static constexpr uint32_t kCollisionEnabled = 0x1;
  static constexpr uint32_t kVisualization = 0x2;
};
struct KitRevoluteJointFlag {
  static constexpr uint32_t kLimitEnabled = 0x1;
  static constexpr uint32_t kMotorEnabled = 0x2;
  static constexpr uint32_t kSpringEnabled = 0x4;
};
struct KitSphericalJointFlag {
  static constexpr uint32_t kTwistLimitEnabled = 0x1;
  static constexpr uint32_t kSwingLimitEnabled = 0x2;
  static constexpr uint32_t kTwistSpringEnabled = 0x4;
  static constexpr uint32_t kSwingSpringEnabled = 0x8;
  static constexpr uint32_t kJointSpringEnabled = 0x10;
};
struct KitDistanceJointFlag {
  static constexpr uint32_t kMaxDistanceEnabled = 0x1;
  static constexpr uint32_t kMinDistanceEnabled = 0x2;
  static constexpr uint32_t kSpringEnabled = 0x4;
};

struct KitJointLimitDesc {
  float value = 0, restitution = 0, hardness = 1;
};
struct KitJointLimitPairDesc {
  KitJointLimitDesc low, high;
};
struct KitMotorDesc {
  float vel_target = kKitMaxFloat, max_force = 0;
  bool free_spin = false;
};

// Every kind's description: the common part, then the fields of each kind (a kind reads its own).
struct KitJointDesc {
  uint32_t type = KitJointType::kSpherical;
  uint32_t actor[2] = {0, 0};  // 0: the world
  KitVec3 local_normal[2] = {{1, 0, 0}, {1, 0, 0}};
  KitVec3 local_axis[2] = {{0, 0, 1}, {0, 0, 1}};
  KitVec3 local_anchor[2];
  float max_force = kKitMaxFloat, max_torque = kKitMaxFloat;  // break force and torque
  uint32_t user_data = 0;
  uint32_t name = 0;
  uint32_t joint_flags = KitJointFlag::kVisualization;
  // Revolute, spherical, distance: the kind's flags (KitRevoluteJointFlag, ...).
  uint32_t flags = 0;
  float projection_distance = 1, projection_angle = 0.0872f;
  uint32_t projection_mode = 0;
  // Revolute.
  KitJointLimitPairDesc limit;
  KitMotorDesc motor;
  KitSpringDesc spring;  // also the distance joint's spring
  // Spherical.
  KitJointLimitPairDesc twist_limit;
  KitJointLimitDesc swing_limit;
  KitSpringDesc twist_spring, swing_spring, joint_spring;
  KitVec3 swing_axis{0, 0, 1};
  // Distance.
  float max_distance = 0, min_distance = 0;
};
// The world anchor and axis of a description before creation: both actors' local anchors and axes
// from one world point and direction, with the actors' current poses (recorded with object 0). A
// point or direction that is not finite, or a zero direction, leaves the description as it was.
void KitJointDescSetGlobalAnchor(KitJointDesc* desc, KitVec3 anchor);
void KitJointDescSetGlobalAxis(KitJointDesc* desc, KitVec3 axis);

// 0 when the scene or a named actor does not exist, both actors are the world or static, or the
// type is not one the kit makes (pulley). Recorded as type, both actors, flags, joint flags, break
// force and torque, then the kind's settings: revolute limit low and high (value, restitution,
// hardness), motor (target, force, free spin) and spring (spring, damper, target); spherical
// twist limit low and high, swing limit, twist, swing and joint springs and the swing axis; then
// the projection distance, angle and mode.
uint32_t KitSceneCreateJoint(uint32_t scene, const KitJointDesc& desc);
void KitSceneReleaseJoint(uint32_t scene, uint32_t joint);

uint32_t KitJointGetType(uint32_t joint);
uint32_t KitJointGetUserData(uint32_t joint);
void KitJointSetUserData(uint32_t joint, uint32_t user_data);
void KitJointGetActors(uint32_t joint, uint32_t* actor0, uint32_t* actor1);
void KitJointSetGlobalAnchor(uint32_t joint, KitVec3 anchor);
void KitJointSetGlobalAxis(uint32_t joint, KitVec3 axis);
KitVec3 KitJointGetGlobalAnchor(uint32_t joint);
KitVec3 KitJointGetGlobalAxis(uint32_t joint);
void KitJointSetBreakable(uint32_t joint, float max_force, float max_torque);
void KitJointGetBreakable(uint32_t joint, float* max_force, float* max_torque);
// Broken joints stay until released; they hold their bodies no more.
bool KitJointIsBroken(uint32_t joint);
// The joint's state as a signed word: KitJointState; kUnbound for a handle that names no joint.
struct KitJointState {
  static constexpr int32_t kUnbound = 0;
  static constexpr int32_t kSimulating = 1;
  static constexpr int32_t kBroken = 2;
};
int32_t KitJointGetState(uint32_t joint);
// Limit planes: the limit point rides on actor 1 (point_is_on_actor2) or actor 0 and stays on the
// positive side of every plane.
void KitJointSetLimitPoint(uint32_t joint, KitVec3 point, bool point_is_on_actor2);
bool KitJointAddLimitPlane(uint32_t joint, KitVec3 normal, KitVec3 point_in_plane, float restitution);
void KitJointPurgeLimitPlanes(uint32_t joint);
void KitJointResetLimitPlaneIterator(uint32_t joint);
bool KitJointHasMoreLimitPlanes(uint32_t joint);
// The next plane's world normal and offset (normal · p + d = 0); false when none is left.
bool KitJointGetNextLimitPlane(uint32_t joint, KitVec3* normal, float* d);

void KitRevoluteJointSetLimits(uint32_t joint, const KitJointLimitPairDesc& limits);
KitJointLimitPairDesc KitRevoluteJointGetLimits(uint32_t joint);
void KitRevoluteJointSetSpring(uint32_t joint, const KitSpringDesc& spring);
KitSpringDesc KitRevoluteJointGetSpring(uint32_t joint);
void KitRevoluteJointSetMotor(uint32_t joint, const KitMotorDesc& motor);
KitMotorDesc KitRevoluteJointGetMotor(uint32_t joint);
void KitRevoluteJointSetFlags(uint32_t joint, uint32_t flags);
uint32_t KitRevoluteJointGetFlags(uint32_t joint);
// Spherical and distance joints are reconfigured as a whole from a description that the joint
// fills first; save leaves desc untouched for a handle that names no joint of the kind.
// A spherical joint's flags (KitSphericalJointFlag): 0 frees it of its limits and springs.
void KitSphericalJointSetFlags(uint32_t joint, uint32_t flags);
uint32_t KitSphericalJointGetFlags(uint32_t joint);
void KitSphericalJointSaveToDesc(uint32_t joint, KitJointDesc* desc);
void KitSphericalJointLoadFromDesc(uint32_t joint, const KitJointDesc& desc);
void KitDistanceJointSaveToDesc(uint32_t joint, KitJointDesc* desc);
void KitDistanceJointLoadFromDesc(uint32_t joint, const KitJointDesc& desc);

// ---------------------------------------------------------------------------------------------
// Spring-and-damper effectors: a linear spring and damper between a point on each of two bodies.

struct KitLinearSpring {
  float dist_compress_saturate = 0, dist_relaxed = 0, dist_stretch_saturate = 0;
  float max_compress_force = 0, max_stretch_force = 0;
};
struct KitLinearDamper {
  float vel_compress_saturate = 0, vel_stretch_saturate = 0;
  float max_compress_force = 0, max_stretch_force = 0;
};
struct KitSpringAndDamperEffectorDesc {
  uint32_t body[2] = {0, 0};
  KitVec3 pos[2];  // world points
  KitLinearSpring spring;
  KitLinearDamper damper;
};
uint32_t KitSceneCreateSpringAndDamperEffector(uint32_t scene, const KitSpringAndDamperEffectorDesc& desc);
void KitSceneReleaseEffector(uint32_t scene, uint32_t effector);
void KitSpringAndDamperEffectorSetBodies(uint32_t effector, uint32_t body0, KitVec3 pos0, uint32_t body1, KitVec3 pos1);
void KitSpringAndDamperEffectorSetLinearSpring(uint32_t effector, const KitLinearSpring& spring);
KitLinearSpring KitSpringAndDamperEffectorGetLinearSpring(uint32_t effector);
void KitSpringAndDamperEffectorSetLinearDamper(uint32_t effector, const KitLinearDamper& damper);
KitLinearDamper KitSpringAndDamperEffectorGetLinearDamper(uint32_t effector);
// The two bodies and their points in the world now; zeros for a handle that names no effector.
void KitSpringAndDamperEffectorGetBodies(uint32_t effector, uint32_t* body0, KitVec3* pos0, uint32_t* body1,
                                         KitVec3* pos1);

// ---------------------------------------------------------------------------------------------
// Scene queries. Shapes of collision-disabled actors still answer; shapes with
// kDisableRaycasting do not answer rays. A query's groups mask (when given) and each shape's pass
// the scene's filter, query first.

struct KitShapesType {
  static constexpr uint32_t kStatic = 0x1;
  static constexpr uint32_t kDynamic = 0x2;
  static constexpr uint32_t kAll = 0x3;
};
struct KitRay {
  KitVec3 orig;
  KitVec3 dir;  // unit length
};
struct KitSphere {
  KitVec3 center;
  float radius = 0;
};

// Every shape along the ray up to max_dist, nearest first, each handed to the ray report
// (KitRaycastReportClass) until it answers 0; the number of hits handed over. Only shapes whose
// group's bit is set in groups (bit g for group g, groups below 32) answer.
uint32_t KitSceneRaycastAllShapes(uint32_t scene, const KitRay& ray, uint32_t report, uint32_t shapes_type,
                                  uint32_t groups, float max_dist, uint32_t hint_flags,
                                  const KitGroupsMask* groups_mask);

// The nearest shape along the ray, as a host record; 0 when none.
struct KitRaycastHit {
  uint32_t shape = 0;
  KitVec3 world_impact;
  KitVec3 world_normal;
  uint32_t face_id = 0;
  float distance = 0;
  float u = 0, v = 0;
  uint16_t material_index = 0;
  // KitRaycastBit of the fields the hit has: a face index and barycentric coordinates only on a
  // mesh shape's triangle.
  uint32_t flags = 0;
};
uint32_t KitSceneRaycastClosestShape(uint32_t scene, const KitRay& ray, uint32_t shapes_type, KitRaycastHit* hit,
                                     uint32_t groups, float max_dist, uint32_t hint_flags,
                                     const KitGroupsMask* groups_mask);

// Whether any shape lies along the ray up to max_dist (the closest shape's filter, no hit record).
bool KitSceneRaycastAnyShape(uint32_t scene, const KitRay& ray, uint32_t shapes_type, uint32_t groups, float max_dist,
                             const KitGroupsMask* groups_mask);

// The shapes that touch the sphere: up to capacity of them stored as u32 at shapes (guest memory;
// 0 with capacity 0 stores none), all handed to the entity report (KitEntityReportClass; 0: none)
// in batches; the number of shapes found.
uint32_t KitSceneOverlapSphereShapes(uint32_t scene, const KitSphere& sphere, uint32_t shapes_type, uint32_t capacity,
                                     uint32_t shapes, uint32_t report, uint32_t groups,
                                     const KitGroupsMask* groups_mask);

// ---------------------------------------------------------------------------------------------
// Capsule overlaps.

// The segment p0 to p1 swept by radius.
struct KitCapsule {
  KitVec3 p0, p1;
  float radius = 0;
};
// The shapes that touch the capsule, stored and reported as by KitSceneOverlapSphereShapes; 0 for a
// capsule that is not finite with a positive radius.
uint32_t KitSceneOverlapCapsuleShapes(uint32_t scene, const KitCapsule& capsule, uint32_t shapes_type,
                                      uint32_t capacity, uint32_t shapes, uint32_t report, uint32_t groups,
                                      const KitGroupsMask* groups_mask);
// Whether one shape overlaps the capsule, touching included, whatever its flags and groups; false
// for a handle that names no shape or a capsule that is not finite with a positive radius.
bool KitShapeCheckOverlapCapsule(uint32_t shape, const KitCapsule& capsule);

// ---------------------------------------------------------------------------------------------
// For tests and diagnostics.

// A call whose arguments the game fixes, as the kit received it: its name (the declaration's,
// without the "Kit" prefix), the object it was made on (0 when none) and its numeric arguments in
// order (flags and integers exactly, floats as given). An actor's creation is followed by one
// "SceneCreateActorShape" per shape of its description; shape descriptions are recorded as type,
// flags, group, material, skeleton, density, mass, skin width, the groups mask's four words, the
// local position, radius, dimensions, height, capsule flags, plane normal and distance, mesh and
// mesh flags.
struct KitCall {
  const char* call = "";
  uint32_t object = 0;
  std::vector<double> args;
};
std::vector<KitCall> KitCalls();
void KitCallsClear();
// Whether calls are recorded at all: off unless a test or a diagnosis turns it on, since the record
// costs every call a copy of its arguments.
void KitCallsRecord(bool on);
// Live kit objects of one kind, or of all kinds.
uint32_t KitLiveObjectCount(KitObjectKind kind);
uint32_t KitLiveObjectCount();
// Records of released kit objects that the kit keeps in the console heap for later objects (a
// released handle names no new object for a while), each a KitObjectRecord.
uint32_t KitHeldRecordCount();
// Drops every kit object and recorded call; for tests, with no other thread in the kit.
void KitReset();

// True when the spheres touch at the start (the squared distance of their centres not above the
// squared sum of their radii) or come that close while each moves linearly by its displacement
// over the step (0 <= t <= 1). A NaN anywhere gives false.
bool KitMovingSpheresTouch(const KitSphere& a, const KitVec3& move_a, const KitSphere& b, const KitVec3& move_b);

}  // namespace orvix::physics
