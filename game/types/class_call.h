// Calls through a definition object's class table, so that a class's own member runs.
#pragma once

#include <cstdint>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/types/class_slots.h"

namespace tarn::types {

inline TypeDescriptor& Descriptor(uint32_t object) { return core::GuestRef<TypeDescriptor>(object); }

// The routine in slot `slot` of the object's class table.
inline uint32_t SlotTarget(uint32_t object, ClassSlot slot) {
  return core::GuestRef<be<uint32_t>>(Descriptor(object).class_table + 4 * uint32_t(slot));
}

// The ClassTypeId that the object's class table carries in the word before its slots.
inline uint32_t ClassIdOf(uint32_t object) {
  return core::GuestRef<be<uint32_t>>(Descriptor(object).class_table - kClassTableSlotsOffset);
}

template <typename R = void, typename... Args>
R CallSlot(uint32_t object, ClassSlot slot, Args... args) {
  return bridge::GuestInvoke<R>(SlotTarget(object, slot), object, args...);
}

}  // namespace tarn::types
