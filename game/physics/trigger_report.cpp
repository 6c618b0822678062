/*
 * Takes two callbacks from the physics kit: a trigger notification becomes an event on the list of
 * the trigger object's body, and a joint break marks the joint's handle record. The install step
 * writes each routine into its class table before it points the report object at that table, so
 * neither object refers to a table whose routine is unset.
 */
#include "game/physics/trigger_report.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/vectors.h"
#include "game/objects/object_services.h"
#include "game/physics/joint_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_reports.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<orvix::physics::KitTriggerReportClass> g_trigger_report_class{
    "physics.trigger_report_class"};
bridge::PlacedGuestGlobal<orvix::physics::KitUserNotifyClass> g_physics_notify_class{"physics.notify_class"};

namespace {

namespace kit = orvix::physics;
using core::GuestRef;

// Leave wins over enter and stay.
uint8_t EventStatus(uint32_t status) {
  // Enter with stay gives 1 | 4 = 5; with the leave bit set the result is 2 whatever else is set.
  uint8_t s = TriggerStatus::kNone;
  if (status & kit::kKitTriggerOnEnter) s = TriggerStatus::kEnter;
  if (status & kit::kKitTriggerOnStay) s |= TriggerStatus::kStay;
  if (status & kit::kKitTriggerOnLeave) s = TriggerStatus::kLeave;
  return s;
}

}  // namespace

void TriggerReportNotify(uint32_t, uint32_t trigger_shape, uint32_t other_shape, uint32_t status) {
  const PhysicsShapeRecord* t = KitShapeRecord(trigger_shape);
  const PhysicsShapeRecord* o = KitShapeRecord(other_shape);
  if (t == nullptr || o == nullptr) return;
  const uint32_t object = o->object;
  if (object == 0 || t->object == 0) return;
  const uint32_t body = objects::GetLinkedObjectIfIdle(t->object);
  if (body == 0) return;
  const uint32_t list = GuestRef<PhysicsBody>(body).trigger_events;
  if (core::GuestRecordOrNull<RecordVector>(list) == nullptr) return;
  const ShapeTagOrKey other = ShapeReportTag(*o);
  // Appended only after the checks on shapes, objects, body and list have passed, because nothing
  // here takes an element back: a dropped event must leave the list's length alone.
  const uint32_t element = core::Vector12Emplace(list);
  if (element == 0) return;
  TriggerEvent& e = GuestRef<TriggerEvent>(element);
  e.object = object;
  e.trigger_tag = t->list_entry;
  e.other_tag = other.value;
  e.other_shape_entry = o->slot_index;
  e.status = EventStatus(status);
  e.other_is_tag = other.is_tag;
}
TARN_GUEST_FUNCTION(TriggerReportNotify);

uint32_t JointBreakMark(uint32_t, float, uint32_t joint) {
  PhysicsHandle* record = joint != 0 ? core::GuestRecordOrNull<PhysicsHandle>(kit::KitJointGetUserData(joint)) : nullptr;
  if (record != nullptr) {
    // Set even when the record names another joint; only the clearing of the joint field depends
    // on the match.
    record->released = 1;
    // A record naming another joint keeps it: only that joint's owner may release it.
    if (record->joint == joint) record->joint = 0;
  }
  return 1;
}
TARN_GUEST_FUNCTION(JointBreakMark);

void TriggerReportInstall() {
  g_trigger_report_class->on_trigger = TARN_GUEST_ADDRESS(TriggerReportNotify);
  g_trigger_report->class_table = g_trigger_report_class.address();
  g_physics_notify_class->on_joint_break = TARN_GUEST_ADDRESS(JointBreakMark);
  // Wake and sleep get no routine; only the joint break is handled.
  g_physics_notify_class->on_wake = 0;
  g_physics_notify_class->on_sleep = 0;
  g_physics_notify->class_table = g_physics_notify_class.address();
}

}  // namespace tarn::physics
