// The render device layer's record of one GPU buffer; its size counts in the GPU memory count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct GpuBufferRecord {
  orvix::be<uint32_t> word;
  orvix::be<uint32_t> resource;  // the GPU resource, 0 when none
  orvix::be<uint32_t> size;      // bytes
  orvix::be<uint32_t> spare;
};
static_assert(offsetof(GpuBufferRecord, size) == 8 && sizeof(GpuBufferRecord) == 16);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_gpu_memory_count;  // bytes of live GPU buffers

// Creates the record's GPU buffer of size bytes (flags, a and b are the buffer's usage, format and
// pool) and counts its size. False (logged, the record left without a resource) when the console
// has no room.
bool GpuBufferCreateA(uint32_t record, uint32_t size, uint32_t flags, uint32_t a, uint32_t b);
// Drops the record's resource under the device lock when it has one, then clears the resource and
// the size and takes the size off the GPU memory count.
void GpuBufferRelease(uint32_t record);

}  // namespace tarn::render
