/*
 * Ties game objects to physics-kit character controllers through a table of records.
 * ControllerRecordCreate claims and fills a record, then posts a command; ControllerCreateCommand
 * later builds the kit controller and stores its handle in the controller table at the record's
 * index. PhysicsRecordMove drives that controller, whose hits come back through
 * ControllerShapeHitReport as pushes and ground normals that the next move uses.
 * PhysicsRecordsApply then copies the resulting positions to the objects, and
 * ControllerReleaseCommand frees record and controller. A record is therefore in use before its
 * handle exists, so code that needs the controller must check the table entry for 0.
 */
#include "game/physics/controllers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/object_rotation.h"
#include "game/math/object_transform.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "orvix/console/memory_routines.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

namespace kit = orvix::physics;
using core::GuestRef;
using math::Vec3f;

bridge::PlacedGuestGlobal<be<uint32_t>> g_controller_table{"physics.controller_table"};
bridge::PlacedGuestGlobal<kit::KitReportObject> g_controller_hit_report{"physics.controller_hit_report"};
bridge::PlacedGuestGlobal<kit::KitControllerHitReportClass> g_controller_hit_report_class{
    "physics.controller_hit_report_class"};
bridge::PlacedGuestGlobal<ControllerSettings> g_controller_settings{"physics.controller_settings"};

