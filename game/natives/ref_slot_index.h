// Where the element an object's reference slot selects stands in the list the slot holds.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr uint32_t kNoSelectedIndex = 0xFFFF;

// The index of the selected element of the object's owner link (GameObject::owner, a RefSlot) in
// the held OwnerElementList; kNoSelectedIndex when the list does not hold it, 0 when the object has
// no slot or the slot holds nothing.
uint32_t RefSlotSelectedIndex(uint32_t object);

}  // namespace tarn::natives
