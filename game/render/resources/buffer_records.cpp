#include "game/render/resources/buffer_records.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/gpu_buffer.h"

namespace tarn::render {
namespace {

// The heap lock is held only for the allocation: the buffer creation takes the device's own.
uint32_t RecordNew(const char* routine) {
  uint32_t record;
  {
    core::HeapLockScope lock;
    record = core::HeapNew(sizeof(GpuBufferRecord));
  }
  if (record == 0) ORVIX_LOG_ERROR(core::CoreLog(), "{}: no room for a buffer record", routine);
  return record;
}

// True when the reference dropped was the last; a count of 0 is refused so that it cannot wrap.
bool DropReference(const char* routine, uint32_t record) {
  orvix::be<uint16_t>& count = core::GuestRef<GpuBufferRecord>(record).ref_count;
  if (count == 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: buffer record {:#010x} holds no reference", routine, record);
    return false;
  }
  count = uint16_t(count - 1);
  return count == 0u;
}

}  // namespace

uint32_t VertexBufferRecordCreate(uint32_t size, uint32_t flags) {
  const uint32_t record = RecordNew("VertexBufferRecordCreate");
  if (record == 0) return 0;
  GpuBufferCreateA(record, size, flags);
  core::GuestRef<GpuBufferRecord>(record).extra = size;
  return record;
}

uint32_t IndexBufferRecordCreate(uint32_t count, uint32_t flags) {
  const uint32_t record = RecordNew("IndexBufferRecordCreate");
  if (record == 0) return 0;
  GpuBufferCreateB(record, count, flags);
  return record;
}

void VertexBufferRecordRelease(uint32_t record) {
  if (record == 0 || !DropReference("VertexBufferRecordRelease", record)) return;
  GpuBufferRelease(record);
  core::HeapFreeLocked(record);
}

void IndexBufferRecordRelease(uint32_t record) {
  if (record == 0 || !DropReference("IndexBufferRecordRelease", record)) return;
  GpuBufferReleaseB(record);
  core::HeapFreeLocked(record);
}

}  // namespace tarn::render