namespace {

// The description kinds' class tables of the game data; the kit does not read them.
bridge::PlacedGuestGlobal<be<uint32_t>> g_box_controller_desc_class{"physics.box_controller_desc_class"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_capsule_controller_desc_class{"physics.capsule_controller_desc_class"};

constexpr uint32_t kRecordFlagsKept = 0x03FFFFFF;  // a new record keeps the low 26 bits of its flags
// kPlaceOnce makes the first PhysicsRecordsApply put the object at the record's reference position
// with zero velocity, unless the command list is busy then.
constexpr uint32_t kNewRecordFlags = ControllerFlags::kActive | 0x20000000 | ControllerFlags::kPlaceOnce;
constexpr uint32_t kCreateCommand = 0;
constexpr float kSharpness = 1.0f;  // the unit constant: no smoothing of the height
constexpr uint8_t kShapeFlagVisualization = 8;

PhysicsSystem& System(uint32_t system) { return GuestRef<PhysicsSystem>(system); }

// Gives 0 for a missing system or record table, so loops bounded by this count need no null checks
// of their own. The clamp keeps an index below the result inside both the records and the
// controller table.
uint32_t RecordCount(uint32_t system) {
  if (system == 0 || System(system).record_table == 0) return 0;
  return std::min<uint32_t>(System(system).record_count, kControllerCount);
}

// Does no range check: the system must exist and index must lie inside the allocated records,
// which callers establish through RecordCount or the claiming search in ControllerRecordCreate.
uint32_t RecordAddress(uint32_t system, uint32_t index) {
  return System(system).record_table + index * uint32_t(sizeof(ControllerRecord));
}

ControllerRecord& Record(uint32_t system, uint32_t index) { return GuestRef<ControllerRecord>(RecordAddress(system, index)); }

// Record index when it is below the count; null (logged with call) otherwise.
ControllerRecord* CountedRecord(uint32_t system, uint32_t index, const char* call) {
  if (index < RecordCount(system)) return &Record(system, index);
  ORVIX_LOG_REPEATED_WARN(PhysicsLog(), "{}: controller record {} is past the {} records", call, index,
                          RecordCount(system));
  return nullptr;
}

// Record index when it is below the count, in use and owns a controller; null (logged) otherwise.
ControllerRecord* LiveRecord(uint32_t system, uint32_t index, const char* call) {
  ControllerRecord* r = CountedRecord(system, index, call);
  if (r == nullptr) return nullptr;
  if (r->game_object != 0 && ControllerTableEntry(index) != 0) return r;
  ORVIX_LOG_REPEATED_WARN(PhysicsLog(), "{}: controller record {} is free or has no controller", call, index);
  return nullptr;
}

ControllerTable* Table() {
  const uint32_t table = *g_controller_table;
  return table != 0 ? &GuestRef<ControllerTable>(table) : nullptr;
}

kit::KitVec3 KitVec(const Vec3f& v) { return {v.x, v.y, v.z}; }

// Fills in the class table and the report's link to it on each call, before the address goes into
// a controller description. The controller-against-controller entry stays 0; shape hits have a
// routine.
uint32_t HitReportObject() {
  g_controller_hit_report_class->on_shape_hit = TARN_GUEST_ADDRESS(ControllerShapeHitReport);
  g_controller_hit_report_class->on_controller_hit = 0;
  g_controller_hit_report->class_table = g_controller_hit_report_class.address();
  return g_controller_hit_report.address();
}

uint32_t FrameNumber() {
  const uint32_t clock = *core::g_game_clock;
  return clock != 0 ? uint32_t(GuestRef<core::GameClock>(clock).frame_counter) : 0;
}

}  // namespace


// Called by ControllerRecordCreate whenever it starts from a record count of 0, so values changed
// before the first record are overwritten.
void ControllerSettingsInit() {
  ControllerSettings& s = *g_controller_settings;
  s.ground_normal = 1;
  s.slope_step = 1;
  s.upward_step = 1;
  s.mask_flag = 0;
  s.push_limit = kControllerPushLimit;
  math::Store(s.default_position, {0, 0, 0});
}

uint32_t ControllerTableEntry(uint32_t index) {
  const ControllerTable* table = Table();
  return table != nullptr && index < kControllerCount ? uint32_t(table->controllers[index]) : 0;
}

// ---------------------------------------------------------------------------------------------
// The kit controllers.

void ControllerCreate(uint32_t index, uint32_t scene, uint32_t position, uint32_t dims, uint8_t kind, float step_offset,
                      float slope_limit) {
  math::Vec3& p = GuestRef<math::Vec3>(position);
  const Vec3f d = math::Load(GuestRef<math::Vec3>(dims));
  // Turns the foot point into the centre. The caller's vector is raised even when the kind makes
  // no controller, so pass a copy if the foot point is still needed. With foot z 1.0 and dims.z
  // 0.9 the centre is 1.0 + 0.9 + 0.05 = 1.95.
  p.z = float(p.z) + d.z + kControllerSkin;
  // A sphere record gets no kit controller: its table entry stays 0, and readers of the entry must
  // cope with that.
  if (kind != ControllerKind::kBox && kind != ControllerKind::kCapsule) return;
  ControllerTable* table = Table();
  if (table == nullptr || index >= kControllerCount) {
    ORVIX_LOG_ERROR(PhysicsLog(), "ControllerCreate: no controller table entry {} (table {:#x})", index,
                    uint32_t(*g_controller_table));
    return;
  }
  bridge::GuestStackFrame frame;
  auto desc = frame.Local<kit::KitBoxControllerDescRecord>();  // the larger of the two kinds
  kit::KitControllerDescRecord& base = desc->base;
  const bool box = kind == ControllerKind::kBox;
  base.class_table = box ? g_box_controller_desc_class.address() : g_capsule_controller_desc_class.address();
  base.word8 = 0;
  base.type = box ? kit::KitControllerType::kBox : kit::KitControllerType::kCapsule;
  // The kit takes positions in double precision, while the game data holds floats; z is the raised
  // centre from above.
  base.position[0] = double(float(p.x));
  base.position[1] = double(float(p.y));
  base.position[2] = double(float(p.z));
  base.up_direction = kit::kKitControllerUpZ;
  base.slope_limit = slope_limit;
  base.skin_width = kControllerSkin;
  base.step_offset = step_offset;
  base.hit_report = HitReportObject();
  base.user_data = 0;
  if (box) {
    desc->extents[0] = d.x;
    desc->extents[1] = d.y;
    desc->extents[2] = d.z;
  } else {
    // Views the same stack storage as a capsule description. The base fields were written through
    // the box type, so both description types must begin with the same base layout.
    auto& capsule = GuestRef<kit::KitCapsuleControllerDescRecord>(desc.address());
    capsule.radius = d.x;
    // d.y is half the length of the cylindrical part, without the round ends: 0.6 gives a height
    // of 1.2.
    capsule.height = kControllerHeightFactor * d.y;
  }
  table->controllers[index] =
      kit::KitControllerManagerCreateController(kit::KitControllerManagers(), scene, desc.address());
}

// The scale applies to all three components but add is not scaled, so a caller with a vertical
// speed must multiply it by the time step itself. A result of 0 means either that nothing was
// touched or that there is no controller.
uint32_t ControllerMove(uint32_t index, uint32_t displacement, uint32_t groups, float scale, float add) {
  const uint32_t controller = ControllerTableEntry(index);
  if (controller == 0) {
    ORVIX_LOG_REPEATED_WARN(PhysicsLog(), "ControllerMove: no controller at entry {}", index);
    return 0;
  }
  const Vec3f v = math::Load(GuestRef<math::Vec3>(displacement));
  uint32_t flags = 0;
  kit::KitControllerMove(controller, {scale * v.x, scale * v.y, scale * v.z + add}, groups, kControllerMinDistance,
                         &flags, kSharpness);
  return flags;
}

uint8_t ControllerResizeBox(uint32_t index, uint32_t extents) {
  const uint32_t controller = ControllerTableEntry(index);
  kit::KitVec3 c;
  if (!kit::KitBoxControllerGetExtents(controller, &c)) return 0;
  const Vec3f e = math::Load(GuestRef<math::Vec3>(extents));
  // An exact match counts as success without moving the controller, so asking again for the
  // current size has no side effect.
  if (e.x == c.x && e.y == c.y && e.z == c.z) return 1;
  const float dz = e.z - c.z;
  bridge::GuestStackFrame frame;
  auto zero = frame.Local<math::Vec3>();
  math::Store(*zero, {0, 0, 0});
  // Tests the room by really moving the controller: up by twice the growth, then down by once.
  // From z extent 0.5 to 0.9, dz is 0.4, so it goes up 0.8 and down 0.4; the centre ends 0.4
  // higher and the larger box keeps its bottom where it was. For a smaller box the signs turn
  // round.
  const uint32_t raise = ControllerMove(index, zero.address(), 3, 1.0f, kControllerHeightFactor * dz);
  const uint32_t lower = ControllerMove(index, zero.address(), 3, 1.0f, -dz);
  // A touch above in either move refuses the new size, and the kit keeps the old extents.
  if ((raise | lower) & kit::KitControllerCollision::kUp) return 0;
  kit::KitBoxControllerSetExtents(controller, KitVec(e));
  return 1;
}

// Takes off the skin that ControllerCreate added, but not the half height, so the result is still
// near the middle of the body; ControllerGetPosition goes on to the foot. The subtraction is done
// in double before narrowing to float.
uint32_t ControllerReadPosition(uint32_t out, uint32_t index) {
  math::Vec3& o = GuestRef<math::Vec3>(out);
  double p[3];
  const uint32_t controller = ControllerTableEntry(index);
  if (controller == 0 || !kit::KitControllerGetPosition(controller, p)) {
    o = g_controller_settings->default_position;
    return out;
  }
  math::Store(o, {float(p[0]), float(p[1]), float(p[2] - double(kControllerSkin))});
  return out;
}

uint32_t ControllerShapeHitReport(uint32_t /*report*/, uint32_t hit) {
  const kit::KitControllerShapeHitRecord& h = GuestRef<kit::KitControllerShapeHitRecord>(hit);
  // The callback receives no system, so the global one is used, and it can be 0 here; the record
  // loop below is guarded for that.
  const uint32_t system = *g_physics_system;
  const uint32_t controller = h.controller;
  const uint32_t shape = h.shape;
  const Vec3f dir{h.motion_direction[0], h.motion_direction[1], h.motion_direction[2]};
  if (shape != 0 && kit::KitShapeGetGroup(shape) == 2) {
    const uint32_t actor = kit::KitShapeGetActor(shape);
    if (kit::KitActorIsDynamic(actor) && !kit::KitActorReadBodyFlag(actor, kit::KitBodyFlag::kKinematic)) {
      // The query also marks the actor as pushed this frame. A second hit in the same frame gets f
      // = 0 if the actor has a record, so it is woken again but receives no further impulse.
      const float f = ControllerRecordLimitQuery(system, controller, actor);
      kit::KitActorWakeUp(actor, kControllerWakeCounter);
      kit::KitActorAddForce(actor, {f * dir.x, f * dir.y, f * dir.z}, kit::KitForceMode::kImpulse);
    }
    // Runs for shapes of group 2 whether or not their actor was pushed; the filter repeats the
    // dynamic and kinematic tests for itself.
    ControllerHitShapeFilter(system, controller, shape);
  }
  const float normal_z = h.world_normal[2];
  // Accepts a motion direction with no sideways part at all, so touching a wall while walking
  // cannot replace the ground normal. For a unit normal, z above 0.5 means a slope of less than 60
  // degrees.
  if (g_controller_settings->ground_normal != 0 && dir.x == 0 && dir.y == 0 && dir.z < 0 &&
      normal_z > kControllerGroundThreshold && system != 0) {
    for (uint32_t i = 0; i < RecordCount(system); ++i) {
      ControllerRecord& r = Record(system, i);
      if (ControllerTableEntry(r.index) != controller) continue;
      math::Store(r.ground_normal, {h.world_normal[0], h.world_normal[1], normal_z});
    }
  }
  return 0;
}
TARN_GUEST_FUNCTION(ControllerShapeHitReport);

void ControllerHitShapeFilter(uint32_t /*system*/, uint32_t controller, uint32_t shape) {
  // Follows a chain from the shape's user data to its record, its object and the object's flags,
  // and gives up at the first missing link. ControllerCreateCommand clears the user data of the
  // controllers' own shapes.
  const uint32_t record_address = kit::KitShapeGetUserData(shape);
  const PhysicsShapeRecord* record = core::GuestRecordOrNull<PhysicsShapeRecord>(record_address);
  const objects::GameObject* object =
      record != nullptr ? core::GuestRecordOrNull<objects::GameObject>(record->object) : nullptr;
  if (object == nullptr || (object->type & objects::ObjectTypeBits::kRecord8) == 0) return;
  const objects::ObjectRecord8* flags = core::GuestRecordOrNull<objects::ObjectRecord8>(object->record8);
  if (flags == nullptr || (flags->word2 & kControllerFilterFlag) == 0) return;
  const uint32_t actor = kit::KitShapeGetActor(shape);
  if (!kit::KitActorIsDynamic(actor) || kit::KitActorReadBodyFlag(actor, kit::KitBodyFlag::kKinematic)) return;
  // The last record is never matched: the search runs over the records below it.
  const uint32_t system = *g_physics_system;
  const uint32_t searched = std::min(RecordCount(system), kControllerCount - 1);
  uint32_t index = 0;
  // A controller of 0 is made to match nothing; otherwise it would match the first record whose
  // table entry is empty.
  while (index < searched && (controller == 0 || ControllerTableEntry(Record(system, index).index) != controller)) {
    ++index;
  }
  if (index == searched) return;
  const ControllerRecord& r = Record(system, index);
  if (r.kind != ControllerKind::kCapsule || r.game_object == 0) return;
  bridge::GuestStackFrame frame;
  auto read = frame.Local<math::Vec3>();
  ControllerReadPosition(read.address(), r.index);
  const Vec3f p = math::Load(*read);
  // For a capsule record size.x is the radius and size.y half the distance between the centres of
  // the two round ends, so p0 and p1 are those centres.
  const float half_height = r.size.y;
  kit::KitCapsule capsule;
  capsule.p0 = {p.x, p.y, p.z - half_height};
  capsule.p1 = {p.x, p.y, p.z + half_height};
  // The thinner capsule demands real penetration instead of mere contact: a radius of 0.3 is
  // tested as 0.25.
  capsule.radius = float(r.size.x) - kControllerFilterMargin;
  if (!kit::KitShapeCheckOverlapCapsule(shape, capsule)) return;
  // Of the four mask words just masks[0] changes, losing one bit. The arguments run in the order
  // 1, 0, 3, 2, not in index order, so keep that order when editing.
  ShapeRecordSetMasks(record_address, record->masks[1], record->masks[0] & ~ShapeMaskBits::kGroupOne,
                      record->masks[3], record->masks[2]);
}

// ---------------------------------------------------------------------------------------------
// The step.

void PhysicsRecordsApply(uint32_t system, float step_length) {
  // The kit's own bookkeeping of the step: each controller's previous position is its current one.
  const uint32_t managers = kit::KitControllerManagers();
  if (managers != 0) {
    const auto& list = GuestRef<kit::KitControllerManagerList>(managers);
    uint32_t manager = list.first;
    // Bounded by the stored count as well as by the null link, so a chain longer than its count
    // cannot keep the loop running.
    for (uint32_t n = 0; manager != 0 && n < list.count; ++n) {
      const auto& m = GuestRef<kit::KitControllerManagerRecord>(manager);
      if (m.controller != 0) {
        auto& c = GuestRef<kit::KitControllerRecord>(m.controller);
        for (int i = 0; i < 3; ++i) c.previous_position[i] = double(c.position[i]);
      }
      manager = m.next;
    }
  }
  const uint32_t count = RecordCount(system);
  const bool busy = *g_physics_command_list != 0 && GuestRef<PhysicsCommandList>(*g_physics_command_list).busy != 0;
  // The zero case avoids a division by zero; the velocity is then not written from it.
  const float reciprocal = step_length != 0 ? 1.0f / step_length : 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    ControllerRecord& r = Record(system, i);
    if (r.game_object == 0 || (r.flags & ControllerFlags::kActive) == 0) continue;
    Vec3f p;
    const bool place_once = (r.flags & ControllerFlags::kPlaceOnce) != 0;
    // Cleared whichever branch follows: when the command list is busy, the record takes the
    // controller's position this time and the placement is not tried again.
    r.flags = r.flags & ~ControllerFlags::kPlaceOnce;
    if (place_once && !busy) {
      // Placed, not moved: no velocity.
      p = math::Load(r.reference_position);
      math::Store(r.velocity, {0, 0, 0});
    } else {
      bridge::GuestStackFrame frame;
      auto read = frame.Local<math::Vec3>();
      ControllerGetPosition(system, r.index, read.address());
      p = math::Load(*read);
      r.controller_position = *read;
      const Vec3f ref = math::Load(r.reference_position);
      // A step of no length leaves the velocity as it was.
      if (step_length != 0) {
        // Velocity is the distance from the reference position to the controller's foot, over the
        // step. From x 1.0 to 1.5 in 0.25 it is 0.5 * 4 = 2.0. This pass does not advance the
        // reference position.
        math::Store(r.velocity, {(p.x - ref.x) * reciprocal, (p.y - ref.y) * reciprocal, (p.z - ref.z) * reciprocal});
      }
    }
    const uint32_t object = r.game_object;
    const Vec3f offset = math::Load(r.offset);
    const Vec3f rates = math::Load(r.angular_rates);
    {
      bridge::GuestStackFrame frame;
      auto placed = frame.Local<math::Vec3>();
      math::Store(*placed, {p.x + offset.x, p.y + offset.y, p.z + offset.z});
      math::ObjectSetPosition(object, placed.address());
    }
    // Rates times the step length give the angle for this step, and a zero angle skips the call.
    // Rotations about different axes do not commute, so the order X, Y, Z affects the result.
    if (const float a = rates.x * step_length; a != 0) math::ObjectRotateParentX(object, a);
    if (const float a = rates.y * step_length; a != 0) math::ObjectRotateParentY(object, a);
    if (const float a = rates.z * step_length; a != 0) math::ObjectRotateParentZ(object, a);
  }
}

