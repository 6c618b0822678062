/*
 * Turns the caller's two lock bits into library lock flags and passes the locked address back
 * through guest memory.
 */
#include "game/core/guest_ref.h"
#include "game/render/gpu_buffer.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

uint32_t GpuBufferLock(uint32_t record, uint32_t out_address, uint32_t offset, uint32_t size, uint32_t lock_flags) {
  const GpuBufferRecord& r = core::GuestRef<GpuBufferRecord>(record);
  uint32_t lock = (lock_flags & kBufferLockFlagA) ? kGpuLockFlag16 : 0;
  // B takes effect only when the record owns its memory: with both bits, 0x1010 there and 0x10
  // otherwise.
  if ((lock_flags & kBufferLockFlagB) && (r.flags & kGpuBufferFlagOwnMemory)) {
    lock = (lock_flags & kBufferLockFlagA) ? (kGpuLockFlag1000 | kGpuLockFlag16) : kGpuLockFlag1000;
  }
  const uint32_t address = orvix::console::GpuVertexBufferLock(r.resource, offset, size, lock);
  core::GuestRef<orvix::be<uint32_t>>(out_address) = address;
  return 1;
}

}  // namespace tarn::render
