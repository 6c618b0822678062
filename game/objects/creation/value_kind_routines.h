// The value kinds' routine table: eight static records of two header words and routine slots,
// which the value elements' code selects by kind (record k for kind k, the first five) and calls
// through. Start-up fills it once; it never changes afterwards. A slot holds a routine of its own,
// the routine of another slot, or GuestEmptyFunction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

inline constexpr uint32_t kValueKindWideRecords = 5;
inline constexpr uint32_t kValueKindNarrowRecords = 3;
inline constexpr uint32_t kValueKindWideSlots = 11;
inline constexpr uint32_t kValueKindNarrowSlots = 6;

template <uint32_t Slots>
struct ValueKindRecord {
  orvix::be<uint32_t> first;
  orvix::be<uint32_t> second;
  orvix::be<uint32_t> slots[Slots];  // guest routine addresses
};

struct ValueKindRoutines {
  ValueKindRecord<kValueKindWideSlots> wide[kValueKindWideRecords];        // records 0 to 4
  ValueKindRecord<kValueKindNarrowSlots> narrow[kValueKindNarrowRecords];  // records 5 to 7
};
static_assert(sizeof(ValueKindRecord<kValueKindWideSlots>) == 52);
static_assert(sizeof(ValueKindRecord<kValueKindNarrowSlots>) == 32);
static_assert(offsetof(ValueKindRoutines, narrow) == 260 && sizeof(ValueKindRoutines) == 356);

extern bridge::PlacedGuestGlobal<ValueKindRoutines> g_value_kind_routines;

// Clears the table, then writes every record's header words and slots.
void ValueKindRoutinesFill();

// The slot routines of the value kinds, least forms: the value elements' code is not built, so
// each records its call and logs its first.
void ValueKind0Slot0(uint32_t element, uint32_t argument);
void ValueKind0Slot3(uint32_t element, uint32_t argument);
void ValueKind0Slot6(uint32_t element, uint32_t argument);
void ValueKind0Slot7(uint32_t element, uint32_t argument);
void ValueKind0Slot8(uint32_t element, uint32_t argument);
void ValueKind0Slot9(uint32_t element, uint32_t argument);
void ValueKind0Slot10(uint32_t element, uint32_t argument);
void ValueKind1Slot0(uint32_t element, uint32_t argument);
void ValueKind1Slot1(uint32_t element, uint32_t argument);
void ValueKind1Slot2(uint32_t element, uint32_t argument);
void ValueKind1Slot3(uint32_t element, uint32_t argument);
void ValueKind1Slot4(uint32_t element, uint32_t argument);
void ValueKind1Slot5(uint32_t element, uint32_t argument);
void ValueKind1Slot6(uint32_t element, uint32_t argument);
void ValueKind1Slot7(uint32_t element, uint32_t argument);
void ValueKind1Slot8(uint32_t element, uint32_t argument);
void ValueKind1Slot9(uint32_t element, uint32_t argument);
void ValueKind1Slot10(uint32_t element, uint32_t argument);
void ValueKind2Slot0(uint32_t element, uint32_t argument);
void ValueKind2Slot5(uint32_t element, uint32_t argument);
void ValueKind2Slot6(uint32_t element, uint32_t argument);
void ValueKind2Slot9(uint32_t element, uint32_t argument);
void ValueKind2Slot10(uint32_t element, uint32_t argument);
void ValueKind3Slot0(uint32_t element, uint32_t argument);
void ValueKind3Slot6(uint32_t element, uint32_t argument);
void ValueKind3Slot10(uint32_t element, uint32_t argument);
void ValueKind4Slot0(uint32_t element, uint32_t argument);
void ValueKind4Slot6(uint32_t element, uint32_t argument);
void ValueKind4Slot9(uint32_t element, uint32_t argument);
void ValueKind4Slot10(uint32_t element, uint32_t argument);
void ValueKind5Slot4(uint32_t element, uint32_t argument);
void ValueKind6Slot2(uint32_t element, uint32_t argument);
void ValueKind7Slot2(uint32_t element, uint32_t argument);
void ValueKind7Slot3(uint32_t element, uint32_t argument);
void ValueKind7Slot4(uint32_t element, uint32_t argument);
void ValueKind7Slot5(uint32_t element, uint32_t argument);

}  // namespace tarn::objects