// More than a query: it stamps the actor's record with the current frame, so calling it an extra
// time uses up that frame's push. An actor without user data has nowhere to keep a stamp and can
// be pushed on each hit.
float ControllerRecordLimitQuery(uint32_t /*system*/, uint32_t controller, uint32_t actor) {
  float value = kControllerDefaultPush;
  if (const uint32_t a = kit::KitActorGetUserData(actor); a != 0) {
    PhysicsActorRecord& record = GuestRef<PhysicsActorRecord>(a);
    const uint32_t frame = FrameNumber();
    if (record.push_frame == frame) return 0.0f;
    value = record.push_limit;
    record.push_frame = frame;
  }
  const uint32_t system = *g_physics_system;
  for (uint32_t i = 0; i < RecordCount(system); ++i) {
    const ControllerRecord& r = Record(system, i);
    // The smaller of the two limits wins: an actor's 20 against a new record's 10 gives 10. The
    // test for 0 keeps a missing controller from matching a record with an empty table entry.
    if (ControllerTableEntry(r.index) == controller && controller != 0) return std::min(value, float(r.push_limit));
  }
  return std::min(value, float(g_controller_settings->push_limit));
}

// ---------------------------------------------------------------------------------------------
// Record movement.

uint32_t PhysicsRecordMove(uint32_t system, uint32_t index, uint32_t velocity, float dt) {
  ControllerRecord* r = LiveRecord(system, index, "PhysicsRecordMove");
  if (r == nullptr) return 0;
  const kit::KitVec3 g = kit::KitSceneGetGravity(System(system).scene);
  const Vec3f v = math::Load(GuestRef<math::Vec3>(velocity));
  bool airborne = (r->flags & ControllerFlags::kAirborne) != 0;
  // In the air gravity accumulates; on the ground the speed is reset to a fixed downward value
  // that presses the controller onto the floor. With gravity -9.8 and dt 0.1, an airborne speed of
  // 5 becomes 4.02, while a grounded one becomes -9.8 at fall factor 1.
  r->vertical_speed = airborne ? float(r->vertical_speed) + g.z * dt : g.z * float(r->fall_factor);
  // An upward velocity starts a jump from the ground only, replacing the speed set above. Once
  // airborne v.z is ignored, so holding it does not lift the controller further.
  if (v.z > 0 && !airborne) {
    r->flags = r->flags | ControllerFlags::kAirborne;
    r->vertical_speed = v.z;
  }
  const ControllerSettings& settings = *g_controller_settings;
  if (settings.slope_step != 0) {
    const Vec3f d{v.x * dt, v.y * dt, 0.0f * dt};
    const Vec3f n = math::Load(r->ground_normal);
    // The height gained when the horizontal step is projected onto the ground plane. With normal
    // (-0.6, 0, 0.8) and a step of 0.1 along x, the dot product is -0.06 and rise is 0.048, so a
    // base offset of 0.3 becomes 0.348. Going the other way rise is -0.048, and upward_step
    // decides whether the base stays 0.3 or drops to 0.252.
    const float rise = d.z - n.z * (n.x * d.x + n.y * d.y + n.z * d.z);
    const float base = r->base_step_offset;
    const float step = settings.upward_step != 0 && !(rise > 0) ? base : base + rise;
    kit::KitControllerSetStepOffset(ControllerTableEntry(index), step);
  }
  bridge::GuestStackFrame frame;
  auto horizontal = frame.Local<math::Vec3>();
  // z is left out because the vertical part travels separately as the add argument; including it
  // would count a jump twice.
  math::Store(*horizontal, {v.x, v.y, 0});
  const uint32_t flags = ControllerMove(index, horizontal.address(), kControllerGroups, dt, dt * float(r->vertical_speed));
  if (flags & kit::KitControllerCollision::kDown) {
    r->flags = r->flags & ~ControllerFlags::kAirborne;
  } else {
    r->flags = r->flags | ControllerFlags::kAirborne;
    // A straight-up normal makes rise 0, so a slope that was left behind no longer alters the step
    // offset in later moves.
    math::Store(r->ground_normal, {0, 0, 1});
  }
  return flags;
}

