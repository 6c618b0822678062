// The GPU's tiled layout of a 2D level, written from its linear rows: the inverse of the plug-in's
// untiling, by the same address function.
#pragma once

#include <cstdint>

namespace orvix::console {

// Whether blocks of 2^log2 bytes tile: 1 to 16 bytes.
inline constexpr uint32_t kMaxTiledBlockLog2 = 4;

// Bytes the tiled level of blocks_x x blocks_y blocks (pitch_blocks per tiled row) reaches.
uint32_t TiledLevelBytes(uint32_t blocks_x, uint32_t blocks_y, uint32_t pitch_blocks, uint32_t log2_block_bytes);

// Writes the linear rows (linear_pitch bytes apart) into dest in the tiled layout. dest holds
// TiledLevelBytes bytes, source linear_pitch x blocks_y; pitch_blocks is a multiple of 32 and at
// least blocks_x.
void TileLevel2D(uint8_t* dest, const uint8_t* source, uint32_t linear_pitch, uint32_t blocks_x, uint32_t blocks_y,
                 uint32_t pitch_blocks, uint32_t log2_block_bytes);

}  // namespace orvix::console
