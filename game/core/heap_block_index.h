// The blocks the game heap has handed out, by their start, so that the block holding any address
// is found in bounded time: a boundary-tag heap can only be walked forwards from a space's start.
// The allocator keeps it (under HeapLock); anyone reads it, without a lock. It holds each block's
// end too, so that the common range check needs no header and no lock.
//
// Host-side: one bit per 16 bytes of the guest address space (a block starts 8 past a multiple
// of 16), with three summary levels above it, each bit saying its word below is not empty, so
// that the nearest start below an address takes at most four word reads and a scan of 16 words.
#pragma once

#include <cstdint>

namespace tarn::core {

// The heap was set up afresh (a new guest memory): nothing is handed out.
void HeapBlockIndexClear();
void HeapBlockIndexAdd(uint32_t block);
// A block that is not in the index is left as it is.
void HeapBlockIndexRemove(uint32_t block);
// HeapBlockIndexRemove of a block the index holds, with one look at its bit; false, and nothing
// changed, when no handed-out block starts at block.
bool HeapBlockIndexTakeBack(uint32_t block);
// The collector moved the handed-out block at from to to.
void HeapBlockIndexMove(uint32_t from, uint32_t to);
// The handed-out block grew or shrank in place from old_size to the size its header holds now.
void HeapBlockIndexResize(uint32_t block, uint32_t old_size);
// The start of the nearest handed-out block at or below address, or 0.
uint32_t HeapBlockIndexAtOrBelow(uint32_t address);
// Whether a handed-out block starts at block: one bit, no search.
bool HeapBlockIndexHolds(uint32_t block);

// The game heap's part of the check of an address from outside: true when [address, address +
// size) lies inside the payload of one handed-out block, or touches no byte that a heap region
// has handed out (free blocks, the top, headers); false for a range across a block's header or
// past its end, and for one in memory the heap holds free. size 0 is always true; address + size
// does not wrap (the caller checked the range is mapped).
bool HeapRangeInOneBlockOrOutside(uint32_t address, uint32_t size);

}  // namespace tarn::core