void PhysicsRecordTarget(uint32_t record, uint32_t out_vector, uint32_t out_factor, float a, float b) {
  const ControllerRecord& r = GuestRef<ControllerRecord>(record);
  // Modes 0 to 2 hand out the target unchanged and differ in the factor: a, b or 1. Any higher
  // mode gives the difference from the reference position to the target instead.
  const uint32_t mode = (r.flags & ControllerFlags::kTargetModeMask) >> ControllerFlags::kTargetModeShift;
  math::Vec3& out = GuestRef<math::Vec3>(out_vector);
  be<float>& factor = GuestRef<be<float>>(out_factor);
  const Vec3f t = math::Load(r.target);
  switch (mode) {
    case 0: out = r.target; factor = a; break;
    case 1: out = r.target; factor = b; break;
    case 2: out = r.target; factor = 1.0f; break;
    default: {
      const Vec3f ref = math::Load(r.reference_position);
      math::Store(out, {t.x - ref.x, t.y - ref.y, t.z - ref.z});
      factor = 1.0f;
    }
  }
}

void ControllerGetPosition(uint32_t system, uint32_t index, uint32_t out) {
  const ControllerRecord* r = CountedRecord(system, index, "ControllerGetPosition");
  if (r == nullptr) {
    GuestRef<math::Vec3>(out) = g_controller_settings->default_position;
    return;
  }
  // Undoes the raise of ControllerCreate in two parts. A foot at 1.0 with size.z 0.9 has its
  // centre at 1.95; the read takes off the skin to give 1.9, and the line below takes off 0.9 to
  // give 1.0 again.
  ControllerReadPosition(out, r->index);
  math::Vec3& o = GuestRef<math::Vec3>(out);
  o.z = float(o.z) - float(r->size.z);
}

