/*
 * Creates, empties and relocates the block behind g_start_data_block; its flag word decides
 * whether the data is freed along with it.
 */
#include "game/core/start_data_block.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"

namespace tarn::core {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_start_data_block{"core.start_data_block"};

uint32_t DataBlockNewEmpty() {
  const uint32_t block = NewLocked(sizeof(DataBlock));
  if (block == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "No room for an empty start data block");
    return 0;
  }
  GuestRef<DataBlock>(block) = {0, 0};
  return block;
}

uint32_t DataBlockRelease(uint32_t block, uint32_t free_block) {
  DataBlock& b = GuestRef<DataBlock>(block);
  HeapLockScope lock;
  if (b.flag != 0) HeapFree(b.data);
  b.flag = 0;
  b.data = 0;
  // Comes last because b lies inside the block. The address returned afterwards is only a number
  // when the block was freed.
  if (free_block != 0) HeapFree(block);
  return block;
}

void GcRelocateStartDataBlock() {
  const uint32_t block = GcRelocateField(*g_start_data_block);
  if (block < kGcPlainNumberLimit) return;
  // The data field is reached through the pointer's relocated value, so the pointer has to be
  // handled first.
  GcRelocateField(GuestRef<DataBlock>(block).data);
}

}  // namespace tarn::core
