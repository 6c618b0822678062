/*
 * Reads a node's own values from a bounded little-endian block; the cursor word lives in guest
 * memory and carries the position from one read to the next.
 */
#include "game/types/node_data.h"

#include <bit>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/types/definition_records.h"

namespace tarn::types {

bool NodeDataReadLe32(uint32_t block, uint32_t cursor, uint32_t& value) {
  const NodeDataBlock& b = core::GuestRef<NodeDataBlock>(block);
  orvix::be<uint32_t>& at = core::GuestRef<orvix::be<uint32_t>>(cursor);
  const uint32_t offset = at, size = b.size;
  // Testing offset first keeps size - offset from wrapping. With size 10, offset 6 passes and
  // offset 7 fails.
  if (offset > size || size - offset < 4) return false;
  const uint8_t* p = &core::GuestRef<uint8_t>(b.data + offset);
  value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  at = offset + 4;
  return true;
}

uint8_t NodeReadNoData(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }
TARN_GUEST_FUNCTION(NodeReadNoData);

uint8_t NodeReadFiveValues(uint32_t node, uint32_t block, uint32_t cursor, uint32_t) {
  ConstantNode& n = core::GuestRef<ConstantNode>(node);
  for (orvix::be<float>& v : n.values) {
    uint32_t bits = 0;
    // A failure part way leaves the cursor after the last value read; nothing rewinds it here.
    if (!NodeDataReadLe32(block, cursor, bits)) return 0;
    v = std::bit_cast<float>(bits);
  }
  return 1;
}
TARN_GUEST_FUNCTION(NodeReadFiveValues);

}  // namespace tarn::types