uint8_t PhysicsRecordSetSize(uint32_t /*ignored*/, uint32_t index, uint32_t dims) {
  const uint32_t system = *g_physics_system;
  ControllerRecord* r = CountedRecord(system, index, "PhysicsRecordSetSize");
  if (r == nullptr || r->game_object == 0) return 0;
  const Vec3f d = math::Load(GuestRef<math::Vec3>(dims));
  const float half = kControllerSizeScale;
  if (r->kind == ControllerKind::kBox) {
    bridge::GuestStackFrame frame;
    auto h = frame.Local<math::Vec3>();
    math::Store(*h, {half * d.x, half * d.y, half * d.z});
    // The record takes the new size after the kit has accepted it, so a refusal leaves record and
    // controller in agreement.
    if (ControllerResizeBox(index, h.address()) == 0) return 0;
    r->size = *h;
  } else if (r->kind == ControllerKind::kSphere) {
    // A sphere has no kit controller to ask, so the record alone changes, using the given z for
    // all axes. A capsule matches neither branch: its size stays as it is and the result is still
    // 1.
    math::Store(r->size, {half * d.z, half * d.z, half * d.z});
  }
  return 1;
}

// Mind the sense of the result: 1 means that something overlaps the capsule, and 0 means either
// free room or an unsuitable record.
uint8_t PhysicsRecordCanStand(uint32_t /*ignored*/, uint32_t index) {
  const uint32_t system = *g_physics_system;
  const ControllerRecord* r = CountedRecord(system, index, "PhysicsRecordCanStand");
  if (r == nullptr || r->kind != ControllerKind::kCapsule || r->game_object == 0) return 0;
  bridge::GuestStackFrame frame;
  auto read = frame.Local<math::Vec3>();
  ControllerReadPosition(read.address(), index);
  const Vec3f p = math::Load(*read);
  const Vec3f size = math::Load(r->size);
  kit::KitCapsule capsule;
  // The lower end is lifted by the step offset so that obstacles low enough to step over do not
  // count. At z 1.0 with size.y 0.6 and offset 0.3, the segment runs from 0.7 to 1.6.
  capsule.p0 = {p.x, p.y, p.z - size.y + float(r->base_step_offset)};
  capsule.p1 = {p.x, p.y, p.z + size.y};
  capsule.radius = size.x - kControllerSkin;
  // The controller's own proxy stands where the capsule is: it is not an obstacle.
  const uint32_t proxy = kit::KitControllerGetActor(ControllerTableEntry(index));
  return kit::KitSceneCheckOverlapCapsule(System(system).scene, capsule, kit::KitShapesType::kAll, kControllerGroups,
                                          proxy)
             ? 1
             : 0;
}

