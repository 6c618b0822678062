// The physics side's records as the posting routines and queries read them: a game object's
// physics body (its linked record) with the body definition's variants, the actor records of the
// body's actor slots and the character controllers' records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/physics/physics_system.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// 20 bytes: one configuration of a body definition.
struct BodyVariant {
  uint8_t actor_count;
  uint8_t shape_count;
  uint8_t joint_count;
  uint8_t padding3[5];
  be<uint32_t> shape_entries;
  uint8_t rest12[8];
};
static_assert(offsetof(BodyVariant, shape_entries) == 8 && sizeof(BodyVariant) == 20);

struct BodyDefinition {
  be<uint16_t> user_count;
  uint8_t variant_count;
  uint8_t padding3;
  be<uint32_t> variants;  // variant_count BodyVariants
};
static_assert(offsetof(BodyDefinition, variant_count) == 2 && offsetof(BodyDefinition, variants) == 4);

// 56 bytes: the linked record of a game object (GameObject::physics). Its slot arrays hold one word
// per actor, shape and joint of the current variant; the variant's counts bound them.
struct PhysicsBody {
  uint8_t kind;  // 0 for a body; the objects' idle test reads it as the busy byte
  uint8_t padding1[3];
  be<uint32_t> trigger_events;
  uint8_t variant;  // the current variant's index
  uint8_t moved;    // marked when the object moves
  uint8_t padding10[2];
  be<uint32_t> actor_slots;  // PhysicsActorRecord addresses
  be<uint32_t> shape_slots;
  be<uint32_t> joint_slots;
  uint8_t contact_kind;
  uint8_t padding25[3];
  be<uint32_t> contacts;
  be<uint32_t> word32;
  be<uint32_t> extra_actor;  // PhysicsActorRecord, or 0
  be<uint32_t> definition;   // BodyDefinition
  be<uint32_t> part;
  be<uint32_t> controller;  // ControllerRecord, or 0
  uint8_t flags;
  uint8_t padding53[3];
};
static_assert(offsetof(PhysicsBody, variant) == 8 && offsetof(PhysicsBody, actor_slots) == 12);
static_assert(offsetof(PhysicsBody, moved) == offsetof(objects::LinkedRecordHead, moved));
static_assert(offsetof(PhysicsBody, extra_actor) == 36 && offsetof(PhysicsBody, definition) == 40);
static_assert(offsetof(PhysicsBody, controller) == 48 && sizeof(PhysicsBody) == 56);

// 20 bytes: the owner of one kit actor.
struct PhysicsActorRecord {
  be<uint32_t> actor;   // the kit actor's handle, 0 = none
  be<uint32_t> object;  // the owning GameObject
  be<float> value8;
  be<uint32_t> word12;
  uint8_t tag;
  uint8_t byte17;
  uint8_t flags;  // PhysicsActorFlags
  uint8_t padding19;
};
static_assert(offsetof(PhysicsActorRecord, flags) == 18 && sizeof(PhysicsActorRecord) == 20);

struct PhysicsActorFlags {
  static constexpr uint8_t kNoBodyVelocity = 0x20;  // left out of the whole-body velocity commands
};

// 136 bytes: a character controller's record; the physics system holds them in a table.
struct ControllerRecord {
  uint8_t padding0[12];
  be<float> height_offset;  // added to the height of a position the body moves to
  uint8_t padding16[20];
  be<uint32_t> flags;
  uint8_t padding40[4];
  be<uint32_t> index;  // its controller's index in the kit's controller table
  uint8_t padding48[44];
  math::Vec3 move_offset;  // added to a position posted for the controller
  uint8_t padding104[28];
  be<float> base_step_offset;  // the controller's step offset on flat ground
};
static_assert(offsetof(ControllerRecord, height_offset) == 12 && offsetof(ControllerRecord, flags) == 36);
static_assert(offsetof(ControllerRecord, index) == 44 && offsetof(ControllerRecord, move_offset) == 92);
static_assert(offsetof(ControllerRecord, base_step_offset) == 132 && sizeof(ControllerRecord) == 136);

struct ControllerFlags {
  static constexpr uint32_t kSettled = 0x80000000;  // cleared when the controller is moved
};

inline constexpr uint32_t kControllerCount = 256;

// The current variant of a body, 0 when it has no definition or its index is past the variants.
uint32_t BodyCurrentVariant(uint32_t body);
// The actor count of the current variant, 0 without an actor array; and actor record i of it (the
// caller keeps i below the count), 0 for an empty slot.
uint8_t GetVariantSlotA0(uint32_t body);
uint32_t BodyActorSlot(uint32_t body, uint32_t index);

}  // namespace tarn::physics
