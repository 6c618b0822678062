// The object collection natives: new script arrays of the world's areas whose area flags pass mask
// tests, of the objects an area record lists whose agents belong to a group, and of the current
// agent's path steps. The script owns each array by its handle; a full handle table or a heap
// without room answers the failure handle (kScriptHandleNone) and keeps nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/areas/path_points.h"

namespace tarn::natives {

// Element sizes of the three arrays: object addresses, and a path step past its kind word.
inline constexpr uint16_t kCollectedObjectBytes = 4;
inline constexpr uint16_t kListedEntryBytes = sizeof(areas::PathStep) - offsetof(areas::PathStep, position);

// An array of the areas whose flags F give (F & mask_k) == value_k for one k; -1 when none does.
uint32_t NativeCollectWorldObjects(uint16_t mask_1, uint16_t value_1, uint16_t mask_2, uint16_t value_2,
                                   uint16_t mask_3, uint16_t value_3);
// An array of the objects listed by the object's area record whose agent is of group (255: any)
// and shares a bit of mask within bits 0 to 23; empty when none passes or the object has no link.
uint32_t NativeListLinkMembers(uint32_t object, uint8_t group, uint32_t mask);
// An array of the current agent's path steps, each from its second word on; -1 when it has none.
uint32_t NativeListAgentEntries();

}  // namespace tarn::natives
