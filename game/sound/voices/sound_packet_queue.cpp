/*
 * Keeps buffers in a singly linked list and tracks bytes in two places: each buffer's own read
 * position, and the queue's total of unread bytes with an optional countdown to the end. Append
 * raises the total and may fix the end; ReadInto copies from the head, lowers both counts and
 * hands back the drained buffers it meets. The push and pop operations in the class table work on
 * the links alone and leave the counts as they are.
 */
#include "game/sound/voices/sound_packet_queue.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_buffer_pool.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundPacketQueueClassTable> g_sound_packet_queue_table{"sound.packet_queue_table"};

TARN_GUEST_FUNCTION(SoundPacketQueueDestroy);
TARN_GUEST_FUNCTION(SoundPacketQueuePushBack);
TARN_GUEST_FUNCTION(SoundPacketQueuePopFront);
TARN_GUEST_FUNCTION(SoundPacketQueueFront);
TARN_GUEST_FUNCTION(SoundPacketQueueIsEmpty);

void SoundPacketQueueTableStaticInit() {
  SoundPacketQueueClassTable& t = *g_sound_packet_queue_table;
  t.slots[kSoundPacketQueueSlotDestroy] = TARN_GUEST_ADDRESS(SoundPacketQueueDestroy);
  t.slots[kSoundPacketQueueSlotPushBack] = TARN_GUEST_ADDRESS(SoundPacketQueuePushBack);
  t.slots[kSoundPacketQueueSlotPopFront] = TARN_GUEST_ADDRESS(SoundPacketQueuePopFront);
  t.slots[kSoundPacketQueueSlotFront] = TARN_GUEST_ADDRESS(SoundPacketQueueFront);
  t.slots[kSoundPacketQueueSlotIsEmpty] = TARN_GUEST_ADDRESS(SoundPacketQueueIsEmpty);
}
TARN_GUEST_FUNCTION(SoundPacketQueueTableStaticInit);

namespace {

SoundPacketQueue& Queue(uint32_t queue) { return GuestRef<SoundPacketQueue>(queue); }

// Unread bytes of a buffer; a read position past the fill counts as none.
uint32_t Unread(const SoundPoolBuffer& b) {
  return b.fill > b.read_position ? uint32_t(b.fill) - uint32_t(b.read_position) : 0;
}

// Links a node for the buffer at the tail: false when no node could be had (nothing queued).
bool PushNode(uint32_t queue, uint32_t buffer) {
  const uint32_t node = SoundHeapAlloc(sizeof(SoundPacketQueueNode));
  if (node == 0) return false;
  GuestRef<SoundPacketQueueNode>(node) = SoundPacketQueueNode{buffer, 0};
  SoundPacketQueue& q = Queue(queue);
  // Emptiness is judged by head, since popping the last node leaves tail holding the address of a
  // freed node.
  if (SoundPacketQueueIsEmpty(queue) != 0) {
    q.head = node;
  } else {
    GuestRef<SoundPacketQueueNode>(q.tail).next = node;
  }
  q.tail = node;
  return true;
}

}  // namespace

void SoundPacketQueueCtor(uint32_t queue) {
  Queue(queue) = SoundPacketQueue{g_sound_packet_queue_table.address(), 0, 0, 0, kSoundPacketQueueNoEnd};
}

void SoundPacketQueueDtor(uint32_t queue) {
  SoundPacketQueue& q = Queue(queue);
  q.vtable = g_sound_packet_queue_table.address();
  while (q.head != 0) {
    // The node is copied before it is freed, as its link and its buffer are both still needed.
    // Clear, by contrast, frees nodes without marking their buffers free.
    const SoundPacketQueueNode n = GuestRef<SoundPacketQueueNode>(q.head);
    SoundHeapFree(q.head);
    q.head = n.next;
    SoundMemBufferCallSetBusy(n.buffer, 0);
  }
  q.tail = 0;
  q.queued_bytes = 0;
}

