// The device layer's own bookkeeping of the GPU's embedded render memory: 2,048 tiles of 5,120
// bytes handed out as ranges from the device record's free list, with colour and depth surfaces
// that may share a range kept in its shared list.
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint32_t kEdramTileCount = 2048;
inline constexpr uint32_t kEdramTileBytes = 5120;

// The device record's EDRAM lists as at start-up: every tile free, nothing shared.
void EdramListsReset(uint32_t record);

// Merges [base, base + count) into the first free entry that adjoins it (list order). 1 after a
// merge, 0 when no entry adjoins.
uint32_t EdramRangeFree(uint32_t record, uint32_t base, uint32_t count);

// Gives a surface's tiles back. A shared range loses one user and returns to the free list when the
// last one leaves; a range of its own returns at once.
void EdramRelease(uint32_t record, uint32_t base, uint32_t count, uint8_t shared);

}  // namespace tarn::render
