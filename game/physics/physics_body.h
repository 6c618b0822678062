// The physics side's records as the posting routines and queries read them: a game object's
// physics body (its linked record) with the body definition's variants, the actor records of the
// body's actor slots and the character controllers' records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/physics/body_definitions.h"
#include "game/physics/physics_system.h"
#include "game/physics/variant_accessors.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// 56 bytes: the kind-0 physics representation of a game object (GameObject::physics). Its slot
// arrays hold one word per actor, shape and joint of the current variant; the variant's counts
// bound them. +8 .. +39 is its VariantSlots block (the report block at +24).
struct PhysicsBody {
  uint8_t kind;  // 0 for a body; the objects' idle test reads it as the busy byte
  uint8_t padding1[3];
  be<uint32_t> trigger_events;  // core::U32Vector of TriggerEvents (link_records.h)
  uint8_t variant;  // the current variant's index
  uint8_t moved;    // the drive flag: while set the actors follow the object; marked when it moves
  uint8_t padding10[2];
  be<uint32_t> actor_slots;  // PhysicsActorRecord addresses
  be<uint32_t> shape_slots;
  be<uint32_t> joint_slots;
  uint8_t contact_kind;  // the report block's mode
  uint8_t padding25;
  be<uint16_t> report_marker;
  be<uint32_t> contacts;  // report list A
  be<uint32_t> word32;    // report list B
  be<uint32_t> extra_actor;  // PhysicsActorRecord, or 0
  be<uint32_t> definition;   // BodyDefinition
  be<uint32_t> part;         // the physics-driven part, or 0
  be<uint32_t> controller;   // ControllerRecord, or 0
  uint8_t flags;             // PhysicsBodyFlags
  uint8_t padding53[3];
};
static_assert(offsetof(PhysicsBody, variant) == 8 && offsetof(PhysicsBody, actor_slots) == 12);
static_assert(offsetof(PhysicsBody, moved) == offsetof(objects::LinkedRecordHead, moved));
static_assert(offsetof(PhysicsBody, extra_actor) == 36 && offsetof(PhysicsBody, definition) == 40);
static_assert(offsetof(PhysicsBody, controller) == 48 && sizeof(PhysicsBody) == 56);
// +8 .. +39 is the body's VariantSlots block.
inline constexpr uint32_t kBodyVariantSlotsOffset = 8;
static_assert(offsetof(PhysicsBody, variant) == kBodyVariantSlotsOffset + offsetof(VariantSlots, variant));
static_assert(offsetof(PhysicsBody, actor_slots) == kBodyVariantSlotsOffset + offsetof(VariantSlots, actor_slots));
static_assert(offsetof(PhysicsBody, shape_slots) == kBodyVariantSlotsOffset + offsetof(VariantSlots, shape_slots));
static_assert(offsetof(PhysicsBody, joint_slots) == kBodyVariantSlotsOffset + offsetof(VariantSlots, joint_slots));
static_assert(offsetof(PhysicsBody, extra_actor) == kBodyVariantSlotsOffset + offsetof(VariantSlots, extra_actor));
static_assert(offsetof(PhysicsBody, definition) == kBodyVariantSlotsOffset + sizeof(VariantSlots));
static_assert(offsetof(PhysicsBody, contact_kind) == kBodyVariantSlotsOffset + offsetof(VariantSlots, report_mode));
static_assert(offsetof(PhysicsBody, report_marker) == kBodyVariantSlotsOffset + offsetof(VariantSlots, report_marker));
static_assert(offsetof(PhysicsBody, contacts) == kBodyVariantSlotsOffset + offsetof(VariantSlots, report_list_a));
static_assert(offsetof(PhysicsBody, word32) == kBodyVariantSlotsOffset + offsetof(VariantSlots, report_list_b));
static_assert(offsetof(PhysicsBody, flags) == 52);

struct PhysicsBodyFlags {
  static constexpr uint8_t kRebuild = 0x80;       // the step's rebuild pass builds the body again
  static constexpr uint8_t kJointsPending = 0x40;  // joint re-initialisation pending: no read-back
};

// The counts of variant index of a definition; all 0 without a definition or for an index past its
// variants.
struct VariantCountSet {
  uint8_t actors = 0;
  uint8_t shapes = 0;
  uint8_t joints = 0;
};
// The variant record of index, 0 when there is none.
uint32_t DefinitionVariant(uint32_t definition, uint8_t index);
VariantCountSet VariantCounts(uint32_t definition, uint8_t index);

// 20 bytes: the owner of one kit actor, the element of a slot of the actor pool (its creation and
// release are physics_actor_records.h). The kit actor's user data points back to it. Slots are
// reused as they were left: a field that a creation path does not write keeps old contents.
struct PhysicsActorRecord {
  be<uint32_t> actor;       // the kit actor's handle, 0 = none
  be<uint32_t> owner;       // the owning GameObject, 0 = none; written by the creator's caller
  be<float> push_limit;     // what a controller's push hands out per frame (ControllerRecordLimitQuery)
  be<uint32_t> push_frame;  // the frame of the last push query
  uint8_t slot_index;       // its index in its body's actor array; 0xFF after creation
  uint8_t byte_b;           // 0xFF after creation
  uint8_t flags;            // PhysicsActorFlags; creation leaves it alone
  uint8_t padding19;
};
static_assert(offsetof(PhysicsActorRecord, owner) == 4 && offsetof(PhysicsActorRecord, push_limit) == 8);
static_assert(offsetof(PhysicsActorRecord, push_frame) == 12 && offsetof(PhysicsActorRecord, slot_index) == 16);
static_assert(offsetof(PhysicsActorRecord, byte_b) == 17);
static_assert(offsetof(PhysicsActorRecord, flags) == 18 && sizeof(PhysicsActorRecord) == 20);

