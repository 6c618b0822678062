// The item array of an object entry: growable storage of SoundItem (core/sound_items.h), each item
// a key byte with its own byte-keyed parameter map. Reserve opens gaps, resize fills from a
// prototype, and every step that needs new storage or new map nodes either completes or leaves
// the array as it was.
#pragma once

#include <cstdint>

#include "game/sound/core/sound_items.h"

namespace tarn::sound {

// Copy-constructs an item in raw storage: its key byte and a copy of the source's map. False
// (the destination an empty item) when a node cannot be had.
bool SoundObjectItemCopy(uint32_t destination, uint32_t source);
// Room for wanted items with items [keep, count) moved to the end of the first wanted places, a
// gap left at keep. Growth: exact gives wanted, else max(wanted, capacity + capacity / 2). False,
// the array untouched, when the storage cannot be had.
bool SoundItemArrayReserve(uint32_t array, uint32_t wanted, uint32_t keep, uint8_t exact);
// Sets the count: new items are copies of the prototype, surplus items are destroyed. False, the
// array as it was, when storage or a copy cannot be had.
bool SoundItemArrayResize(uint32_t array, uint32_t count, uint32_t prototype);
// Destroys the items from position to the end; the caller sets the count.
void SoundItemArrayEraseTail(uint32_t array, uint32_t position);

}  // namespace tarn::sound