// kControllerGroups covers groups 1 and 2, so putting the shapes in group 0 takes them out of what
// controller moves and the standing test look for.
void PhysicsRecordsSetCollision(uint32_t /*ignored*/, uint8_t enable) {
  const uint32_t system = *g_physics_system;
  if (system == 0) return;
  for (uint32_t i = 0; i < RecordCount(system); ++i) {
    const uint32_t controller = ControllerTableEntry(i);
    if (Record(system, i).game_object == 0 || controller == 0) continue;
    const uint32_t actor = kit::KitControllerGetActor(controller);
    if (actor == 0) continue;
    const std::vector<uint32_t> shapes = kit::KitActorGetShapes(actor);
    // Changes the first shape of each controller's actor; an actor without shapes is passed over.
    if (!shapes.empty()) kit::KitShapeSetGroup(shapes.front(), enable != 0 ? 1 : 0);
  }
  // Remembered so that ControllerCreateCommand gives controllers made later the same group.
  System(system).physics_active = enable;
}

// ---------------------------------------------------------------------------------------------
// Records and commands.

uint32_t ControllerRecordCreate(uint32_t /*state*/, uint32_t position, uint32_t size, uint32_t owner,
                                uint32_t /*unused1*/, uint32_t /*unused2*/, uint32_t kind, float a, float b) {
  const uint32_t system = *g_physics_system;
  if (system == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "ControllerRecordCreate: no physics state");
    return 0;
  }
  PhysicsSystem& s = System(system);
  // A count of 0 triggers the shared setup. Tables that already exist are reused, but both are
  // cleared, because the code reads game_object 0 as a free record and handle 0 as no controller.
  if (s.record_count == 0) {
    s.physics_active = 1;
    if (*g_controller_table == 0) {
      core::HeapLockScope lock;
      *g_controller_table = core::HeapNew(sizeof(ControllerTable));
    }
    if (s.record_table == 0) s.record_table = core::NewLocked(kControllerCount * uint32_t(sizeof(ControllerRecord)));
    if (*g_controller_table == 0 || s.record_table == 0) {
      ORVIX_LOG_ERROR(PhysicsLog(), "ControllerRecordCreate: no room for the controller table or records");
      return 0;
    }
    orvix::console::GuestMemset(*g_controller_table, 0, sizeof(ControllerTable));
    orvix::console::GuestMemset(s.record_table, 0, kControllerCount * uint32_t(sizeof(ControllerRecord)));
    ControllerSettingsInit();
  }
  const uint32_t count = s.record_count;
  uint32_t index = 0;
  while (index < count && Record(system, index).game_object != 0) ++index;
  // No freed record was found below the count, so the next one is appended.
  // ControllerReleaseCommand does not lower the count, which makes reuse depend on the search
  // above.
  if (index == count) {
    if (count >= kControllerCount) {
      ORVIX_LOG_ERROR(PhysicsLog(), "ControllerRecordCreate: all {} controller records are live", kControllerCount);
      return 0;
    }
    s.record_count = count + 1;
  }
  ControllerRecord& r = Record(system, index);
  const Vec3f p = math::Load(GuestRef<math::Vec3>(position));
  const Vec3f z = math::Load(GuestRef<math::Vec3>(size));
  const float k = kControllerSizeScale;
  r.game_object = owner;
  // Size means something different for each kind: half extents for a box, the radius three times
  // for a sphere, and for a capsule the radius, half the cylindrical part and half the total
  // height. A capsule given x 0.6 and z 1.2 stores (0.3, 0.6, 0.9). Its given y is not used.
  switch (kind) {
    case ControllerKind::kBox: math::Store(r.size, {z.x * k, z.y * k, z.z * k}); break;
    case ControllerKind::kSphere: math::Store(r.size, {z.z * k, z.z * k, z.z * k}); break;
    case ControllerKind::kCapsule: math::Store(r.size, {z.x * k, z.z * k, (z.x + z.z) * k}); break;
    default: break;
  }
  math::Store(r.ground_normal, {0, 0, 1});
  r.kind = uint8_t(kind);
  r.fall_factor = kControllerFallFactor;
  // The low bits survive from the record's previous use, so a reused record can start with
  // different flags from a freshly cleared one.
  r.flags = (r.flags & kRecordFlagsKept) | kNewRecordFlags;
  r.vertical_speed = 0.0f;
  r.index = index;
  r.word48 = 0;
  r.groups = kControllerGroups;
  for (math::Vec3* v : {&r.target, &r.angular_rates, &r.velocity, &r.offset}) math::Store(*v, {0, 0, 0});
  math::Store(r.reference_position, p);
  math::Store(r.controller_position, p);
  r.push_limit = kControllerPushLimit;
  // Kept apart from the kit's own step offset, which PhysicsRecordMove rewrites from this base;
  // otherwise slope corrections would add up from move to move.
  r.base_step_offset = a;

  // The command gets copies of the values. Until it has run the table entry is 0, and LiveRecord
  // turns the record away even though it already has an owner.
  ControllerCreatePayload payload{};
  const Vec3f offset = math::Load(r.offset);
  payload.index = index;
  math::Store(payload.position, {p.x + offset.x, p.y + offset.y, p.z + offset.z});
  payload.dimensions = r.size;
  payload.step_offset = a;
  payload.slope_limit = b;
  payload.kind = kind;
  PhysicsCommandPostRecord(kCreateCommand, payload);
  return RecordAddress(system, index);
}

