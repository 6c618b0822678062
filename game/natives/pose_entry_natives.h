// The weight-entry list of a render object's pose record as the animation side appends to it: a
// group header, then its pair entries. The list's count is one byte and its capacity doubles from
// 4; it holds at most kPoseEntriesMost entries, so a doubling never has to go past one byte.
#pragma once

#include <cstdint>

#include "game/scene/weight_record.h"

namespace tarn::natives {

inline constexpr uint8_t kPoseEntriesMost = 127;

// Appends entry's first and third bytes and weight to the object's pose record (made first when absent), growing the list when it is
// full; false (logged) when the list holds kPoseEntriesMost entries or the heap gives no room.
bool RenderPoseEntryAppend(uint32_t object, const scene::BlendRecord& entry);
// Appends the group header {part, 0, pairs, 0, 0}.
void RenderPoseEntryHeaderAdd(uint32_t object, uint8_t part, uint8_t pairs);
// Entries the list can still take.
uint32_t RenderPoseEntryRoom(uint32_t object);

}  // namespace tarn::natives
