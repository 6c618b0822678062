#include "game/script/event_queue.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/script/component_set.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<be<uint32_t>> g_event_queue{"script.event_queue"};

namespace {

using core::GuestRef;

EventQueue& Queue(uint32_t queue) { return GuestRef<EventQueue>(queue); }

bool ArgLive(const EventQueue& q, uint32_t i) { return (uint32_t(q.arg_live[i >> 5]) >> (i & 31)) & 1; }
void SetArgLive(EventQueue& q, uint32_t i) { q.arg_live[i >> 5] = uint32_t(q.arg_live[i >> 5]) | (1u << (i & 31)); }
// Clears the bits from..to of one live word (0 <= from <= to <= 31).
void ClearArgBits(EventQueue& q, uint32_t word, uint32_t from, uint32_t to) {
  const uint32_t high = to == 31 ? 0xFFFFFFFFu : (2u << to) - 1;
  const uint32_t mask = high & ~((1u << from) - 1);
  q.arg_live[word] = uint32_t(q.arg_live[word]) & ~mask;
}

bool Live(const EventRecord& r) { return r.event_id != kEventRemoved; }

void AddPending(uint32_t set, int32_t delta) {
  if (set == 0) return;
  ComponentSet& s = GuestRef<ComponentSet>(set);
  s.reset_word = uint16_t(uint32_t(s.reset_word) + uint32_t(delta));
}

// Squeezes the removed records out of a full ring; the live ones keep their order against the
// write end. The number of slots it gave back.
uint32_t CompactRing(EventQueue& q) {
  const uint32_t read = q.read_index & kEventRingMask;
  uint32_t src = (q.write_index - 1) & kEventRingMask;
  uint32_t dst = src;
  uint32_t removed = 0;
  for (;;) {
    if (!Live(q.events[src])) {
      ++removed;
    } else {
      if (dst != src) q.events[dst] = q.events[src];
      dst = (dst - 1) & kEventRingMask;
    }
    if (src == read) break;
    src = (src - 1) & kEventRingMask;
  }
  q.read_index = (read + removed) & kEventRingMask;
  return removed;
}

// Gives back the words of the open group and closes it.
void DropGroup(EventQueue& q, uint32_t queue) {
  if (q.group_open != 0 && q.group_start != q.group_write) {
    EventArgsRelease(queue, q.group_start, (q.group_write - 1) & kEventArgRingMask);
  }
  q.group_open = 0;
  q.group_overflow = 0;
}

}  // namespace

uint32_t EventQueueCreate() {
  const uint32_t queue = core::NewLocked(sizeof(EventQueue));
  if (queue == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "no heap for the event queue ({} bytes)", sizeof(EventQueue));
    return 0;
  }
  orvix::console::GuestMemset(queue, 0, sizeof(EventQueue));
  EventQueueInit(queue);
  return queue;
}

void EventQueueInit(uint32_t queue) {
  EventQueue& q = Queue(queue);
  q.read_index = 0;
  q.write_index = 0;
  for (EventRecord& r : q.events) r.event_id = kEventRemoved;
  q.arg_read_index = 0;
  q.arg_write_index = 0;
  for (auto& w : q.arg_live) w = 0;
  q.group_open = 0;
  q.group_overflow = 0;
  q.current_valid = 0;
}

void EventArgPush(uint32_t queue, uint32_t p) {
  EventQueue& q = Queue(queue);
  if (q.group_open == 0) {
    q.group_open = 1;
    q.group_overflow = 0;
    q.group_start = q.group_write = q.arg_write_index & kEventArgRingMask;
  }
  if (q.group_overflow != 0) return;
  const uint32_t i = q.group_write & kEventArgRingMask;
  // The word behind the new one must be free too: a write index brought round onto a word in use
  // (the group's own first word, or the oldest queued event's) would make the walk from the read
  // index to the write index cover nothing, and a group of the whole ring read as no arguments.
  if (ArgLive(q, i) || ArgLive(q, (i + 1) & kEventArgRingMask)) {
    ORVIX_LOG_WARN(ScriptLog(), "event argument word {} is still in use; the event being built is dropped", i);
    q.group_overflow = 1;
    return;
  }
  q.args[i] = uint32_t(GuestRef<be<uint32_t>>(p));
  SetArgLive(q, i);
  q.arg_write_index = q.group_write = (i + 1) & kEventArgRingMask;
}

uint8_t EventPost(uint32_t queue, uint32_t target, uint32_t sender, uint16_t id, uint16_t tick) {
  EventQueue& q = Queue(queue);
  if (q.group_open != 0 && q.group_overflow != 0) {
    ORVIX_LOG_WARN(ScriptLog(), "event {:#x} to set {:#x} is not posted: its arguments did not fit", id, target);
    DropGroup(q, queue);
    return 0;
  }
  const bool full = ((q.write_index + 1) & kEventRingMask) == (q.read_index & kEventRingMask);
  if (full && CompactRing(q) == 0) {
    ORVIX_LOG_WARN(ScriptLog(), "event {:#x} to set {:#x} is not posted: {} events are queued", id, target,
                      kEventRingMask);
    DropGroup(q, queue);
    return 0;
  }
  EventRecord& r = q.events[q.write_index & kEventRingMask];
  r.target = target;
  r.sender = sender;
  r.event_id = id;
  r.expiry_tick = tick;
  if (q.group_open != 0) {
    r.arg_start = uint16_t(q.group_start);
    r.arg_end = uint16_t(q.group_write);
  } else {
    r.arg_start = 0;
    r.arg_end = 0;
  }
  q.group_open = 0;
  q.write_index = (q.write_index + 1) & kEventRingMask;
  AddPending(target, 1);
  return 1;
}

