// The kit's character controllers: boxes and capsules that a move slides along the scene instead of
// simulating them, each with a kinematic proxy actor that the scene's bodies and queries see.
//
// A controller is created through the controller manager (the add-on's list of managers) from a
// description the game keeps in guest memory; every controller gets a manager record of its own,
// linked into that list, and releasing the manager (through its class table's first slot, as game
// code does) releases the controller with its proxy actor. The game reads the records directly:
// word +4 of a controller is its manager, managers chain through their word +132 and the positions
// are doubles (the game copies the current one into the previous one after each step).
//
// A move runs three sweeps of the controller's volume over the scene (up by the step offset, then
// sideways with sliding, then down by the step offset and the downward part of the displacement),
// keeping the skin width between the volume and what it touches; shapes whose collision group is
// not in the move's group mask, trigger shapes and collision-disabled actors are passed through.
// Every shape touched is handed to the description's hit report (KitControllerHitReportClass)
// once per move, after the move, without the kit's lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"
#include "orvix/physics/kit.h"

namespace orvix::physics {

struct KitControllerType {
  static constexpr uint32_t kBox = 0;
  static constexpr uint32_t kCapsule = 1;
};

// What a move touched: sides, something above, something below.
struct KitControllerCollision {
  static constexpr uint32_t kSides = 0x1;
  static constexpr uint32_t kUp = 0x2;
  static constexpr uint32_t kDown = 0x4;
};

// The up direction a description may give; this layer moves along z only.
inline constexpr uint32_t kKitControllerUpZ = 2;

// The add-on's managers: their count and the first; the rest follow through KitControllerManagerRecord::next.
struct KitControllerManagerList {
  be<uint32_t> count;
  be<uint32_t> first;
};
static_assert(offsetof(KitControllerManagerList, first) == 4 && sizeof(KitControllerManagerList) == 8);

// The class table of a manager: release(manager, u32 flags) deletes the manager with its controller
// (flags bit 0: give the record back; this layer always does).
struct KitControllerManagerClass {
  be<uint32_t> release;
};
static_assert(sizeof(KitControllerManagerClass) == 4);

struct KitControllerManagerRecord {
  be<uint32_t> class_table;  // KitControllerManagerClass
  be<uint32_t> user_data;    // not used
  be<uint32_t> kind;         // KitObjectKind::kControllerManager
  be<uint32_t> serial;
  be<uint32_t> controller;   // +16: the manager's controller
  uint8_t reserved20[112];
  be<uint32_t> next;         // +132: the next manager of the list, 0 at the end
};
static_assert(offsetof(KitControllerManagerRecord, controller) == 16);
static_assert(offsetof(KitControllerManagerRecord, next) == 132 && sizeof(KitControllerManagerRecord) == 136);

struct KitControllerRecord {
  be<uint32_t> class_table;  // the controller kind's own; nothing calls through it
  be<uint32_t> manager;      // +4: KitControllerManagerRecord
  be<uint32_t> kind;         // KitObjectKind::kController
  be<uint32_t> serial;
  be<uint32_t> type;         // +16: KitControllerType
  be<uint32_t> actor;        // +20: the kinematic proxy actor
  be<double> position[3];           // +24: the centre of the volume
  be<double> previous_position[3];  // +48
};
static_assert(offsetof(KitControllerRecord, manager) == 4 && offsetof(KitControllerRecord, type) == 16);
static_assert(offsetof(KitControllerRecord, position) == 24 && offsetof(KitControllerRecord, previous_position) == 48);
static_assert(sizeof(KitControllerRecord) == 72);

// A controller description as the game builds it; a box's or a capsule's follows.
struct KitControllerDescRecord {
  be<uint32_t> class_table;  // the description kind's; not read
  be<uint32_t> word4;        // not read
  be<uint32_t> word8;        // not read
  be<uint32_t> type;         // +12: KitControllerType
  be<double> position[3];    // +16: the centre of the volume
  be<uint32_t> up_direction;  // +40: kKitControllerUpZ
  be<float> slope_limit;     // +44: cosine of the steepest walkable slope; 0: every slope
  be<float> skin_width;      // +48
  be<float> step_offset;     // +52
  be<uint32_t> hit_report;   // +56: KitReportObject of a KitControllerHitReportClass, or 0
  be<uint32_t> user_data;    // +60: not read
};
static_assert(offsetof(KitControllerDescRecord, type) == 12 && offsetof(KitControllerDescRecord, position) == 16);
static_assert(offsetof(KitControllerDescRecord, up_direction) == 40 && offsetof(KitControllerDescRecord, skin_width) == 48);
static_assert(offsetof(KitControllerDescRecord, hit_report) == 56 && sizeof(KitControllerDescRecord) == 64);

struct KitBoxControllerDescRecord {
  KitControllerDescRecord base;
  be<float> extents[3];  // +64: half extents
};
static_assert(offsetof(KitBoxControllerDescRecord, extents) == 64 && sizeof(KitBoxControllerDescRecord) == 76);

struct KitCapsuleControllerDescRecord {
  KitControllerDescRecord base;
  be<float> radius;  // +64
  be<float> height;  // +68: between the centres of the two caps
};
static_assert(offsetof(KitCapsuleControllerDescRecord, height) == 68 && sizeof(KitCapsuleControllerDescRecord) == 72);

// The hit report's class table: shape hit(report, KitControllerShapeHitRecord) -> u32 action
// (0: none). Controller hits are not reported (the slot may be 0).
struct KitControllerHitReportClass {
  be<uint32_t> on_shape_hit;
  be<uint32_t> on_controller_hit;
};
static_assert(sizeof(KitControllerHitReportClass) == 8);

struct KitControllerShapeHitRecord {
  be<uint32_t> controller;
  be<uint32_t> shape;              // +4: the kit shape touched
  be<double> world_position[3];    // +8: the controller's centre at the touch
  be<float> world_normal[3];       // +32: of the surface touched, towards the controller
  be<uint32_t> id;                 // +44: the triangle of a mesh shape, else 0
  be<float> motion_direction[3];   // +48: unit direction of the sweep that touched
  be<float> motion_length;         // +60: the length that sweep asked for
};
static_assert(offsetof(KitControllerShapeHitRecord, world_position) == 8);
static_assert(offsetof(KitControllerShapeHitRecord, world_normal) == 32 && offsetof(KitControllerShapeHitRecord, id) == 44);
static_assert(offsetof(KitControllerShapeHitRecord, motion_direction) == 48 && sizeof(KitControllerShapeHitRecord) == 64);

// The add-on's manager list (guest memory, made on first use): the manager through which controllers
// are created. 0 when guest memory has no room.
uint32_t KitControllerManagers();

// A controller from the description at desc (KitBoxControllerDescRecord or
// KitCapsuleControllerDescRecord by its type) in scene, with a manager of its own at the head of the
// list of managers. 0 when managers is not the add-on's list, the scene does not exist, the
// description is not in guest memory or not valid (a type the add-on lacks, an up direction other
// than z, a size, skin or step offset that is negative or not finite, a position that is not
// finite), or the proxy actor cannot be made.
uint32_t KitControllerManagerCreateController(uint32_t managers, uint32_t scene, uint32_t desc);
// Releases a manager with its controller and the controller's proxy actor, unlinking the manager
// from the list when it is still linked. This is the routine of the managers' class table.
void KitControllerManagerRelease(uint32_t manager, uint32_t flags);

// Moves the controller by displacement against the shapes whose collision group g has bit g set in
// active_groups; *collision_flags (KitControllerCollision) says what it touched. Sweeps shorter than
// min_distance are not made. Sharpness is recorded; this layer does not smooth the height.
void KitControllerMove(uint32_t controller, KitVec3 displacement, uint32_t active_groups, float min_distance,
                       uint32_t* collision_flags, float sharpness);
// Places the controller (its centre) without a sweep; false for a handle that names no controller or
// a position that is not finite.
bool KitControllerSetPosition(uint32_t controller, const double position[3]);
// The centre; false (out untouched) for a handle that names no controller.
bool KitControllerGetPosition(uint32_t controller, double out[3]);
void KitControllerSetStepOffset(uint32_t controller, float offset);
float KitControllerGetStepOffset(uint32_t controller);
float KitControllerGetSlopeLimit(uint32_t controller);
float KitControllerGetSkinWidth(uint32_t controller);
// The proxy actor, 0 for none.
uint32_t KitControllerGetActor(uint32_t controller);
// KitControllerType, 0xFFFFFFFF for a handle that names no controller.
uint32_t KitControllerGetType(uint32_t controller);

// Box controllers: false for any other handle, or (set) extents that are not finite and positive.
bool KitBoxControllerGetExtents(uint32_t controller, KitVec3* extents);
bool KitBoxControllerSetExtents(uint32_t controller, KitVec3 extents);
// Capsule controllers: 0 for any other handle; setters refuse sizes that are not finite and positive
// (a height may be 0).
float KitCapsuleControllerGetRadius(uint32_t controller);
float KitCapsuleControllerGetHeight(uint32_t controller);
bool KitCapsuleControllerSetRadius(uint32_t controller, float radius);
bool KitCapsuleControllerSetHeight(uint32_t controller, float height);

// Whether a capsule (KitCapsule, kit.h) overlaps a shape: of a static actor
// (KitShapesType::kStatic), a dynamic one (kDynamic) or either, whose collision group g has bit g
// set in active_groups, of an actor other than ignore_actor (a controller's proxy, which always
// overlaps its own controller's volume). Trigger shapes and collision-disabled actors are passed
// over; touching counts.
bool KitSceneCheckOverlapCapsule(uint32_t scene, const KitCapsule& capsule, uint32_t shapes_type,
                                 uint32_t active_groups, uint32_t ignore_actor);

// Live controllers (each has one manager).
uint32_t KitControllerLiveCount();

}  // namespace orvix::physics
