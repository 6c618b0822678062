// The render device layer's record of one GPU buffer; its size counts in the GPU memory count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct GpuBufferRecord {
  orvix::be<uint16_t> ref_count;  // the owner's count of users; 0 at creation
  uint8_t byte2;
  uint8_t flags;                  // an index buffer's creation flags
  orvix::be<uint32_t> resource;   // the GPU resource, 0 when none
  orvix::be<uint32_t> size;       // bytes; 0 while there is no resource
  orvix::be<uint32_t> extra;      // an index buffer's index count; the owner's word otherwise
};
static_assert(offsetof(GpuBufferRecord, flags) == 3 && offsetof(GpuBufferRecord, size) == 8);
static_assert(sizeof(GpuBufferRecord) == 16);

// Index buffer creation flag bit 1: the dynamic usage.
inline constexpr uint32_t kGpuBufferFlagDynamic = 0x02;
inline constexpr uint32_t kGpuUsageDynamic = 8;
// The usage of a vertex buffer created with flags 0: in the default memory.
inline constexpr uint32_t kGpuUsageDefaultMemory = 4;

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_gpu_memory_count;  // bytes of live GPU buffers

// Creates the record's GPU buffer of size bytes (flags, a and b are the buffer's usage, format and
// pool) and counts its size. False (logged, the record left without a resource) when the console
// has no room.
bool GpuBufferCreateA(uint32_t record, uint32_t size, uint32_t flags, uint32_t a, uint32_t b);
// Creates the record's GPU index buffer of count 16-bit indices (flags bit 1: dynamic usage), counts
// its size, and sets the reference count 0, the flags and the index count. False (logged, the
// record left without a resource, its size and index count 0) when the console has no room.
bool GpuBufferCreateB(uint32_t record, uint32_t count, uint32_t flags);
// When the record holds a resource: drops it under the device lock, clears the resource and the
// size and takes the size off the GPU memory count. A record without one is left alone.
void GpuBufferReleaseB(uint32_t record);
// Drops the record's resource under the device lock when it has one, then clears the resource and
// the size and takes the size off the GPU memory count.
void GpuBufferRelease(uint32_t record);

}  // namespace tarn::render
