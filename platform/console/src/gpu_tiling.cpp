/*
 * Copies a linear 2D level into the GPU's tiled order, asking the shared address function where
 * each run of blocks goes, and sizes the destination such a copy needs.
 */
#include "gpu_tiling.h"

#include <algorithm>
#include <cstring>

#include "orvix/graphics/pipeline/texture/texture_util.h"

namespace orvix::console {

using graphics::texture_util::GetTiledAddressUpperBound2D;
using graphics::texture_util::GetTiledOffset2D;

namespace {
constexpr uint32_t kTiledRunBytes = 16;
constexpr uint32_t kMicroTileWidth = 8;
}  // namespace

uint32_t TiledLevelBytes(uint32_t blocks_x, uint32_t blocks_y, uint32_t pitch_blocks, uint32_t log2_block_bytes) {
  return GetTiledAddressUpperBound2D(blocks_x, blocks_y, pitch_blocks, log2_block_bytes);
}

void TileLevel2D(uint8_t* dest, const uint8_t* source, uint32_t linear_pitch, uint32_t blocks_x, uint32_t blocks_y,
                 uint32_t pitch_blocks, uint32_t log2_block_bytes) {
  const uint32_t block_bytes = 1u << log2_block_bytes;
  // Aligned runs of blocks stay together in a tile: 16 bytes, and at most the 8 blocks of a
  // micro-tile row.
  const uint32_t run = std::min<uint32_t>(kTiledRunBytes >> log2_block_bytes, kMicroTileWidth);
  // One-byte blocks move 8 at a time, 8-byte blocks 2 at a time and 16-byte blocks singly. A log2
  // above 4 would make the run 0 and the division below invalid.
  const uint32_t run_bytes = run * block_bytes;
  const uint32_t whole_runs_end = blocks_x / run * run;
  for (uint32_t y = 0; y < blocks_y; ++y) {
    const uint8_t* row = source + size_t(y) * linear_pitch;
    uint32_t x = 0;
    for (; x < whole_runs_end; x += run) {
      std::memcpy(dest + GetTiledOffset2D(x, y, pitch_blocks, log2_block_bytes), row + size_t(x) * block_bytes,
                  run_bytes);
    }
    // Blocks left over at the row's end go singly, as a whole run would read past the row's last
    // block.
    for (; x < blocks_x; ++x) {
      std::memcpy(dest + GetTiledOffset2D(x, y, pitch_blocks, log2_block_bytes), row + size_t(x) * block_bytes,
                  block_bytes);
    }
  }
}

}  // namespace orvix::console
