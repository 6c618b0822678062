// Body definitions: the shared description of a physics body's actors, shapes and joints, one
// variant record per configuration, and the variant-dependent block of a body (VariantSlots) that
// is built from a variant. Definitions are counted: every body that holds one raised its count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// 16 bytes: one kit actor of a variant.
struct ActorDescriptor {
  uint8_t flags;            // ActorDescriptorFlags
  uint8_t node;             // node or shape-list entry that places the actor, by the attachment mode
  uint8_t parent;           // bits 0-6: the actor of the previous variant that hands its motion over
  uint8_t mass_entry;       // shape-list entry whose mass the actor takes
  uint8_t linear_damping;   // times kActorDampingScale
  uint8_t angular_damping;  // times kActorDampingScale
  math::UFloat16 setting6;
  math::UFloat16 max_angular_velocity;
  math::UFloat16 sleep_linear_velocity;
  math::UFloat16 sleep_angular_velocity;
  math::UFloat16 setting14;
};
static_assert(offsetof(ActorDescriptor, mass_entry) == 3 && offsetof(ActorDescriptor, angular_damping) == 5);
static_assert(offsetof(ActorDescriptor, max_angular_velocity) == 8 && offsetof(ActorDescriptor, sleep_linear_velocity) == 10);
static_assert(offsetof(ActorDescriptor, sleep_angular_velocity) == 12 && sizeof(ActorDescriptor) == 16);

struct ActorDescriptorFlags {
  // Set: the build raises the actor's kinematic body flag. Clear: it clears the flag and posts
  // command 24 so that the actor's inertia follows from its shapes.
  static constexpr uint8_t kKinematic = 0x01;
  static constexpr uint8_t kGravity = 0x02;
  static constexpr uint8_t kAttachModeMask = 0x0C;
  static constexpr uint8_t kAttachModeShift = 2;
  static constexpr uint8_t kNotDriven = 0x10;  // PhysicsActorFlags::kNotDriven
  static constexpr uint8_t kBit5 = 0x20;
  static constexpr uint8_t kBodyFlag2 = 0x40;
  static constexpr uint8_t kNoReadBack = 0x80;  // PhysicsActorFlags::kNoReadBack
  static constexpr uint8_t kDefault = kGravity | kNotDriven | kBit5;
};
inline constexpr uint8_t kActorDescriptorParentMask = 0x7F;

// Attachment modes of ActorDescriptorFlags::kAttachModeMask.
struct ActorAttachMode {
  static constexpr uint8_t kObject = 0;
  static constexpr uint8_t kNode = 1;
  static constexpr uint8_t kShapeEntry = 2;
  static constexpr uint8_t kObjectOrthonormal = 3;
};

// 12 bytes: one kit shape of a variant, carried by one of its actors.
struct ShapeDescriptorEntry {
  uint8_t actor;     // an index not below the actor count means actor 0
  uint8_t flags;     // ShapeDescriptorFlags
  uint8_t argument;  // shape-list entry, or mesh index of a mesh shape
  uint8_t zero3;
  be<uint32_t> reference;  // mesh reference of a mesh shape (its low byte the extra parameter), -1 none
  be<uint32_t> reference_b;  // -1 none
};
static_assert(offsetof(ShapeDescriptorEntry, argument) == 2 && offsetof(ShapeDescriptorEntry, reference) == 4);
static_assert(offsetof(ShapeDescriptorEntry, reference_b) == 8 && sizeof(ShapeDescriptorEntry) == 12);

struct ShapeDescriptorFlags {
  static constexpr uint8_t kMesh = 0x01;      // made with a stored placement matrix from a mesh
  static constexpr uint8_t kExcluded = 0x02;  // the shape record's flag 0x80
  static constexpr uint8_t kField = 0x0E;     // bits 1-3, all set by default
  static constexpr uint8_t kKept = 0x60;      // bits 5-6: a default entry leaves them as they were
};
inline constexpr uint32_t kShapeDescriptorNoReference = 0xFFFFFFFF;

