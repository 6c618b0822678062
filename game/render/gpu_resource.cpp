/*
 * Counts the users of a surface record and, on the release that finds the count at 1, gives back
 * its surface, tiles and heap block.
 */
#include "game/render/gpu_resource.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/edram.h"
#include "game/render/gpu_buffer.h"
#include "orvix/console/gpu_resources.h"

namespace tarn::render {

void GpuResourceAddRef(uint32_t record) {
  if (record == 0) return;
  GpuResourceRecord& r = core::GuestRef<GpuResourceRecord>(record);
  r.ref_count = uint16_t(r.ref_count + 1);
}

void GpuResourceRelease(uint32_t record) {
  GpuResourceRecord& r = core::GuestRef<GpuResourceRecord>(record);
  const uint16_t count = r.ref_count;
  r.ref_count = uint16_t(count - 1);
  if (count != 1) return;
  if (r.surface != 0) {
    orvix::console::GpuResourceDecRef(r.surface);
    // The tile lists live in the device record, so tiles go back only while there is one.
    if (r.edram_base != kNoEdramTile && *g_device_record_pointer != 0) {
      EdramRelease(*g_device_record_pointer, r.edram_base, r.edram_count, r.edram_shared);
    }
    // Adding the negated size subtracts it: 4096 is added as 0xFFFFF000. It must precede the
    // clearing of byte_size.
    orvix::add_shared_be(*g_gpu_memory_count, uint32_t(0u - uint32_t(r.byte_size)));
    r.surface = 0;
    r.byte_size = 0;
  }
  core::HeapLockScope lock;
  core::HeapFree(record);
}

}  // namespace tarn::render
