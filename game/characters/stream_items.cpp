/*
 * Creates, binds and frees zeroed 248-byte items, handing each of these calls to
 * LeastFormCallRecord, even when the item is 0 or the stream had no byte to read.
 */
#include "game/characters/stream_items.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/core/load_stream.h"

namespace tarn::characters {

using core::GuestRef;

uint32_t StreamItemRead(core::LoadStream& s) {
  if (s.bytes_left() == 0) {
    core::LeastFormCallRecord("StreamItemRead", 0);
    return 0;
  }
  // The byte is taken before the allocation, so the stream has moved on by one even when the heap
  // gives no block and 0 is returned.
  const uint8_t bound = s.U8();
  const uint32_t item = core::NewLockedZeroed(kStreamItemRecordSize);
  core::LeastFormCallRecord("StreamItemRead", item, bound);
  if (item != 0) GuestRef<StreamItemRecord>(item).extra_bound = bound;
  return item;
}

void StreamItemBind(uint32_t item, uint32_t id) {
  core::LeastFormCallRecord("StreamItemBind", item, id);
  if (item != 0) GuestRef<StreamItemRecord>(item).bound_id = id;
}
TARN_GUEST_FUNCTION(StreamItemBind);

void StreamItemDestroy(uint32_t item, uint32_t list) {
  core::LeastFormCallRecord("StreamItemDestroy", item, list);
  if (item != 0) core::HeapFreeLocked(item);
}
TARN_GUEST_FUNCTION(StreamItemDestroy);

void GcMarkSoundSubRecord(uint32_t item) { core::GcVisitObject(item); }
TARN_GUEST_FUNCTION(GcMarkSoundSubRecord);

}  // namespace tarn::characters
