// Vertex and index buffers of the whole game: a small record that the caller embeds in its own
// data, holding one GPU buffer whose size counts in the GPU memory count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct GpuBufferRecord {
  orvix::be<uint16_t> ref_count;  // the owner's count of users; 0 at creation
  uint8_t byte2;                  // 0
  uint8_t flags;                  // the creation flags
  orvix::be<uint32_t> resource;   // the GPU buffer, 0 when none
  orvix::be<uint32_t> size;       // bytes; 0 while there is no buffer
  orvix::be<uint32_t> extra;      // an index buffer's index count; the owner's word otherwise
};
static_assert(offsetof(GpuBufferRecord, flags) == 3 && offsetof(GpuBufferRecord, resource) == 4);
static_assert(offsetof(GpuBufferRecord, size) == 8 && offsetof(GpuBufferRecord, extra) == 12);
static_assert(sizeof(GpuBufferRecord) == 16);

// Creation flags and the usage each gives the library.
inline constexpr uint32_t kGpuBufferFlagOwnMemory = 0x01;  // without it: kGpuUsageDefaultMemory
inline constexpr uint32_t kGpuBufferFlagDynamic = 0x02;
inline constexpr uint32_t kGpuBufferFlagUsage64 = 0x04;
inline constexpr uint32_t kGpuBufferFlagUsage256 = 0x08;  // only without kGpuBufferFlagUsage64
inline constexpr uint32_t kGpuUsageDefaultMemory = 4;
inline constexpr uint32_t kGpuUsageDynamic = 8;
inline constexpr uint32_t kGpuUsage64 = 64;
inline constexpr uint32_t kGpuUsage256 = 256;

// Lock flags of GpuBufferLock and what each asks of the library.
inline constexpr uint32_t kBufferLockFlagA = 0x01;  // the library's lock flag 16
inline constexpr uint32_t kBufferLockFlagB = 0x02;  // 0x1000 too, for a buffer of its own memory
inline constexpr uint32_t kGpuLockFlag16 = 0x10;
inline constexpr uint32_t kGpuLockFlag1000 = 0x1000;

// GpuMemoryCounter: moved by several threads, always through orvix::add_shared_be.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_gpu_memory_count;

// Makes the record a vertex buffer of size bytes with the usage of flags, counts its size, and
// returns the buffer. 0 (logged, the record left without a buffer and with size 0) when the
// library has no room.
uint32_t GpuBufferCreateA(uint32_t record, uint32_t size, uint32_t flags);
// Makes the record an index buffer of count 16-bit indices (flags: kGpuBufferFlagDynamic alone
// matters), counts its size and stores the index count; the buffer, or 0 (logged, the record left
// without a buffer, size and index count 0) when the library has no room.
uint32_t GpuBufferCreateB(uint32_t record, uint32_t count, uint32_t flags);
// Locks size bytes of the record's buffer from offset and stores the CPU address of the range (0
// when the library refuses) at out_address. 1.
uint32_t GpuBufferLock(uint32_t record, uint32_t out_address, uint32_t offset, uint32_t size, uint32_t lock_flags);
// When the record holds a buffer: drops it under the device lock, clears the buffer and the size
// and takes the size off the GPU memory count. A record without one is left alone.
void GpuBufferReleaseB(uint32_t record);
// Drops the record's buffer under the device lock when it has one, then clears the buffer and the
// size and takes the size off the GPU memory count. A record without one is left alone.
void GpuBufferRelease(uint32_t record);

}  // namespace tarn::render
