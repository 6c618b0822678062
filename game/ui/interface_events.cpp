/*
 * Turns reports about interface elements into 16-byte records on one shared list,
 * render::g_record_list16. Each InterfaceEventPush operation passes its own kind number to one of
 * three helpers, which choose the code, value and source words and hand them to Push. Push builds
 * the record in guest stack memory and RecordListPush16 copies it into the list. Kinds 0 to 3 look
 * at the source element's type first and may queue nothing. The operations answer 1 even when the
 * list refuses the record, so a caller cannot learn of a lost event from the result.
 */
#include "game/ui/interface_events.h"

#include <optional>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/math/float_util.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/interface_draw_state.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

// The bias a slider's value gets before it is cut to an integer: the interface's half factor.
inline constexpr float kSliderBias = kInterfaceHalf;

// Which field of the source element ValueOf reads for the record's value word; kNone gives 0.
enum class EventValue { kNone, kState, kIndex, kSlider };

struct SourceReport {
  uint32_t code;
  EventValue value;
};

// What kinds 0 to 3 report of each source type; nothing for the types that make no record.
std::optional<SourceReport> ReportOf(uint32_t kind, uint32_t type) {
  switch (type) {
    case kSourceTypeButton: return SourceReport{0, EventValue::kNone};
    // Toggles and choices send their state with kind 0 only; with kinds 1 to 3 the code still goes
    // out and the value is 0.
    case kSourceTypeToggle: return SourceReport{1, kind == 0 ? EventValue::kState : EventValue::kNone};
    case kSourceTypeChoice: return SourceReport{2, kind == 0 ? EventValue::kState : EventValue::kNone};
    case kSourceTypeSlider: return SourceReport{3, kind == 0 ? EventValue::kSlider : EventValue::kNone};
    case kSourceTypeList:
      // A list sends its index with each kind it reports, has code 5 for kind 1 and makes no
      // record for kind 2. Its code 0 is also the button's, so the code alone does not tell the
      // type.
      switch (kind) {
        case 0: return SourceReport{0, EventValue::kIndex};
        case 1: return SourceReport{5, EventValue::kIndex};
        case 3: return SourceReport{0, EventValue::kIndex};
        default: return std::nullopt;
      }
    default: return std::nullopt;
  }
}

uint32_t ValueOf(EventValue value, const ElementEventSource& s) {
  switch (value) {
    case EventValue::kState: return s.state;
    // Widened with its sign: an index of -1 is queued as 0xFFFFFFFF, not as 0x0000FFFF.
    case EventValue::kIndex: return uint32_t(int32_t(s.index.get()));
    // The cut is toward zero. With a bias of one half, 2.6 becomes 3.1 and is sent as 3, while
    // -2.6 becomes -2.1 and is sent as -2.
    case EventValue::kSlider: return uint32_t(math::TruncateToInt32Saturated(double(s.value.get() + kSliderBias)));
    case EventValue::kNone: break;
  }
  return 0;
}

void Push(uint32_t kind, uint32_t code, uint32_t value, uint32_t source) {
  bridge::GuestStackFrame frame;
  // RecordListPush16 takes a guest address, so the record is built in the guest stack frame; it is
  // copied before the frame ends.
  auto record = frame.Local<InterfaceEventRecord>();
  *record = {kind, code, value, source};
  RecordListPush16(record.address());
}

// Kinds 0 to 3: a record only for the source types the kind reports.
uint32_t PushBySource(uint32_t kind, uint32_t event) {
  const ElementEvent& e = GuestRef<ElementEvent>(event);
  const uint32_t source = e.source;
  // An event without its source has no type to report.
  if (source == 0) return 1;
  const uint32_t type = ElementCallSlot<uint32_t>(source, kEventSourceSlotType);
  const std::optional<SourceReport> report = ReportOf(kind, type);
  // The record's source word gets the event's reference word, not the address of the element that
  // was asked for its type.
  if (report) Push(kind, report->code, ValueOf(report->value, GuestRef<ElementEventSource>(source)), e.reference);
  return 1;
}

uint32_t PushReference(uint32_t kind, uint32_t event) {
  Push(kind, 0, 0, GuestRef<ElementEvent>(event).reference);
  return 1;
}

// The event's value word lands in the record's source word; the record's own value word is the
// parameter, which only kind 11 passes.
uint32_t PushValueWord(uint32_t kind, uint32_t event, uint32_t value = 0) {
  Push(kind, 0, value, GuestRef<ElementEvent>(event).value);
  return 1;
}

}  // namespace

bool RecordListPush16(uint32_t record) {
  const uint32_t queue = render::g_record_list16.address();
  const uint32_t slot = core::ShortArrayAppend(queue, sizeof(InterfaceEventRecord));
  if (slot == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "Interface event of kind {} dropped: the queue holds {} records",
                             uint32_t(GuestRef<InterfaceEventRecord>(record).kind),
                             uint32_t(render::g_record_list16->count));
    return false;
  }
  orvix::console::GuestMemcpy(slot, record, sizeof(InterfaceEventRecord));
  return true;
}

uint32_t InterfaceEventPush0(uint32_t, uint32_t event) { return PushBySource(0, event); }
uint32_t InterfaceEventPush1(uint32_t, uint32_t event) { return PushBySource(1, event); }
uint32_t InterfaceEventPush2(uint32_t, uint32_t event) { return PushBySource(2, event); }
uint32_t InterfaceEventPush3(uint32_t, uint32_t event) { return PushBySource(3, event); }
uint32_t InterfaceEventPush5(uint32_t, uint32_t event) { return PushReference(5, event); }
uint32_t InterfaceEventPush6(uint32_t, uint32_t event) { return PushReference(6, event); }
uint32_t InterfaceEventPush7(uint32_t, uint32_t event) { return PushValueWord(7, event); }
uint32_t InterfaceEventPush8(uint32_t, uint32_t event) { return PushValueWord(8, event); }
uint32_t InterfaceEventPush9(uint32_t, uint32_t event) { return PushValueWord(9, event); }
uint32_t InterfaceEventPush10(uint32_t, uint32_t event) { return PushValueWord(10, event); }
// The float travels as its bit pattern, so 1.0 is queued as 0x3F800000 and a reader must turn it
// back.
uint32_t InterfaceEventPush11(uint32_t, uint32_t event, float value) {
  return PushValueWord(11, event, math::FloatBits(value));
}

TARN_GUEST_FUNCTION(InterfaceEventPush0);
TARN_GUEST_FUNCTION(InterfaceEventPush1);
TARN_GUEST_FUNCTION(InterfaceEventPush2);
TARN_GUEST_FUNCTION(InterfaceEventPush3);
TARN_GUEST_FUNCTION(InterfaceEventPush5);
TARN_GUEST_FUNCTION(InterfaceEventPush6);
TARN_GUEST_FUNCTION(InterfaceEventPush7);
TARN_GUEST_FUNCTION(InterfaceEventPush8);
TARN_GUEST_FUNCTION(InterfaceEventPush9);
TARN_GUEST_FUNCTION(InterfaceEventPush10);
TARN_GUEST_FUNCTION(InterfaceEventPush11);

}  // namespace tarn::ui