namespace {

// The ring index of the oldest live event of target whose id (signed) lies in [lo, hi]; the
// write index when there is none.
uint32_t EventFind(const EventQueue& q, uint32_t target, int16_t lo, int16_t hi) {
  const uint32_t end = q.write_index & kEventRingMask;
  uint32_t i = q.read_index & kEventRingMask;
  for (; i != end; i = (i + 1) & kEventRingMask) {
    const EventRecord& r = q.events[i];
    // A removed record reads as id -1 but is no event: taking it would count it off its set twice.
    const int16_t id = int16_t(uint16_t(r.event_id));
    if (Live(r) && r.target == target && lo <= id && id <= hi) break;
  }
  return i;
}

}  // namespace

bool EventPresent(uint32_t target, int16_t lo, int16_t hi) {
  const uint32_t queue = *g_event_queue;
  if (queue == 0) return false;
  const EventQueue& q = Queue(queue);
  return EventFind(q, target, lo, hi) != (q.write_index & kEventRingMask);
}

int32_t EventTake(uint32_t target, int16_t lo, int16_t hi) {
  const uint32_t queue = *g_event_queue;
  if (queue == 0) return kNoEvent;
  EventQueue& q = Queue(queue);
  const uint32_t i = EventFind(q, target, lo, hi);
  if (i == (q.write_index & kEventRingMask)) return kNoEvent;
  const uint16_t id = q.events[i].event_id;
  q.current_index = i;
  q.current_valid = 1;
  q.current_arg_start = uint32_t(q.events[i].arg_start);
  EventRemoveAt(queue, i);
  return id;
}

void EventRemoveAt(uint32_t queue, uint32_t index) {
  EventQueue& q = Queue(queue);
  const uint32_t i = index & kEventRingMask;
  EventRecord& r = q.events[i];
  // A removed record was counted off its set and gave back its words already; those words may
  // belong to a newer event by now.
  if (Live(r)) {
    AddPending(r.target, -1);
    r.event_id = kEventRemoved;
    if (r.arg_start != r.arg_end) EventArgsRelease(queue, r.arg_start, (uint32_t(r.arg_end) - 1) & kEventArgRingMask);
  }
  if (i != (q.read_index & kEventRingMask)) return;
  const uint32_t end = q.write_index & kEventRingMask;
  uint32_t read = i;
  do {
    read = (read + 1) & kEventRingMask;
  } while (read != end && !Live(q.events[read]));
  q.read_index = read;
}

void EventArgsRelease(uint32_t queue, uint32_t first, uint32_t last) {
  EventQueue& q = Queue(queue);
  first &= kEventArgRingMask;
  last &= kEventArgRingMask;
  // A wrapping range is the run up to the ring's end and the run from its start.
  const auto clear = [&q](uint32_t from, uint32_t to) {
    const uint32_t wf = from >> 5, wt = to >> 5;
    if (wf == wt) {
      ClearArgBits(q, wf, from & 31, to & 31);
      return;
    }
    ClearArgBits(q, wf, from & 31, 31);
    for (uint32_t w = wf + 1; w < wt; ++w) q.arg_live[w] = 0;
    ClearArgBits(q, wt, 0, to & 31);
  };
  if (first <= last) {
    clear(first, last);
  } else {
    clear(first, kEventArgRingMask);
    clear(0, last);
  }
  if ((q.arg_read_index & kEventArgRingMask) != first) return;
  uint32_t read = (last + 1) & kEventArgRingMask;
  const uint32_t write = q.arg_write_index & kEventArgRingMask;
  while (read != write && !ArgLive(q, read)) read = (read + 1) & kEventArgRingMask;
  q.arg_read_index = read;
}

void EventsExpire(uint16_t tick) {
  const uint32_t queue = *g_event_queue;
  if (queue == 0) return;
  EventQueue& q = Queue(queue);
  q.current_valid = 0;
  for (uint32_t i = q.read_index & kEventRingMask; i != (q.write_index & kEventRingMask); i = (i + 1) & kEventRingMask) {
    const EventRecord& r = q.events[i];
    if (Live(r) && r.expiry_tick == tick) EventRemoveAt(queue, i);
  }
}

void EventsRemoveForSet(uint32_t target, int32_t limit) {
  const uint32_t queue = *g_event_queue;
  if (queue == 0) return;
  EventQueue& q = Queue(queue);
  for (uint32_t i = q.read_index & kEventRingMask; i != (q.write_index & kEventRingMask); i = (i + 1) & kEventRingMask) {
    const EventRecord& r = q.events[i];
    if (!Live(r) || r.target != target) continue;
    EventRemoveAt(queue, i);
    if (--limit == 0) return;
  }
}

void GcMarkEventQueue(uint32_t queue) {
  if (queue < core::kGcPlainNumberLimit || !core::GcVisitObject(queue)) return;
  EventQueue& q = Queue(queue);
  for (uint32_t i = q.read_index & kEventRingMask; i != (q.write_index & kEventRingMask); i = (i + 1) & kEventRingMask) {
    core::GcRelocateField(q.events[i].target);
    core::GcRelocateField(q.events[i].sender);
  }
  const uint32_t write = q.arg_write_index & kEventArgRingMask;
  for (uint32_t i = q.arg_read_index & kEventArgRingMask; i != write; i = (i + 1) & kEventArgRingMask) {
    if (ArgLive(q, i)) core::GcRelocateField(q.args[i]);
  }
}

void GcRelocateSlot(uint32_t slot) { core::GcRelocateField(GuestRef<be<uint32_t>>(slot)); }

}  // namespace tarn::script