void ControllerCreateCommand(uint32_t state, uint32_t index, uint32_t position, uint32_t size, uint32_t /*unused*/,
                             uint32_t /*kind_word*/, uint8_t kind, float a, float b) {
  if (core::GuestRecordOrNull<PhysicsSystem>(state) == nullptr) {
    ORVIX_LOG_WARN(PhysicsLog(), "ControllerCreateCommand: no physics system; controller {} not made", index);
    return;
  }
  PhysicsSystem& s = System(state);
  bridge::GuestStackFrame frame;
  // Local copies, because ControllerCreate raises the position in place and would otherwise alter
  // the command's own data.
  auto p = frame.Local<math::Vec3>();
  auto d = frame.Local<math::Vec3>();
  *p = GuestRef<math::Vec3>(position);
  *d = GuestRef<math::Vec3>(size);
  ControllerCreate(index, s.scene, p.address(), d.address(), kind, a, b);
  s.world_changed = 1;
  const uint32_t controller = ControllerTableEntry(index);
  // Expected for a sphere, which has no controller and so no shapes to prepare.
  if (controller == 0) return;
  const kit::KitGroupsMask mask{g_controller_settings->mask_flag != 0 ? 4u : 0u, 0, 4, 0};
  for (const uint32_t shape : kit::KitActorGetShapes(kit::KitControllerGetActor(controller))) {
    kit::KitShapeSetGroupsMask(shape, mask);
    kit::KitShapeSetUserData(shape, 0);
    // Follows the last PhysicsRecordsSetCollision, so a controller made while collision is off
    // starts in group 0.
    kit::KitShapeSetGroup(shape, s.physics_active != 0 ? 1 : 0);
    kit::KitShapeSetFlag(shape, kShapeFlagVisualization, false);
  }
}

