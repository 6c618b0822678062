/*
 * Hands out memory buffers from two kinds of owner that share one class-table layout. The plain
 * list makes a new buffer for every request, while the pool first looks for an idle one that is
 * large enough. Buffers are handed out busy and stay linked to their owner, which destroys them
 * along with itself, so a caller gives a pool buffer back by clearing its busy flag.
 */
#include "game/sound/voices/sound_buffer_pool.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundBufferListClassTable> g_sound_buffer_list_table{"sound.buffer_list_table"};
bridge::PlacedGuestGlobal<SoundBufferListClassTable> g_sound_buffer_pool_table{"sound.buffer_pool_table"};
bridge::PlacedGuestGlobal<SoundMemBufferClassTable> g_sound_pool_buffer_table{"sound.pool_buffer_table"};

TARN_GUEST_FUNCTION(SoundBufferListDestroy);
TARN_GUEST_FUNCTION(SoundBufferListAcquire);
TARN_GUEST_FUNCTION(SoundBufferPoolDestroy);
TARN_GUEST_FUNCTION(SoundBufferPoolAcquire);
TARN_GUEST_FUNCTION(SoundPoolBufferSetBusy);

void SoundBufferPoolTablesStaticInit() {
  *g_sound_buffer_list_table = SoundBufferListClassTable{TARN_GUEST_ADDRESS(SoundBufferListDestroy),
                                                         TARN_GUEST_ADDRESS(SoundBufferListAcquire)};
  *g_sound_buffer_pool_table = SoundBufferListClassTable{TARN_GUEST_ADDRESS(SoundBufferPoolDestroy),
                                                         TARN_GUEST_ADDRESS(SoundBufferPoolAcquire)};
  SoundMemBufferClassTable& t = *g_sound_pool_buffer_table;
  // Copies the whole memory-buffer table and replaces one entry, so that table must be filled
  // before this runs.
  t = *g_sound_mem_buffer_table;
  t.set_busy = TARN_GUEST_ADDRESS(SoundPoolBufferSetBusy);
}
TARN_GUEST_FUNCTION(SoundBufferPoolTablesStaticInit);

namespace {

// The generic list functions take the address of the embedded SoundList, not of the owning object.
uint32_t ListWord(uint32_t list) { return list + uint32_t(offsetof(SoundBufferList, buffers)); }

// Lists a buffer just made, busy: the buffer, or 0 with the buffer destroyed when it has no data
// (callers copy into it at once) or no node could be had.
uint32_t ListNewBuffer(uint32_t list, uint32_t buffer) {
  if (GuestRef<SoundMemBuffer>(buffer).data == 0) {
    SoundMemBufferCallDestroy(buffer, 1);
    return 0;
  }
  // An unlisted buffer would have no owner to destroy it, so a failed append ends its life here.
  if (SoundListAppendB(ListWord(list), buffer) == 0) {
    SoundMemBufferCallDestroy(buffer, 1);
    return 0;
  }
  SoundMemBufferCallSetBusy(buffer, 1);
  return buffer;
}

}  // namespace

void SoundBufferListCtor(uint32_t list) {
  SoundBufferList& l = GuestRef<SoundBufferList>(list);
  l.vtable = g_sound_buffer_list_table.address();
  l.buffers = SoundList{0, 0, 0};
}

void SoundBufferPoolCtor(uint32_t pool) {
  SoundBufferListCtor(pool);
  // Has to follow the base constructor, which stores the plain list's table; otherwise acquires
  // through the table would never reuse a buffer.
  GuestRef<SoundBufferPool>(pool).base.vtable = g_sound_buffer_pool_table.address();
}

void SoundBufferListDtor(uint32_t list) {
  SoundBufferList& l = GuestRef<SoundBufferList>(list);
  // A pool becomes a plain list again for the rest of its teardown.
  l.vtable = g_sound_buffer_list_table.address();
  SoundList& buffers = l.buffers;
  // Bounded by the count: a damaged chain ends the walk rather than looping.
  while (buffers.count != 0 && buffers.head != 0) {
    const uint32_t node = buffers.head;
    // A copy, because the node is freed before its payload is used. The node is unlinked and the
    // count lowered first, so the list is consistent while the buffer's destroy runs.
    const SoundListNode n = GuestRef<SoundListNode>(node);
    buffers.head = n.next;
    if (n.next != 0) {
      GuestRef<SoundListNode>(n.next).prev = 0;
    } else {
      buffers.tail = 0;
    }
    SoundHeapFree(node);
    buffers.count = buffers.count - 1;
    if (n.payload != 0) SoundMemBufferCallDestroy(n.payload, 1);
  }
  // Also reached when the walk stopped with only one of head and count at zero.
  SoundListFreeAll(ListWord(list));
}

