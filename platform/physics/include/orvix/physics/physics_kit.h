// The physics kit as the game's physics interface calls it: kit actors by handle, the character
// controllers of the controller table, and scene queries.
//
// This stand-in keeps what its callers read back: an actor's mass, whether it is dynamic, its
// kinematic body flag, its linear velocity, its collision switch and its world pose; a
// controller's position. An actor may carry box and triangle-mesh shapes, which sit at the actor's
// own frame and answer the kind, dimension, mesh and box-overlap queries (physics_kit_shapes.h);
// the scene's collision geometry is static axis-aligned boxes, each in one collision group, which
// the scene queries find. Every scene query is recorded so that callers can be checked. All calls
// are safe from any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace orvix::physics {

struct KitVec3 {
  float x = 0, y = 0, z = 0;
};

struct KitActorDesc {
  float mass = 0;
  bool dynamic = false;
  bool kinematic = false;
  KitVec3 linear_velocity;
};

inline constexpr uint32_t kKitKinematicFlag = 0x80;  // the body flag of a kinematic actor

// Handles start at 1; 0 is no actor. Reads of a handle that names no actor give zeros and false.
uint32_t KitActorCreate(const KitActorDesc& desc);
void KitActorRelease(uint32_t actor);
bool KitActorIsDynamic(uint32_t actor);
bool KitActorReadBodyFlag(uint32_t actor, uint32_t flag);
float KitActorMass(uint32_t actor);
KitVec3 KitActorLinearVelocity(uint32_t actor);  // zero for an actor that is not dynamic
void KitActorSetLinearVelocity(uint32_t actor, KitVec3 v);
// Collision off: the actor's collision-off flag and every shape's no-contact flag.
void KitActorSetCollisionOff(uint32_t actor, bool off);
bool KitActorCollisionOff(uint32_t actor);

// A world pose as the kit holds it: a rotation applied to column vectors (element [i][j] is row i,
// column j) and a position. A new actor stands at the identity pose.
struct KitPose {
  float rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  KitVec3 position;
};
void KitActorSetGlobalPose(uint32_t actor, const KitPose& pose);
// False, and out untouched, for a handle that names no actor.
bool KitActorGlobalPose(uint32_t actor, KitPose* out);

inline constexpr uint32_t kKitControllerCount = 256;
// Moves controller index (below kKitControllerCount; others are refused) to a position given in
// double precision, as the kit takes it.
bool KitControllerMove(uint32_t index, double x, double y, double z);
// The controller's position; false when it never moved.
bool KitControllerPosition(uint32_t index, double out[3]);

enum class KitQueryKind : uint8_t { kRay, kSphere };
struct KitQuery {
  KitQueryKind kind;
  KitVec3 a;  // the ray's start or the sphere's centre
  KitVec3 b;  // the ray's end
  float radius = 0;
  uint32_t mask = 0;  // the ray's group mask, or the sphere's shape kinds
};
inline constexpr uint32_t kKitGroupCount = 32;
// A static box of group (below kKitGroupCount) from min to max; its handle (from 1), or 0 for a
// box that is empty or not finite or a group past the last.
uint32_t KitSceneAddStaticBox(KitVec3 min, KitVec3 max, uint32_t group);

// Scene queries. A ray from a to b finds the boxes whose group's bit is set in mask (bit g for group
// g); the sphere finds every box it touches (shape_kinds is recorded, not tested).
uint32_t KitSceneRaycastAll(KitVec3 a, KitVec3 b, uint32_t mask);
uint32_t KitSceneSphereOverlap(KitVec3 centre, float radius, uint32_t shape_kinds);

// The nearest box a ray from a to b enters: where, the outward normal of the face it enters by,
// and its distance from a. A ray that starts inside a box does not hit that box.
struct KitRayHit {
  KitVec3 point;
  KitVec3 normal;
  float distance = 0;
  uint32_t box = 0;
};
bool KitSceneRaycastClosest(KitVec3 a, KitVec3 b, uint32_t mask, KitRayHit* hit);
std::vector<KitQuery> KitSceneQueries();

// The step: simulate records that a step was started; fetchResults ends it (status
// kKitRigidBodyFinished, block true). False when no step was started.
inline constexpr uint32_t kKitRigidBodyFinished = 1;
void KitSceneSimulate(uint32_t scene, float elapsed);
bool KitSceneFetchResults(uint32_t scene, uint32_t status, bool block);

// A step call as the kit received it: its name (the declaration's, without the "Kit" prefix), the
// object it was made on and its numeric arguments in order.
struct KitCall {
  const char* call = "";
  uint32_t object = 0;
  std::vector<double> args;
};
std::vector<KitCall> KitCalls();
void KitCallsClear();

// Drops every actor, shape, triangle mesh, controller position, static box, recorded query and
// recorded call.
void KitReset();

}  // namespace orvix::physics