// 100 bytes: one kit joint between two actors of a variant. The 16-bit fields are IEEE half
// floats (JointHalfToFloat).
struct JointDescriptor {
  uint8_t kind;          // bits 0-6: JointDescriptorKind; above kFixed makes no joint
  uint8_t first_actor;   // an index not below the actor count means none (the world)
  uint8_t second_actor;
  uint8_t node;          // node of the object whose frame places the joint
  be<uint16_t> vector_a[3];  // the typed vectors, in the form of the joint's kind
  be<uint16_t> vector_b[3];
  math::Vec3 frame[3];       // repaired and written back when a row is degenerate
  math::Vec3 anchor;         // in the frame
  math::Vec3 block;          // PhysicsHandleSetBlock
  be<uint16_t> gated_a;      // the four gated values switch the joint's flag A
  be<uint16_t> gated_b;
  math::Vec3 vector_set_a;   // PhysicsHandleSetVectorA
  be<uint16_t> gated_c;
  be<uint16_t> gated_d;
  be<uint16_t> value_e;      // PhysicsHandleSetFloatE
  be<uint16_t> value_f;      // PhysicsHandleSetFloatF
};
static_assert(offsetof(JointDescriptor, vector_a) == 4 && offsetof(JointDescriptor, vector_b) == 10);
static_assert(offsetof(JointDescriptor, frame) == 16 && offsetof(JointDescriptor, anchor) == 52);
static_assert(offsetof(JointDescriptor, block) == 64 && offsetof(JointDescriptor, gated_a) == 76);
static_assert(offsetof(JointDescriptor, gated_b) == 78 && offsetof(JointDescriptor, vector_set_a) == 80);
static_assert(offsetof(JointDescriptor, gated_c) == 92 && offsetof(JointDescriptor, gated_d) == 94);
static_assert(offsetof(JointDescriptor, value_e) == 96 && offsetof(JointDescriptor, value_f) == 98);
static_assert(sizeof(JointDescriptor) == 100);

struct JointDescriptorKind {
  static constexpr uint8_t kMask = 0x7F;
  static constexpr uint8_t kSpherical = 0;
  static constexpr uint8_t kRevolute = 1;
  static constexpr uint8_t kCylindrical = 2;
  static constexpr uint8_t kPrismatic = 3;
  static constexpr uint8_t kPointOnLine = 4;
  static constexpr uint8_t kDistance = 5;
  static constexpr uint8_t kFixed = 6;
};

// 20 bytes: one configuration of a body definition.
struct BodyVariant {
  uint8_t actor_count;
  uint8_t shape_count;
  uint8_t joint_count;
  uint8_t flags;  // bit 0 cleared on release
  be<uint32_t> actor_entries;  // actor_count ActorDescriptors, or 0
  be<uint32_t> shape_entries;  // shape_count ShapeDescriptorEntries, or 0
  be<uint32_t> joint_entries;  // joint_count JointDescriptors, or 0
  be<uint32_t> last_built;     // the VariantSlots last built from it; may point inside a body
};
static_assert(offsetof(BodyVariant, flags) == 3 && offsetof(BodyVariant, actor_entries) == 4);
static_assert(offsetof(BodyVariant, shape_entries) == 8 && offsetof(BodyVariant, joint_entries) == 12);
static_assert(offsetof(BodyVariant, last_built) == 16 && sizeof(BodyVariant) == 20);

inline constexpr uint8_t kBodyVariantReleasedClears = 0x01;

// 8 bytes: the counted header of the variant records.
struct BodyDefinition {
  be<uint16_t> user_count;
  uint8_t variant_count;
  uint8_t byte3;
  be<uint32_t> variants;  // variant_count BodyVariants
};
static_assert(offsetof(BodyDefinition, variant_count) == 2 && offsetof(BodyDefinition, byte3) == 3);
static_assert(offsetof(BodyDefinition, variants) == 4 && sizeof(BodyDefinition) == 8);

