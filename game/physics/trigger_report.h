// The trigger report and the scene's notification object. The trigger report appends a
// TriggerEvent to the trigger shape's body for every trigger notification of the kit; the
// notification object's joint break marks the broken joint's record, whose kit joint the kit then
// releases itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

struct TriggerStatus {
  static constexpr uint8_t kNone = 0;
  static constexpr uint8_t kEnter = 1;
  static constexpr uint8_t kLeave = 2;
  static constexpr uint8_t kStay = 4;  // with kEnter when the kit reports both
};

// The element of a body's trigger event list.
struct TriggerEvent {
  be<uint32_t> object;        // the other shape's game object
  uint8_t trigger_tag;        // the trigger shape's tag
  uint8_t other_tag;          // the other shape's tag, or its key when the tag is unset
  uint8_t other_shape_entry;  // the other shape's entry index
  uint8_t status;             // TriggerStatus
  uint8_t other_is_tag;       // 1: other_tag holds the tag, 0: the key
  uint8_t unwritten9[3];
};
static_assert(offsetof(TriggerEvent, trigger_tag) == 4 && offsetof(TriggerEvent, other_tag) == 5);
static_assert(offsetof(TriggerEvent, other_shape_entry) == 6 && offsetof(TriggerEvent, status) == 7);
static_assert(offsetof(TriggerEvent, other_is_tag) == 8 && sizeof(TriggerEvent) == 12);

// The kit's trigger notification (status: the kit's trigger enter, leave and stay bits). A trigger
// shape whose object has no idle body, or a body without an event list, drops the event.
void TriggerReportNotify(uint32_t report, uint32_t trigger_shape, uint32_t other_shape, uint32_t status);

// The kit's joint break: the joint's record is marked released and forgets the joint, which the kit
// releases on the 1 returned (the record's own release must not release it again).
uint32_t JointBreakMark(uint32_t report, float force, uint32_t joint);

// Points the trigger report's and the notification object's class tables at their routines.
void TriggerReportInstall();

}  // namespace tarn::physics
