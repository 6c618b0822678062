// Character controllers: the records that tie a game object to a kit controller (created by a
// script native, made real by physics command 0, released by command 1), the controller table that
// maps a record's index to its kit controller, the controllers' creation, moves, resizes and
// position reads, the hit report through which a moving controller pushes the dynamic bodies it
// runs into, and the per-step passes over the records: the move with gravity, jumping and slope
// stepping, and the carrying over of the controllers' motion to their objects afterwards.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"
#include "orvix/physics/kit_controllers.h"

namespace tarn::physics {

using orvix::be;

// The controller table: kControllerCount kit controller handles, entry i for record i, 0 where none.
struct ControllerTable {
  be<uint32_t> controllers[256];
};
static_assert(sizeof(ControllerTable) == 1024);
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_controller_table;  // ControllerTable, 0 until the first record

// The one hit-report object that every controller description names; its class table leads to
// ControllerShapeHitReport.
extern bridge::PlacedGuestGlobal<orvix::physics::KitReportObject> g_controller_hit_report;
extern bridge::PlacedGuestGlobal<orvix::physics::KitControllerHitReportClass> g_controller_hit_report_class;

// The settings of the game's data that the controllers read.
struct ControllerSettings {
  uint8_t ground_normal;  // not 0: a hit straight down stores the ground's normal in the records
  uint8_t slope_step;     // not 0: the step offset follows the ground's slope
  uint8_t upward_step;    // not 0: walking downhill keeps the base step offset
  uint8_t mask_flag;      // not 0: the controllers' shapes get groups-mask word 0 = 4
  be<float> push_limit;   // the push of a controller without a record
  math::Vec3 default_position;  // what a position read of a missing controller gives
};
static_assert(sizeof(ControllerSettings) == 20);
extern bridge::PlacedGuestGlobal<ControllerSettings> g_controller_settings;
// Writes the settings' values of the game's data.
void ControllerSettingsInit();

// Constants of the game's data.
inline constexpr float kControllerSkin = 0.05f;          // the skin width of every controller
inline constexpr float kControllerHeightFactor = 2.0f;   // capsule height per unit of size y
inline constexpr float kControllerMinDistance = 1.0e-4f;  // moves shorter than this are not made
inline constexpr float kControllerWakeCounter = 0.4f;    // a pushed actor stays awake this long
inline constexpr float kControllerGroundThreshold = 0.5f;  // normals steeper than this are no ground
inline constexpr float kControllerDefaultPush = 20.0f;   // the push of an actor without a record
inline constexpr float kControllerSizeScale = 0.5f;      // K: record sizes per unit of the size given
inline constexpr float kControllerPushLimit = 10.0f;     // B: a new record's push limit
inline constexpr float kControllerFallFactor = 1.0f;     // A
inline constexpr uint32_t kControllerGroups = 6;         // collision groups 1 and 2

// The kit controller of table entry index, 0 when the table, the entry or the controller is missing
// or index is past the table.
uint32_t ControllerTableEntry(uint32_t index);

// Creates the kit controller of record index in scene from the foot point at position (a Vec3
// address, raised in place by dims.z and the skin) and the dimension vector dims: kind 0 a box,
// 2 a capsule, any other kind nothing. Also known as PhysicsControllerCreate.
void ControllerCreate(uint32_t index, uint32_t scene, uint32_t position, uint32_t dims, uint8_t kind, float step_offset,
                      float slope_limit);
// Moves controller index by scale × displacement (a Vec3 address) plus add upwards against the
// collision groups in groups: the move's KitControllerCollision flags.
uint32_t ControllerMove(uint32_t index, uint32_t displacement, uint32_t groups, float scale, float add);
// Resizes box controller index to extents (a Vec3 address) when nothing above blocks it: 1 when it
// has them now, 0 when refused.
uint8_t ControllerResizeBox(uint32_t index, uint32_t extents);
// out (a Vec3 address) := controller index's centre less the skin, or the settings' default
// position without a controller; returns out.
uint32_t ControllerReadPosition(uint32_t out, uint32_t index);
// The hit report's shape-hit routine: pushes a dynamic actor of collision group 2 and stores the
// ground's normal in the records of the controller; 0.
uint32_t ControllerShapeHitReport(uint32_t report, uint32_t hit);

// The touch handling of a capsule controller (kind 2) that touched a shape of collision group 2:
// when the shape is a dynamic, non-kinematic actor's whose object asks for it (ObjectRecord8 flag
// kControllerFilterFlag) and the controller's capsule, a margin thinner, overlaps it, the shape
// loses filter bit ShapeMaskBits::kGroupOne and with it the controllers' collision groups. The
// system is not read.
void ControllerHitShapeFilter(uint32_t system, uint32_t controller, uint32_t shape);
inline constexpr uint16_t kControllerFilterFlag = 0x200;  // in ObjectRecord8::word2
inline constexpr float kControllerFilterMargin = kControllerSkin;

// After the kit's step: the controllers' previous positions, then each active record's velocity,
// its object's position and rotation.
void PhysicsRecordsApply(uint32_t system, float step_length);
// The push that controller gives actor: 0 when the actor was pushed this frame already, else the
// actor record's push value (or the default) bounded by the controller's record's push limit (or
// the settings' limit).
float ControllerRecordLimitQuery(uint32_t system, uint32_t controller, uint32_t actor);

// Moves record index by velocity (a Vec3 address) over dt with gravity, jumping and slope stepping:
// the controller move's collision flags. Also known as ControllerMove (of the posting side).
uint32_t PhysicsRecordMove(uint32_t system, uint32_t index, uint32_t velocity, float dt);
// The record's movement vector and factor by its target mode.
void PhysicsRecordTarget(uint32_t record, uint32_t out_vector, uint32_t out_factor, float a, float b);
// out (a Vec3 address) := the foot position of record index's controller.
void ControllerGetPosition(uint32_t system, uint32_t index, uint32_t out);
// Applies dims (a Vec3 address) as record index's size: 0 when its box controller refused it.
uint8_t PhysicsRecordSetSize(uint32_t ignored, uint32_t index, uint32_t dims);
// Whether record index's capsule, standing up, would overlap something; 0 for other records.
uint8_t PhysicsRecordCanStand(uint32_t ignored, uint32_t index);
// Puts the records' controllers' shapes into collision group 1 (enable) or 0.
void PhysicsRecordsSetCollision(uint32_t ignored, uint8_t enable);

// Takes a free record (the lowest, else the next past the count; none past 256), fills it and posts
// command 0: the record, or 0 when all are live or the storage cannot be made.
uint32_t ControllerRecordCreate(uint32_t state, uint32_t position, uint32_t size, uint32_t owner, uint32_t unused1,
                                uint32_t unused2, uint32_t kind, float a, float b);
// Command 0: creates record index's kit controller and prepares its shapes.
void ControllerCreateCommand(uint32_t state, uint32_t index, uint32_t position, uint32_t size, uint32_t unused,
                             uint32_t kind_word, uint8_t kind, float a, float b);
// Command 1: frees record index and releases its kit controller.
void ControllerReleaseCommand(uint32_t state, uint32_t index);

}  // namespace tarn::physics