// 32 bytes: what a body holds of its current variant (PhysicsBody +8; the variant switch builds
// one on the stack). The slot arrays hold one record address per entry of the variant; the
// variant's counts bound them.
struct VariantSlots {
  uint8_t variant;  // index of the current variant
  uint8_t drive;    // 1: the actors follow the object
  uint8_t padding2[2];
  be<uint32_t> actor_slots;  // PhysicsActorRecord addresses
  be<uint32_t> shape_slots;  // PhysicsShapeRecord addresses
  be<uint32_t> joint_slots;  // PhysicsJointRecord addresses
  uint8_t report_mode;
  uint8_t padding17;
  be<uint16_t> report_marker;
  be<uint32_t> report_list_a;
  be<uint32_t> report_list_b;
  be<uint32_t> extra_actor;  // PhysicsActorRecord, or 0
};
static_assert(offsetof(VariantSlots, drive) == 1 && offsetof(VariantSlots, actor_slots) == 4);
static_assert(offsetof(VariantSlots, shape_slots) == 8 && offsetof(VariantSlots, joint_slots) == 12);
static_assert(offsetof(VariantSlots, report_mode) == 16 && offsetof(VariantSlots, report_marker) == 18);
static_assert(offsetof(VariantSlots, report_list_a) == 20 && offsetof(VariantSlots, report_list_b) == 24);
static_assert(offsetof(VariantSlots, extra_actor) == 28 && sizeof(VariantSlots) == 32);

// The game data's constants, by role. The zero and one constants are kPhysicsZero and
// kPhysicsUnit (physics_command_dispatch.h); a stored UFloat16 of 0 stands for the zero.
inline constexpr float kActorDampingScale = 1.0f / 255.0f;
inline constexpr float kActorSetting6Default = 1.0f;
inline constexpr float kActorMaxAngularVelocityDefault = 7.0f;
inline constexpr float kActorSleepVelocityDefault = 0.15f;  // linear and angular alike
inline constexpr float kJointFrameThirdRow = 1.0f;                 // K4

// The default body definition: never unregistered; the shutdown releases it and clears the word.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_default_body_definition;

// A new definition with count variant records, none with entries; user count 0. 0 when the heap
// has no room for the header; no variants when it has none for the records.
uint32_t Entry20ArrayCreate(uint8_t count);
// Sets the counts and allocates and fills the three entry arrays with their defaults. A count
// whose array cannot be allocated is stored as 0 over a null array.
void VariantRecordInit(uint32_t record, uint8_t actors, uint8_t shapes, uint8_t joints);
// The variant's shape entries, 0 when its shape count is 0.
uint32_t VariantShapeEntries(uint32_t record);
// Drops one user; the last unregisters the definition (the default one excepted) and frees it
// with every entry array.
void BodyDefinitionRelease(uint32_t definition);
// Frees a definition that no user took (its count still 0); one in use is left alone.
void BodyDefinitionReleaseIfUnused(uint32_t definition);
// The collector's step: marks the definition and relocates its array pointers.
void GcMarkBodyDefinition(uint32_t definition);

// The defaults of one entry of each kind.
void ActorDescriptorInit(uint32_t entry);
void JointDescriptorInit(uint32_t entry);
// Puts a default shape entry in front of the variant's shape entries; false, with nothing
// changed, when the count is already 255 or the heap has no room.
bool Entry12ArrayInsertFront(uint32_t record);

// The value of a joint descriptor's half float: exponent 0 is a signed zero, 31 an ordinary number.
float JointHalfToFloat(uint16_t half);
// A float packed into a joint descriptor's half: the mantissa truncated; NaN, infinities and
// magnitudes past the largest half give 0x7FFF with the sign.
uint16_t JointHalfFromFloat(float value);

}  // namespace tarn::physics
