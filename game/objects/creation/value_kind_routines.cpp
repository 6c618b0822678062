/*
 * Fills a table in guest memory with routine addresses for eight value kinds, five in wide records
 * and three in narrow ones. Slots get either one of the small routines defined here, which pass
 * their name and both arguments to LeastFormCallLogOnce, or the shared empty function. The fill
 * clears the whole table and then writes record after record, so it has to run before anything
 * calls through a slot. Kinds 0 to 4 are wide[0] to wide[4], and kinds 5 to 7 are narrow[0] to
 * narrow[2].
 */
#include "game/objects/creation/value_kind_routines.h"

#include <algorithm>
#include <initializer_list>

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"
#include "orvix/console/memory_routines.h"

namespace tarn::objects {

bridge::PlacedGuestGlobal<ValueKindRoutines> g_value_kind_routines{"objects.value_kind_routines"};

namespace {

// Copies as many addresses as the list holds, starting at slot 0. The list must not be longer than
// Slots, because std::copy does not check the room; with a shorter list the remaining slots keep
// the zero from the clearing. A list entry's position is its slot number, so leaving one out would
// shift all those after it.
template <uint32_t Slots>
void RecordFill(ValueKindRecord<Slots>& record, uint32_t first, uint32_t second, std::initializer_list<uint32_t> slots) {
  record.first = first;
  record.second = second;
  std::copy(slots.begin(), slots.end(), record.slots);
}

}  // namespace

// The string is the name handed to the log call, so it has to follow the function when that is
// renamed. This routine fills slots 0 and 1 of its record, and a call through either one is
// reported as Slot0.
void ValueKind0Slot0(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind0Slot0", element, argument); }
TARN_GUEST_FUNCTION(ValueKind0Slot0);
void ValueKind0Slot3(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind0Slot3", element, argument); }
TARN_GUEST_FUNCTION(ValueKind0Slot3);
void ValueKind0Slot6(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind0Slot6", element, argument); }
TARN_GUEST_FUNCTION(ValueKind0Slot6);
void ValueKind0Slot7(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind0Slot7", element, argument); }
TARN_GUEST_FUNCTION(ValueKind0Slot7);
void ValueKind0Slot8(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind0Slot8", element, argument); }
TARN_GUEST_FUNCTION(ValueKind0Slot8);
void ValueKind0Slot9(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind0Slot9", element, argument); }
TARN_GUEST_FUNCTION(ValueKind0Slot9);
void ValueKind0Slot10(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind0Slot10", element, argument); }
TARN_GUEST_FUNCTION(ValueKind0Slot10);
// Kind 1 is the one record with a routine of its own in every listed slot, so none of its calls
// ends in the empty function.
void ValueKind1Slot0(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind1Slot0", element, argument); }
TARN_GUEST_FUNCTION(ValueKind1Slot0);
void ValueKind1Slot1(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind1Slot1", element, argument); }
TARN_GUEST_FUNCTION(ValueKind1Slot1);
void ValueKind1Slot2(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind1Slot2", element, argument); }
TARN_GUEST_FUNCTION(ValueKind1Slot2);
void ValueKind1Slot3(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind1Slot3", element, argument); }
TARN_GUEST_FUNCTION(ValueKind1Slot3);
void ValueKind1Slot4(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind1Slot4", element, argument); }
TARN_GUEST_FUNCTION(ValueKind1Slot4);
void ValueKind1Slot5(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind1Slot5", element, argument); }
TARN_GUEST_FUNCTION(ValueKind1Slot5);
void ValueKind1Slot6(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind1Slot6", element, argument); }
TARN_GUEST_FUNCTION(ValueKind1Slot6);
void ValueKind1Slot7(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind1Slot7", element, argument); }
TARN_GUEST_FUNCTION(ValueKind1Slot7);
void ValueKind1Slot8(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind1Slot8", element, argument); }
TARN_GUEST_FUNCTION(ValueKind1Slot8);
void ValueKind1Slot9(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind1Slot9", element, argument); }
TARN_GUEST_FUNCTION(ValueKind1Slot9);
void ValueKind1Slot10(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind1Slot10", element, argument); }
TARN_GUEST_FUNCTION(ValueKind1Slot10);
// For kind 2 the routines cover slots 0, 5, 6, 9 and 10; the numbers missing here are the slots
// that get the empty function.
void ValueKind2Slot0(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind2Slot0", element, argument); }
TARN_GUEST_FUNCTION(ValueKind2Slot0);
void ValueKind2Slot5(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind2Slot5", element, argument); }
TARN_GUEST_FUNCTION(ValueKind2Slot5);
void ValueKind2Slot6(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind2Slot6", element, argument); }
TARN_GUEST_FUNCTION(ValueKind2Slot6);
void ValueKind2Slot9(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind2Slot9", element, argument); }
TARN_GUEST_FUNCTION(ValueKind2Slot9);
void ValueKind2Slot10(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind2Slot10", element, argument); }
TARN_GUEST_FUNCTION(ValueKind2Slot10);
// Shared by slots 0 and 1 of kind 3, as in kind 0, so the reported name does not tell which slot
// was called.
void ValueKind3Slot0(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind3Slot0", element, argument); }
TARN_GUEST_FUNCTION(ValueKind3Slot0);
void ValueKind3Slot6(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind3Slot6", element, argument); }
TARN_GUEST_FUNCTION(ValueKind3Slot6);
void ValueKind3Slot10(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind3Slot10", element, argument); }
TARN_GUEST_FUNCTION(ValueKind3Slot10);
void ValueKind4Slot0(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind4Slot0", element, argument); }
TARN_GUEST_FUNCTION(ValueKind4Slot0);
void ValueKind4Slot6(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind4Slot6", element, argument); }
TARN_GUEST_FUNCTION(ValueKind4Slot6);
void ValueKind4Slot9(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind4Slot9", element, argument); }
TARN_GUEST_FUNCTION(ValueKind4Slot9);
void ValueKind4Slot10(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind4Slot10", element, argument); }
TARN_GUEST_FUNCTION(ValueKind4Slot10);
// Serves slot 4 of both kind 5 and kind 6, so a call made through kind 6 is reported under the
// kind 5 name.
void ValueKind5Slot4(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind5Slot4", element, argument); }
TARN_GUEST_FUNCTION(ValueKind5Slot4);
// The only routine kind 6 has to itself; its slot 4 borrows the one above.
void ValueKind6Slot2(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind6Slot2", element, argument); }
TARN_GUEST_FUNCTION(ValueKind6Slot2);
void ValueKind7Slot2(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind7Slot2", element, argument); }
TARN_GUEST_FUNCTION(ValueKind7Slot2);
void ValueKind7Slot3(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind7Slot3", element, argument); }
TARN_GUEST_FUNCTION(ValueKind7Slot3);
void ValueKind7Slot4(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind7Slot4", element, argument); }
TARN_GUEST_FUNCTION(ValueKind7Slot4);
void ValueKind7Slot5(uint32_t element, uint32_t argument) { core::LeastFormCallLogOnce("ValueKind7Slot5", element, argument); }
TARN_GUEST_FUNCTION(ValueKind7Slot5);

void ValueKindRoutinesFill() {
  // Clearing first gives anything the fills below do not write a value of zero, and makes a
  // repeated fill start from the same state.
  orvix::console::GuestMemset(g_value_kind_routines.address(), 0, sizeof(ValueKindRoutines));
  ValueKindRoutines& t = *g_value_kind_routines;
  // Unused slots get a callable address instead of zero, so a caller can go through any listed
  // slot without testing it.
  const uint32_t e = TARN_GUEST_ADDRESS(GuestEmptyFunction);
  // Wide lists hold eleven addresses, for slots 0 to 10. Here the fourth entry is ValueKind0Slot3,
  // and the empty entries fall on slots 2, 4 and 5.
  RecordFill(t.wide[0], 12, 0, {TARN_GUEST_ADDRESS(ValueKind0Slot0), TARN_GUEST_ADDRESS(ValueKind0Slot0), e, TARN_GUEST_ADDRESS(ValueKind0Slot3), e, e, TARN_GUEST_ADDRESS(ValueKind0Slot6), TARN_GUEST_ADDRESS(ValueKind0Slot7), TARN_GUEST_ADDRESS(ValueKind0Slot8), TARN_GUEST_ADDRESS(ValueKind0Slot9), TARN_GUEST_ADDRESS(ValueKind0Slot10)});
  RecordFill(t.wide[1], 8, 4, {TARN_GUEST_ADDRESS(ValueKind1Slot0), TARN_GUEST_ADDRESS(ValueKind1Slot1), TARN_GUEST_ADDRESS(ValueKind1Slot2), TARN_GUEST_ADDRESS(ValueKind1Slot3), TARN_GUEST_ADDRESS(ValueKind1Slot4), TARN_GUEST_ADDRESS(ValueKind1Slot5), TARN_GUEST_ADDRESS(ValueKind1Slot6), TARN_GUEST_ADDRESS(ValueKind1Slot7), TARN_GUEST_ADDRESS(ValueKind1Slot8), TARN_GUEST_ADDRESS(ValueKind1Slot9), TARN_GUEST_ADDRESS(ValueKind1Slot10)});
  RecordFill(t.wide[2], 16, 4, {TARN_GUEST_ADDRESS(ValueKind2Slot0), e, e, e, e, TARN_GUEST_ADDRESS(ValueKind2Slot5), TARN_GUEST_ADDRESS(ValueKind2Slot6), e, e, TARN_GUEST_ADDRESS(ValueKind2Slot9), TARN_GUEST_ADDRESS(ValueKind2Slot10)});
  RecordFill(t.wide[3], 1, 0, {TARN_GUEST_ADDRESS(ValueKind3Slot0), TARN_GUEST_ADDRESS(ValueKind3Slot0), e, e, e, e, TARN_GUEST_ADDRESS(ValueKind3Slot6), e, e, e, TARN_GUEST_ADDRESS(ValueKind3Slot10)});
  RecordFill(t.wide[4], 24, 4, {TARN_GUEST_ADDRESS(ValueKind4Slot0), e, e, e, e, e, TARN_GUEST_ADDRESS(ValueKind4Slot6), e, e, TARN_GUEST_ADDRESS(ValueKind4Slot9), TARN_GUEST_ADDRESS(ValueKind4Slot10)});
  // Narrow lists hold six addresses, for slots 0 to 5; the four empty entries in front put the
  // routine in slot 4.
  RecordFill(t.narrow[0], 1, 0, {e, e, e, e, TARN_GUEST_ADDRESS(ValueKind5Slot4), e});
  RecordFill(t.narrow[1], 1, 0, {e, e, TARN_GUEST_ADDRESS(ValueKind6Slot2), e, TARN_GUEST_ADDRESS(ValueKind5Slot4), e});
  RecordFill(t.narrow[2], 4, 0, {e, e, TARN_GUEST_ADDRESS(ValueKind7Slot2), TARN_GUEST_ADDRESS(ValueKind7Slot3), TARN_GUEST_ADDRESS(ValueKind7Slot4), TARN_GUEST_ADDRESS(ValueKind7Slot5)});
}

}  // namespace tarn::objects
