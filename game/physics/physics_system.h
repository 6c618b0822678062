// The physics system: the one game-side root of the physics world. It owns the kit scene, the four
// fixed pools of the physics side's small records, the step timing, the physics parameter table,
// the controller record table and the state bytes of the step. Its address lives in
// g_physics_system, where every physics operation finds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// One record of the physics parameter table: nine words, every record a copy of the template.
struct PhysicsParameterRecord {
  be<uint32_t> words[9];
};
static_assert(sizeof(PhysicsParameterRecord) == 36);

inline constexpr uint32_t kPhysicsParameterRecordCount = 256;

// 9272 bytes, big-endian like every guest record.
struct PhysicsSystem {
  be<uint32_t> scene;          // the kit scene; 0 when none
  be<uint32_t> auxiliary;      // heap U32Vector record {data, capacity, count} of 12-byte elements
  be<uint32_t> actor_pool;     // FixedPool, 4096 × 24 bytes: PhysicsActorRecords
  be<uint32_t> shape_pool;     // FixedPool, 5096 × 108 bytes: PhysicsShapeRecords
  be<uint32_t> element_pool;   // FixedPool, 4096 × 84 bytes: joint records
  be<uint32_t> small_pool;     // FixedPool, 4096 × 6 bytes: emptied after every step
  be<float> unit_value;        // 1
  be<uint32_t> spare_word;     // 0
  be<float> max_time_step;     // the scene's maximum time step
  be<float> step_threshold;    // the simulation compares it with the step length
  be<float> step_length;       // of the last step
  PhysicsParameterRecord parameters[kPhysicsParameterRecordCount];
  be<uint32_t> record_count;   // controller records in use in the record table
  be<uint32_t> record_table;   // the controller records (ControllerRecord, 136 bytes each)
  uint8_t simulation_running;  // a started step not fetched yet
  uint8_t physics_active;      // 1 after start-up; the controllers' collision switch
  uint8_t world_changed;       // kit actors or shapes were added since the last step
  uint8_t padding9271;
};
static_assert(offsetof(PhysicsSystem, auxiliary) == 4 && offsetof(PhysicsSystem, actor_pool) == 8);
static_assert(offsetof(PhysicsSystem, shape_pool) == 12 && offsetof(PhysicsSystem, element_pool) == 16);
static_assert(offsetof(PhysicsSystem, small_pool) == 20 && offsetof(PhysicsSystem, unit_value) == 24);
static_assert(offsetof(PhysicsSystem, spare_word) == 28 && offsetof(PhysicsSystem, max_time_step) == 32);
static_assert(offsetof(PhysicsSystem, step_threshold) == 36 && offsetof(PhysicsSystem, step_length) == 40);
static_assert(offsetof(PhysicsSystem, parameters) == 44);
static_assert(offsetof(PhysicsSystem, record_count) == 9260 && offsetof(PhysicsSystem, record_table) == 9264);
static_assert(offsetof(PhysicsSystem, simulation_running) == 9268 && offsetof(PhysicsSystem, physics_active) == 9269);
static_assert(offsetof(PhysicsSystem, world_changed) == 9270 && sizeof(PhysicsSystem) == 9272);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_physics_system;  // PhysicsSystem, 0 before start-up

// Entry k: the index in the physics material list of the entry that kit material k was made from;
// kNoPhysicsMaterial for none (entry 0, the kit's default material, always).
inline constexpr uint32_t kPhysicsMaterialMapSize = 256;
inline constexpr uint16_t kNoPhysicsMaterial = 0xFFFF;
struct PhysicsMaterialMap {
  be<uint16_t> entries[kPhysicsMaterialMapSize];
};
static_assert(sizeof(PhysicsMaterialMap) == 512);
extern bridge::PlacedGuestGlobal<PhysicsMaterialMap> g_physics_material_map;

// The kit's SDK and foundation, made once per process; the live byte guards the first creation.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_kit_sdk;
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_kit_foundation;
extern bridge::PlacedGuestGlobal<uint8_t> g_kit_foundation_live;

// A world's scene bounds: key, then minimum x, y, z and maximum x, y, z. A key of
// kWorldBoundsDefaultKey ends the table and serves every world not listed before it.
struct WorldBoundsRecord {
  be<uint32_t> key;
  be<float> min[3];
  be<float> max[3];
};
static_assert(offsetof(WorldBoundsRecord, min) == 4 && offsetof(WorldBoundsRecord, max) == 16);
static_assert(sizeof(WorldBoundsRecord) == 28);
inline constexpr uint32_t kWorldBoundsRecordCount = 16;
inline constexpr uint32_t kWorldBoundsDefaultKey = 0xFFFFFFFF;

// What the game's data gives the start-up: the three settings bytes and the world bounds table.
struct PhysicsStartupData {
  uint8_t continuous_collision;  // not 0: the kit's continuous collision on
  uint8_t world_bounds;          // not 0: the scene is bounded by the world's bounds record
  uint8_t ground_plane;          // not 0: a static ground plane is made
  uint8_t padding3;
  WorldBoundsRecord bounds[kWorldBoundsRecordCount];
};
static_assert(offsetof(PhysicsStartupData, bounds) == 4);
extern bridge::PlacedGuestGlobal<PhysicsStartupData> g_physics_startup_data;

// Allocates a PhysicsSystem from the game heap and starts it; the record (0 when the heap has no
// room, logged).
uint32_t PhysicsSystemCreate(uint16_t actor_slots, uint16_t shape_slots, uint16_t element_slots);
// Fills system: the kit scene with its filtering, default material, report objects and contact
// pairs, the optional ground plane, one kit material per physical material entry, the pools, the
// gravity command and the remaining fields. The three counts carry no behaviour (the pools' shapes
// are fixed).
void PhysicsStartup(uint32_t system, uint16_t actor_slots, uint16_t shape_slots, uint16_t element_slots);
// The bounds record of the current world (or the default record), or 0.
uint32_t WorldPhysicsBoundsFind();
// Releases what the start-up made: replays the recorded commands first, then the controllers, the
// record table, the scene, the pools, the auxiliary record and the query reports' storage. The
// record itself stays.
void PhysicsStateDestroy(uint32_t system);
// At exit: the foundation, the system's contents, the SDK and the record; then the command list.
void PhysicsSystemDestroy();

}  // namespace tarn::physics
