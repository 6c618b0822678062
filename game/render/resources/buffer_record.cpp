/*
 * Builds a vertex buffer record: a zeroed heap block first, then the GPU buffer set up in it.
 */
#include "game/render/resources/buffer_record.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/least_form_calls.h"
#include "game/render/gpu_buffer.h"
#include "game/render/object_part_buffers.h"

namespace tarn::render {

uint32_t Alloc16Construct(uint32_t size, uint32_t flags) {
  core::LeastFormCallRecord("Alloc16Construct", size, flags);
  const uint32_t record = core::NewLockedZeroed(sizeof(PartBuffer));
  if (record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "no room for a buffer record of {} bytes", size);
    return 0;
  }
  GpuBufferCreateA(record, size, flags);
  // Written even when the GPU side failed, so a size here does not prove a buffer exists.
  core::GuestRef<PartBuffer>(record).data_length = size;
  return record;
}

}  // namespace tarn::render
