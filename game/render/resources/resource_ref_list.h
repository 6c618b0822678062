// Texture reference lists (resource type 0x5313): a stored list of resource ids, each acquired
// from the resource registry into one element of the list, the placeholder texture standing in
// for an id that the registry does not hold or that names no texture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint16_t kResourceRefListType = 0x5313;

struct ResourceRefList {
  orvix::be<uint16_t> ref_count;  // 0 when loaded
  uint8_t count;
  uint8_t padding3;
  orvix::be<uint32_t> elements;  // count texture records, each holding one reference; 0 when count is 0
};
static_assert(offsetof(ResourceRefList, count) == 2 && offsetof(ResourceRefList, elements) == 4);
static_assert(sizeof(ResourceRefList) == 8);

// The stored block: an 8-byte header, then per element 4 bytes and one id of the block's word
// table; the element count is what the block's size says, truncated to 8 bits.
inline constexpr uint32_t kResourceRefListHeader = 8;
inline constexpr uint32_t kResourceRefListElementBytes = 8;  // 4 of the payload and one id

// The handler of type 0x5313: the list of the element's block, or 0 when the block is empty, is
// shorter than its header, or the heap has no room (logged).
uint32_t ResourceRefListLoad(uint32_t element);
// The same from the block open in the object directory, whose size (its ids and bytes) is size.
uint32_t ResourceRefListReadStream(uint32_t size);

}  // namespace tarn::render
