// The device layer's own bookkeeping of the GPU's embedded render memory: 2,048 tiles of 5,120
// bytes handed out as ranges from the device record's free list, with colour and depth surfaces
// that may share a range kept in its shared list.
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint32_t kEdramTileCount = 2048;
inline constexpr uint32_t kEdramTileBytes = 5120;

inline constexpr uint32_t kEdramTileWidth = 80;   // pixels of 4 bytes
inline constexpr uint32_t kEdramTileHeight = 16;
inline constexpr uint32_t kEdramNoRegion = 0xFFFFFFFF;  // EdramAlloc's region base that matches no range

// Tiles a width x height surface of the console format code takes at the device's multisample
// request (0 none, 1 two samples, 2 four).
uint32_t EdramTileCount(uint32_t width, uint32_t height, uint32_t code, uint32_t multisample);

// Finds tiles for a width x height surface of the engine format id and stores the first tile and
// the count in out_base and out_count: 1, or 0 with kNoEdramTile and 0 when
// nothing fits. A shared request first tries the shared ranges (placed region_offset tiles in when
// the range begins at region_base), then the free ranges (the shared range ending there grows, or a
// new shared range is added), then a shared range that the free range after it can extend.
uint8_t EdramAlloc(uint32_t record, uint16_t& out_base, uint16_t& out_count, uint32_t width, uint32_t height,
                   uint32_t region_base, uint32_t region_offset, uint32_t id, uint8_t shared);

// The device record's EDRAM lists as at start-up: every tile free, nothing shared.
void EdramListsReset(uint32_t record);

// Merges [base, base + count) into the first free entry that adjoins it (list order). 1 after a
// merge, 0 when no entry adjoins.
uint32_t EdramRangeFree(uint32_t record, uint32_t base, uint32_t count);

// Gives a surface's tiles back. The shared range that holds base loses one user and returns to the
// free list when the last one leaves; a range of its own returns at once.
void EdramRelease(uint32_t record, uint32_t base, uint32_t count, uint8_t shared);

}  // namespace tarn::render