inline constexpr uint8_t kActorRecordNoIndex = 0xFF;

struct PhysicsActorFlags {
  // Kept by the body drive.
  static constexpr uint8_t kAsleepLastDrive = 0x04;
  static constexpr uint8_t kAsleepDriveBefore = 0x08;
  static constexpr uint8_t kActive = 0x10;  // awake and colliding
  // Set by the record's users.
  static constexpr uint8_t kNoBodyVelocity = 0x20;  // left out of the whole-body velocity commands
  static constexpr uint8_t kNoReadBack = 0x40;
  static constexpr uint8_t kNotDriven = 0x80;
};

// Collision groups of actors: every new actor starts in the default group; reporting bodies move
// to the reporting group.
inline constexpr uint16_t kActorGroupDefault = 1;
inline constexpr uint16_t kActorGroupReporting = 2;

// 136 bytes: a character controller's record; the physics system holds them in a table. Record i
// owns the kit controller of entry i of the controller table.
struct ControllerRecord {
  be<uint32_t> game_object;  // the object that follows the controller; 0: the record is free
  math::Vec3 size;           // box: half extents; kind 1: one radius thrice; capsule: radius, half height
                             // (z: from the controller's centre down to the foot point, all kinds)
  math::Vec3 ground_normal;  // of the ground stood on; (0, 0, 1) while airborne
  uint8_t kind;              // ControllerKind
  uint8_t padding29[3];
  be<float> fall_factor;     // the share of gravity that a standing record falls with
  be<uint32_t> flags;        // ControllerFlags
  be<float> vertical_speed;
  be<uint32_t> index;        // its controller's index in the controller table
  be<uint32_t> word48;
  be<uint32_t> groups;       // 6: collision groups 1 and 2
  math::Vec3 target;         // the movement input, by the target mode
  math::Vec3 angular_rates;  // per second, about the object's three axes
  math::Vec3 velocity;       // of the last step
  math::Vec3 offset;         // controller position + offset = object position
  math::Vec3 reference_position;   // the foot position the step's displacement is measured from
  math::Vec3 controller_position;  // the foot position read at the last step
  be<float> push_limit;      // the strongest push this record's controller gives a dynamic actor
  be<float> base_step_offset;  // the controller's step offset on flat ground
};
static_assert(offsetof(ControllerRecord, size) == 4 && offsetof(ControllerRecord, ground_normal) == 16);
static_assert(offsetof(ControllerRecord, kind) == 28 && offsetof(ControllerRecord, fall_factor) == 32);
static_assert(offsetof(ControllerRecord, flags) == 36 && offsetof(ControllerRecord, vertical_speed) == 40);
static_assert(offsetof(ControllerRecord, index) == 44 && offsetof(ControllerRecord, groups) == 52);
static_assert(offsetof(ControllerRecord, target) == 56 && offsetof(ControllerRecord, angular_rates) == 68);
static_assert(offsetof(ControllerRecord, velocity) == 80 && offsetof(ControllerRecord, offset) == 92);
static_assert(offsetof(ControllerRecord, reference_position) == 104);
static_assert(offsetof(ControllerRecord, controller_position) == 116 && offsetof(ControllerRecord, push_limit) == 128);
static_assert(offsetof(ControllerRecord, base_step_offset) == 132 && sizeof(ControllerRecord) == 136);

struct ControllerKind {
  static constexpr uint8_t kBox = 0;
  static constexpr uint8_t kSphere = 1;  // no kit controller
  static constexpr uint8_t kCapsule = 2;
};

struct ControllerFlags {
  static constexpr uint32_t kAirborne = 0x80000000;   // cleared when the controller is moved
  static constexpr uint32_t kActive = 0x40000000;     // the step applies the record
  static constexpr uint32_t kPlaceOnce = 0x10000000;  // the next step places the object at the reference position
  static constexpr uint32_t kTargetModeMask = 0x0C000000;
  static constexpr uint32_t kTargetModeShift = 26;
};

inline constexpr uint32_t kControllerCount = 256;

// Actor record i of the current variant (the caller keeps i below GetVariantSlotA0), 0 for an
// empty slot.
uint32_t BodyActorSlot(uint32_t body, uint32_t index);

// A new body for definition (its user count raised): variant 0, drive set, nothing built, report
// mode 0 with no marker, an empty trigger event vector, no state flag. 0 when the heap has no room.
uint32_t PhysicsBodyCreate(uint32_t definition);
// Empties the body in place and asks the step for a rebuild: its variant's records freed, the
// driven part released, the controller record given back (command 1). Definition and trigger event
// vector stay. In the synchronous mode a running step is finished first.
void PhysicsBodyRelease(uint32_t body);
// Returns every joint, shape and actor record of the variant state (and its extra actor record) to
// its pool, frees the arrays and releases the report block: variant 0, drive set. The counts come
// from the definition's record of the state's variant; an index past its variants visits nothing.
void PhysicsBodyFreeVariant(uint32_t variant_state, uint32_t definition);

// Builds the variant state from variant index of the definition: one actor, shape and joint record
// per entry (a slot stays 0 when its creator gives none), each told its index; then the actors'
// kinematic flag and collision are posted (recorded when the list defers build commands).
void PhysicsBodyBuildVariant(uint32_t variant_state, uint32_t definition, uint8_t index, uint32_t object);
// Collector step of a variant state: its arrays and the records' addresses in them, its report
// block and its extra actor record's address. The records' own fields are the pools' walk's.
void PhysicsBodyRelocate(uint32_t variant_state, uint32_t definition);

// Posts command 1 for the controller record's index: the record and its controller are freed.
void PhysicsControllerRecordGiveBack(uint32_t controller_record);

}  // namespace tarn::physics