// Bit 0 of flags also frees the object itself; the address returned is then no longer usable.
uint32_t SoundBufferListDestroy(uint32_t list, uint32_t flags) {
  SoundBufferListDtor(list);
  if ((flags & 1) != 0) SoundHeapFree(list);
  return list;
}

uint32_t SoundBufferPoolDestroy(uint32_t pool, uint32_t flags) { return SoundBufferListDestroy(pool, flags); }

// Never looks at buffers already listed, so each successful call adds a node that remains until
// the list is torn down.
uint32_t SoundBufferListAcquire(uint32_t list, uint32_t bytes) {
  const uint32_t buffer = SoundHeapAlloc(sizeof(SoundMemBuffer));
  if (buffer == 0) return 0;
  SoundMemBufferCtor(buffer, bytes);
  return ListNewBuffer(list, buffer);
}

uint32_t SoundBufferPoolAcquire(uint32_t pool, uint32_t bytes) {
  const SoundList& buffers = GuestRef<SoundBufferPool>(pool).base.buffers;
  uint32_t walked = 0;
  for (uint32_t node = buffers.head; node != 0 && walked < buffers.count; ++walked) {
    const SoundListNode& n = GuestRef<SoundListNode>(node);
    const SoundMemBuffer& b = GuestRef<SoundMemBuffer>(n.payload);
    // First fit from the head, not best fit: a request for 100 bytes takes an idle 4096-byte
    // buffer even if an exact match follows. Busy buffers are passed over without waiting.
    if (b.busy == 0 && b.capacity >= bytes && b.data != 0) {
      SoundMemBufferCallSetBusy(n.payload, 1);
      return n.payload;
    }
    node = n.next;
  }
  const uint32_t buffer = SoundHeapAlloc(sizeof(SoundPoolBuffer));
  if (buffer == 0) return 0;
  SoundPoolBufferCtor(buffer, bytes);
  return ListNewBuffer(pool, buffer);
}

uint32_t SoundPoolBufferCtor(uint32_t buffer, uint32_t bytes) {
  SoundMemBufferCtor(buffer, bytes);
  SoundPoolBuffer& b = GuestRef<SoundPoolBuffer>(buffer);
  // Replaces the table set by the base constructor, so that marking the buffer busy through its
  // table also resets the read position and fill.
  b.base.vtable = g_sound_pool_buffer_table.address();
  b.read_position = 0;
  b.fill = 0;
  return buffer;
}

void SoundPoolBufferSetBusy(uint32_t buffer, uint32_t flag) {
  SoundPoolBuffer& b = GuestRef<SoundPoolBuffer>(buffer);
  b.base.busy = flag;
  // Both taking and releasing empty the buffer, so its contents must be consumed before the flag
  // is cleared. user_word survives a release and is cleared only when the buffer is next taken.
  b.fill = 0;
  b.read_position = 0;
  if (flag != 0) b.base.user_word = 0;
}

namespace {

const SoundBufferListClassTable* TableOf(uint32_t list) {
  return core::GuestRecordOrNull<SoundBufferListClassTable>(GuestRef<SoundBufferList>(list).vtable);
}

}  // namespace

// Dispatches through the object's table, so callers need not know whether they hold a list or a
// pool. A missing table or entry gives 0, the same answer as a failed allocation.
uint32_t SoundBufferListCallAcquire(uint32_t list, uint32_t bytes) {
  const SoundBufferListClassTable* t = TableOf(list);
  return t && t->acquire != 0 ? bridge::GuestInvoke<uint32_t>(uint32_t(t->acquire), list, bytes) : 0;
}

void SoundBufferListCallDestroy(uint32_t list, uint32_t flags) {
  const SoundBufferListClassTable* t = TableOf(list);
  // Without a table or destroy entry nothing happens, and the caller gets no sign of it.
  if (t && t->destroy != 0) bridge::GuestInvoke<uint32_t>(uint32_t(t->destroy), list, flags);
}

}  // namespace tarn::sound
