// The graph nodes' own reads from a material graph's load stream (slot 4). The stream is
// little-endian, unlike the binary field layouts; every read is bounded by the block it is in.
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::types {

// What a node's read is handed as its data block: the stream's bytes and how many there are. The
// cursor word beside it is a byte offset into them.
struct NodeDataBlock {
  orvix::be<uint32_t> data;
  orvix::be<uint32_t> size;
};
static_assert(sizeof(NodeDataBlock) == 8);

// The little-endian word at the cursor, which moves past it; false, cursor unchanged, when the
// word does not lie inside the block.
bool NodeDataReadLe32(uint32_t block, uint32_t cursor, uint32_t& value);

// Slot 4 of the base: the node has no data of its own (1).
uint8_t NodeReadNoData(uint32_t node, uint32_t block, uint32_t cursor, uint32_t flags);
// Slot 4 of the constant node (class 2): its five values; 0 when they run past the block (the
// values read before stay).
uint8_t NodeReadFiveValues(uint32_t node, uint32_t block, uint32_t cursor, uint32_t flags);

}  // namespace tarn::types
