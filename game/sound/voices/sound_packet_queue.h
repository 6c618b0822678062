// A track's byte queue in the multi-track demultiplexer: pooled buffers holding the track's slices
// are appended at the tail, and reads drain bytes from the front across buffer boundaries. An
// emptied buffer goes back to its pool (marked free) when a later read needs the next one; the
// queue owns only its nodes. The end mark counts down the bytes left before the track's data ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundPacketQueueSlotDestroy = 0;   // (queue, flags) -> queue
inline constexpr uint32_t kSoundPacketQueueSlotPushBack = 1;  // (queue, holder of a buffer)
inline constexpr uint32_t kSoundPacketQueueSlotPopFront = 2;  // (queue)
inline constexpr uint32_t kSoundPacketQueueSlotFront = 3;     // (queue) -> node or 0
inline constexpr uint32_t kSoundPacketQueueSlotIsEmpty = 4;   // (queue) -> 1 or 0
inline constexpr uint32_t kSoundPacketQueueSlotCount = 5;

struct SoundPacketQueueClassTable {
  be<uint32_t> slots[kSoundPacketQueueSlotCount];
};
static_assert(sizeof(SoundPacketQueueClassTable) == 4 * kSoundPacketQueueSlotCount);

struct SoundPacketQueueNode {
  be<uint32_t> buffer;  // a SoundPoolBuffer
  be<uint32_t> next;
};
static_assert(offsetof(SoundPacketQueueNode, next) == 4 && sizeof(SoundPacketQueueNode) == 8);

inline constexpr uint32_t kSoundPacketQueueNoEnd = 0xFFFFFFFF;
// ReadInto's answer when the read reached the end mark.
inline constexpr int32_t kSoundPacketQueueEnded = 4;

struct SoundPacketQueue {
  be<uint32_t> vtable;
  be<uint32_t> head;          // 0 when empty
  be<uint32_t> tail;          // meaningful only while head is set
  be<uint32_t> queued_bytes;  // not yet read, over all queued buffers
  be<uint32_t> end_mark;      // bytes left before the end, or kSoundPacketQueueNoEnd
};
static_assert(offsetof(SoundPacketQueue, head) == 4 && offsetof(SoundPacketQueue, tail) == 8);
static_assert(offsetof(SoundPacketQueue, queued_bytes) == 12 && offsetof(SoundPacketQueue, end_mark) == 16);
static_assert(sizeof(SoundPacketQueue) == 20);

extern bridge::PlacedGuestGlobal<SoundPacketQueueClassTable> g_sound_packet_queue_table;
void SoundPacketQueueTableStaticInit();

void SoundPacketQueueCtor(uint32_t queue);
// Frees every node and hands its buffer back to the pool.
void SoundPacketQueueDtor(uint32_t queue);
uint32_t SoundPacketQueueDestroy(uint32_t queue, uint32_t flags);

// holder: the address of a word holding the buffer. Nothing is queued when no node can be had.
void SoundPacketQueuePushBack(uint32_t queue, uint32_t holder);
void SoundPacketQueuePopFront(uint32_t queue);
uint32_t SoundPacketQueueFront(uint32_t queue);
uint32_t SoundPacketQueueIsEmpty(uint32_t queue);
void SoundPacketQueueClear(uint32_t queue);

// Queues the buffer's unread bytes; a non-zero flag fixes the end after them unless an end is
// already known. 1, or 0 when no node could be had (nothing queued).
uint32_t SoundPacketQueueAppend(uint32_t queue, uint32_t buffer, uint32_t end_mark_flag);
// Up to maximum bytes (never past the end mark) to destination; got is what was copied. 0, or
// kSoundPacketQueueEnded when this read reached the end mark.
int32_t SoundPacketQueueReadInto(uint32_t queue, uint32_t destination, uint32_t maximum, uint32_t& got);

}  // namespace tarn::sound
