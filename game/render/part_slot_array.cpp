/*
 * Makes zeroed word arrays and bounds walks over them by the size of their heap block, so no
 * separate count is stored.
 */
#include "game/render/part_slot_array.h"

#include <algorithm>

#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {
namespace {

uint32_t BlockPayloadBytes(uint32_t payload) {
  return core::Block(core::BlockOfPayload(payload)).size() - core::kHeapPayloadOffset;
}

}  // namespace

uint32_t PartSlotArrayCreate(uint32_t n) {
  const uint32_t array = core::NewLocked(n * uint32_t(sizeof(uint32_t)));
  if (array != 0) orvix::console::GuestMemset(array, 0, BlockPayloadBytes(array));
  return array;
}

uint32_t PartSlotWalkCount(uint32_t array, uint32_t count) {
  // A block with 24 payload bytes limits a count of 8 to 6 slots.
  return std::min(count, BlockPayloadBytes(array) / uint32_t(sizeof(uint32_t)));
}

}  // namespace tarn::render
