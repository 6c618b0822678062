// The start data block: the data that the archive keeps under id 4096, as an 8-byte game-heap
// block {flag word, data}. The core start-up puts an empty block in its pointer, the application
// start-up replaces it with the archive's, and the application shutdown empties it again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

struct DataBlock {
  orvix::be<uint32_t> flag;  // non-zero while data is the block's own
  orvix::be<uint32_t> data;
};
static_assert(offsetof(DataBlock, data) == 4 && sizeof(DataBlock) == 8);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_start_data_block;  // DataBlock, or 0

// A new block with both words 0, or 0 (logged) when the heap has no room.
uint32_t DataBlockNewEmpty();
// Frees the data when the flag word is set, clears both words and, with free_block set, frees the
// block; all under the heap lock. Returns block.
uint32_t DataBlockRelease(uint32_t block, uint32_t free_block);
// The collector's walk of the start data block pointer and its data.
void GcRelocateStartDataBlock();

}  // namespace tarn::core