void ControllerReleaseCommand(uint32_t /*state*/, uint32_t index) {
  const uint32_t system = *g_physics_system;
  // Accepts a record that has no controller, such as a sphere, so that it can be freed as well.
  ControllerRecord* r = CountedRecord(system, index, "ControllerReleaseCommand");
  if (r == nullptr) return;
  const uint32_t table_index = r->index;
  // This alone makes the record free for ControllerRecordCreate and hides it from the passes that
  // skip records without an object.
  r->game_object = 0;
  ControllerTable* table = Table();
  if (const uint32_t controller = ControllerTableEntry(table_index); controller != 0) {
    // The kit controller is released through its manager, which is first unlinked from the list so
    // that the list does not lead to a manager already released.
    const uint32_t manager = GuestRef<kit::KitControllerRecord>(controller).manager;
    if (manager != 0) {
      auto& list = GuestRef<kit::KitControllerManagerList>(kit::KitControllerManagers());
      // The walk is bounded by the count: a manager not in the chain is left as it is.
      uint32_t previous = 0;
      uint32_t current = list.first;
      for (uint32_t n = 0; current != 0 && n < list.count; ++n) {
        auto& m = GuestRef<kit::KitControllerManagerRecord>(current);
        if (current == manager) {
          if (previous == 0) {
            list.first = m.next;
          } else {
            GuestRef<kit::KitControllerManagerRecord>(previous).next = m.next;
          }
          // m.next was copied into the list head or the previous link before this; clearing it
          // earlier would cut off the rest of the chain.
          m.next = 0;
          list.count = list.count - 1;
          break;
        }
        previous = current;
        current = m.next;
      }
      const uint32_t class_table = GuestRef<kit::KitControllerManagerRecord>(manager).class_table;
      const uint32_t release = class_table != 0 ? uint32_t(GuestRef<kit::KitControllerManagerClass>(class_table).release) : 0;
      if (release != 0) {
        bridge::GuestInvoke(release, manager, 1u);
      } else {
        ORVIX_LOG_ERROR(PhysicsLog(), "ControllerReleaseCommand: manager {:#x} has no release routine", manager);
      }
    }
    // table cannot be null and table_index is in range here, since ControllerTableEntry returned a
    // handle for it. Clearing the entry stops later reads and moves from using the released
    // controller.
    table->controllers[table_index] = 0;
  }
  System(system).world_changed = 1;
}

}  // namespace tarn::physics
