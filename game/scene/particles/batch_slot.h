// One particle of a batch instance: made by BatchSlotSpawn, advanced in fixed steps by
// BatchSlotUpdate (the two call each other: the spawn primes a slot with two updates, the update
// respawns a dying slot in place).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

inline constexpr uint32_t kMaxChildEmitters = 16;

// Four floats on a 16-byte boundary; w is a fourth component or an unused word.
struct SlotVec4 {
  orvix::be<float> x, y, z, w;
};
static_assert(sizeof(SlotVec4) == 16);

enum BatchSlotFlags : uint8_t {
  kSlotLive = 0x01,
  kSlotSpawned = 0x02,
  kSlotFresh = 0x04,
  kSlotAtRest = 0x08,
  kSlotCollides = 0x10,
  kSlotNoDraw = 0x20,
};

struct BatchSlot {
  uint8_t flags;  // BatchSlotFlags
  uint8_t start_frame;
  orvix::be<uint16_t> bounce_count;
  orvix::be<float> clock;
  orvix::be<float> time;  // age; not yet born while below 0
  orvix::be<uint32_t> orient_mode;
  orvix::be<float> spawn_time;
  orvix::be<uint32_t> parent_slot;  // BatchSlot, 0 for none
  orvix::be<uint32_t> words24[2];
  orvix::be<float> step;  // first field of the slot's state block
  orvix::be<float> duration;
  orvix::be<float> size_factor;
  orvix::be<float> colour_factor;
  orvix::be<float> spin_factor;
  orvix::be<float> size_scale;
  orvix::be<float> alpha_scale;
  orvix::be<float> spin_rate;
  math::Matrix44 spawn_frame;
  SlotVec4 random_vector;
  math::Matrix44 local_matrix;
  math::Matrix44 world_matrix;
  math::Matrix44 world_matrix_t;
  SlotVec4 position;
  SlotVec4 prev_position;
  SlotVec4 local_position;
  SlotVec4 respawn_position;
  orvix::be<float> size[2];
  orvix::be<uint32_t> words408[2];
  SlotVec4 colour;
  SlotVec4 axis;
  SlotVec4 velocity;
  SlotVec4 launch_velocity;
  SlotVec4 accumulated_velocity;
  SlotVec4 acceleration;
  orvix::be<float> spin_centre[2];
  orvix::be<uint32_t> words520[2];
  orvix::be<float> child_factor;
  orvix::be<float> spin_angle;
  orvix::be<float> child_accumulators[kMaxChildEmitters];
  uint8_t tail[40];
};
static_assert(offsetof(BatchSlot, clock) == 4 && offsetof(BatchSlot, orient_mode) == 12);
static_assert(offsetof(BatchSlot, spawn_time) == 16 && offsetof(BatchSlot, parent_slot) == 20);
static_assert(offsetof(BatchSlot, step) == 32 && offsetof(BatchSlot, spin_rate) == 60);
static_assert(offsetof(BatchSlot, spawn_frame) == 64 && offsetof(BatchSlot, random_vector) == 128);
static_assert(offsetof(BatchSlot, local_matrix) == 144 && offsetof(BatchSlot, world_matrix) == 208);
static_assert(offsetof(BatchSlot, world_matrix_t) == 272 && offsetof(BatchSlot, position) == 336);
static_assert(offsetof(BatchSlot, prev_position) == 352 && offsetof(BatchSlot, local_position) == 368);
static_assert(offsetof(BatchSlot, respawn_position) == 384 && offsetof(BatchSlot, size) == 400);
static_assert(offsetof(BatchSlot, colour) == 416 && offsetof(BatchSlot, axis) == 432);
static_assert(offsetof(BatchSlot, velocity) == 448 && offsetof(BatchSlot, launch_velocity) == 464);
static_assert(offsetof(BatchSlot, accumulated_velocity) == 480 && offsetof(BatchSlot, acceleration) == 496);
static_assert(offsetof(BatchSlot, spin_centre) == 512 && offsetof(BatchSlot, child_factor) == 528);
static_assert(offsetof(BatchSlot, spin_angle) == 532 && offsetof(BatchSlot, child_accumulators) == 536);
static_assert(sizeof(BatchSlot) == 640);

// The three Euler angle ranges of a random local rotation: {min, max} of angle 1, 2 and 3.
struct RotationRange {
  orvix::be<float> angle[3][2];
};
static_assert(sizeof(RotationRange) == 24);

// Fills slot for source (nothing without one). instance 0 is the lifetime probe's spawn: a
// zero-filled scratch instance stands in. parent is a BatchSlot or 0; frame a Matrix44, offset a
// Vec3, position a Vec3 on a 16-byte boundary.
void BatchSlotSpawn(uint32_t slot, uint32_t frame, uint32_t offset, uint32_t position, uint32_t source,
                    uint32_t instance, uint32_t parent, float spawn_time, float size_scale, float alpha_scale);
// Advances slot by the instance's step fields.
void BatchSlotUpdate(uint32_t slot, uint32_t instance);

}  // namespace tarn::scene