uint32_t SoundPacketQueueDestroy(uint32_t queue, uint32_t flags) {
  SoundPacketQueueDtor(queue);
  if ((flags & 1) != 0) SoundHeapFree(queue);
  return queue;
}

void SoundPacketQueuePushBack(uint32_t queue, uint32_t holder) { PushNode(queue, GuestRef<be<uint32_t>>(holder)); }

void SoundPacketQueuePopFront(uint32_t queue) {
  SoundPacketQueue& q = Queue(queue);
  const uint32_t node = q.head;
  if (node == 0) return;
  q.head = GuestRef<SoundPacketQueueNode>(node).next;
  SoundHeapFree(node);
}

uint32_t SoundPacketQueueFront(uint32_t queue) { return Queue(queue).head; }

uint32_t SoundPacketQueueIsEmpty(uint32_t queue) { return Queue(queue).head == 0 ? 1 : 0; }

void SoundPacketQueueClear(uint32_t queue) {
  while (SoundPacketQueueIsEmpty(queue) == 0) SoundPacketQueuePopFront(queue);
}

uint32_t SoundPacketQueueAppend(uint32_t queue, uint32_t buffer, uint32_t end_mark_flag) {
  if (!PushNode(queue, buffer)) return 0;
  SoundPacketQueue& q = Queue(queue);
  q.queued_bytes = q.queued_bytes + Unread(GuestRef<SoundPoolBuffer>(buffer));
  // The mark is taken after this buffer is counted: 300 bytes queued plus a flagged 200 set it to
  // 500, and a later 100 raise only queued_bytes. A flagged empty buffer on an empty queue sets 0,
  // which the next read reports as the end with no bytes.
  if (end_mark_flag != 0 && q.end_mark == kSoundPacketQueueNoEnd) q.end_mark = q.queued_bytes;
  return 1;
}

int32_t SoundPacketQueueReadInto(uint32_t queue, uint32_t destination, uint32_t maximum, uint32_t& got) {
  SoundPacketQueue& q = Queue(queue);
  // With 500 bytes held, an end mark of 500 and a maximum of 400, the first read yields 400 and
  // leaves a mark of 100; the second yields 100 and returns kSoundPacketQueueEnded. Bytes queued
  // beyond the mark wait for a later read.
  const uint32_t limit = q.end_mark != kSoundPacketQueueNoEnd ? uint32_t(q.end_mark) : uint32_t(q.queued_bytes);
  const uint32_t n = std::min(maximum, limit);
  uint32_t remaining = n;
  uint32_t node = q.head;
  while (remaining > 0 && node != 0) {
    const uint32_t buffer = GuestRef<SoundPacketQueueNode>(node).buffer;
    SoundPoolBuffer& b = GuestRef<SoundPoolBuffer>(buffer);
    const uint32_t unread = Unread(b);
    if (unread == 0) {
      // Reached on the pass after a buffer was drained, so an emptied buffer stays at the head
      // until more bytes are wanted. Its address was read before the pop because the pop frees the
      // node.
      SoundPacketQueuePopFront(queue);
      SoundMemBufferCallSetBusy(buffer, 0);
      node = q.head;
      continue;
    }
    const uint32_t take = std::min(remaining, unread);
    SoundMemCopy(destination + (n - remaining), b.base.data + b.read_position, take);
    b.read_position = b.read_position + take;
    remaining -= take;
  }
  // Counts that promised more than the buffers held deliver what there was.
  got = n - remaining;
  // Capping the amount keeps the unsigned count from wrapping below zero.
  q.queued_bytes = q.queued_bytes - std::min<uint32_t>(got, q.queued_bytes);
  if (q.end_mark == kSoundPacketQueueNoEnd) return 0;
  q.end_mark = q.end_mark - std::min<uint32_t>(got, q.end_mark);
  if (q.end_mark != 0) return 0;
  q.end_mark = kSoundPacketQueueNoEnd;
  return kSoundPacketQueueEnded;
}

}  // namespace tarn::sound
