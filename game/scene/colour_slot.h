// The colour slots of a world colour record, set from packed ARGB colours.
#pragma once

#include <cstdint>

#include "game/app/world_record.h"

namespace tarn::scene {

// A channel byte times this is the channel's float.
inline constexpr float kColourScale = 1.0f / 255.0f;

// {red, green, blue, alpha} of a packed colour (bits 16-23, 8-15, 0-7, 24-31), each scaled.
app::ColourSlot ColourFromArgb(uint32_t argb);

// Writes slot of the colour record at record; false, with nothing written, for a slot past the
// record's six.
bool ColourSlotSet(uint32_t record, uint32_t slot, uint32_t argb);

}  // namespace tarn::scene
