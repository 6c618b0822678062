// The script event queue: a ring of event records addressed to ComponentSets, each with a run of
// words in a second ring of argument words, whose words in use carry a bit in a live map. Scripts
// post events, take the next one whose id lies in a range, and the frame expires the rest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

using orvix::be;

inline constexpr uint32_t kEventRingSize = 512;
inline constexpr uint32_t kEventRingMask = kEventRingSize - 1;
inline constexpr uint32_t kEventArgRingSize = 2048;
inline constexpr uint32_t kEventArgRingMask = kEventArgRingSize - 1;
inline constexpr uint32_t kEventArgLiveWords = kEventArgRingSize / 32;
inline constexpr uint16_t kEventRemoved = 0xFFFF;  // EventRecord::event_id of a removed record
inline constexpr int32_t kNoEvent = -1;            // what EventTake gives when nothing matches

struct EventRecord {
  be<uint32_t> target;  // ComponentSet
  be<uint32_t> sender;
  be<uint16_t> event_id;     // kEventRemoved
  be<uint16_t> expiry_tick;  // low half of the tick counter on which the event expires
  be<uint16_t> arg_start;
  be<uint16_t> arg_end;  // behind the last argument; arg_start when there are none
};
static_assert(offsetof(EventRecord, event_id) == 8);
static_assert(sizeof(EventRecord) == 16);

struct EventQueue {
  be<uint32_t> read_index;
  be<uint32_t> write_index;
  EventRecord events[kEventRingSize];
  be<uint32_t> arg_read_index;
  be<uint32_t> arg_write_index;
  be<uint32_t> args[kEventArgRingSize];
  be<uint32_t> arg_live[kEventArgLiveWords];  // bit i & 31 of word i >> 5: args[i] is in use
  uint8_t group_open;
  uint8_t group_overflow;  // a push of the open group was refused: its post is refused too
  uint8_t padding16658[2];
  be<uint32_t> group_start;
  be<uint32_t> group_write;
  uint8_t current_valid;
  uint8_t padding16669[3];
  be<uint32_t> current_index;
  be<uint32_t> current_arg_start;
};
static_assert(offsetof(EventQueue, events) == 8);
static_assert(offsetof(EventQueue, arg_read_index) == 8200);
static_assert(offsetof(EventQueue, args) == 8208);
static_assert(offsetof(EventQueue, arg_live) == 16400);
static_assert(offsetof(EventQueue, group_open) == 16656);
static_assert(offsetof(EventQueue, group_start) == 16660);
static_assert(offsetof(EventQueue, current_valid) == 16668);
static_assert(offsetof(EventQueue, current_arg_start) == 16676);
static_assert(sizeof(EventQueue) == 16680);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_event_queue;  // EventQueue

// A new queue from the game heap, initialised; 0 (logged) when the heap has no room.
uint32_t EventQueueCreate();
void EventQueueInit(uint32_t queue);
// Appends the word at address p to the argument group of the next post. A push that would reach
// a word still in use (a queued event's, or the group's own start) is refused (logged) and marks
// the group overflowed: the post that takes it is refused too, rather than carry words another
// event owns or fewer words than were pushed.
void EventArgPush(uint32_t queue, uint32_t p);
// Queues an event with the open argument group. A full ring is compacted first; when it holds
// only live events the post is refused (logged) and its group given back. 1 when queued.
uint8_t EventPost(uint32_t queue, uint32_t target, uint32_t sender, uint16_t id, uint16_t tick);
// Takes the oldest event of target whose id (signed) lies in [lo, hi]: its id, or kNoEvent.
int32_t EventTake(uint32_t target, int16_t lo, int16_t hi);
// Whether such an event is queued; nothing is taken.
bool EventPresent(uint32_t target, int16_t lo, int16_t hi);
void EventRemoveAt(uint32_t queue, uint32_t index);
// Gives back the argument words first to last (inclusive, in ring order).
void EventArgsRelease(uint32_t queue, uint32_t first, uint32_t last);
// Removes the live events whose expiry tick is tick.
void EventsExpire(uint16_t tick);
// Removes the oldest live events of target, at most limit of them (0 or less: all).
void EventsRemoveForSet(uint32_t target, int32_t limit);
// Collector steps: the queue's records and live argument words, and one word slot.
void GcMarkEventQueue(uint32_t queue);
void GcRelocateSlot(uint32_t slot);

}  // namespace tarn::script
