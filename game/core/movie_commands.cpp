/*
 * Producers on the caller's side build movie requests and append them to the thread context's
 * command list, which the playback pass in movie_threads.cpp runs from the head and deletes. An
 * open request also adds a slot under a fresh key, and that key is the only link between slot,
 * queued command and caller. Commands are reached solely through their class tables, so
 * MovieCommandTablesStaticInit must have run before a pass takes one. List changes happen under
 * g_movie_list_lock and allocations under the heap lock. The remaining functions are independent
 * helpers for reference counts, record storage and random numbers.
 */
#include "game/core/movie_commands.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/movie_object.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/crt_random.h"
#include "orvix/console/string_routines.h"

namespace tarn::core {

using orvix::be;

bridge::PlacedGuestGlobal<PairList> g_pair_list{"core.pair_list"};
bridge::PlacedGuestGlobal<MovieCommandTable> g_movie_command_table{"core.movie_command_table"};
bridge::PlacedGuestGlobal<MovieCommandTable> g_locked_list_node_table{"core.locked_list_node_table"};
bridge::PlacedGuestGlobal<MovieCommandTable> g_movie_float_command_table{"core.movie_float_command_table"};
bridge::PlacedGuestGlobal<MovieCommandTable> g_movie_open_command_table{"core.movie_open_command_table"};

namespace {

// Bit 0 of a destructor's flags: set, the record's memory is freed too; clear, the record is only
// torn down.
constexpr uint32_t kDeleteRecord = 1;
constexpr uint32_t kPairBytes = 8;

// The heap lock is dropped on return, before a caller takes the list lock. The playback pass nests
// them the other way, freeing commands while it holds the list lock, so keeping both here could
// deadlock.
uint32_t HeapNewLocked(uint32_t size) {
  HeapLockScope lock;
  return HeapNew(size);
}

void FreeLocked(uint32_t block) {
  HeapLockScope lock;
  HeapFree(block);
}

uint32_t MovieContext() { return *g_movie_context; }

void InitCommand(uint32_t command, uint32_t table, uint32_t argument) {
  MovieCommand& c = GuestRef<MovieCommand>(command);
  c.class_table = table;
  c.argument = argument;
  // The append finds the tail by its zero link, so this must be cleared before the command is
  // queued.
  c.next = 0;
}

// A node of kind on the owner's list; a failed allocation queues nothing.
void PostNode(uint32_t owner, uint32_t kind, uint32_t argument) {
  const uint32_t node = HeapNewLocked(sizeof(LockedListNode));
  if (node != 0) {
    InitCommand(node, g_locked_list_node_table.address(), argument);
    GuestRef<LockedListNode>(node).kind = kind;
  }
  // For node 0 this writes 0 over a link that is already 0, which leaves the list unchanged.
  LockedListAppend(owner, node);
}

// The capacity after doubling, 0xFFFFFFFF when the doubling overflows.
uint32_t Doubled(uint32_t capacity) { return capacity > 0x7FFFFFFF ? 0xFFFFFFFF : capacity * 2; }

}  // namespace

// The node and float commands carry requests for the interface layer's movie objects; they pass
// through the list to it, and their run lets the next command follow in the same pass.
uint32_t MovieCommandRun(uint32_t, uint32_t) { return 1; }
TARN_GUEST_FUNCTION(MovieCommandRun);

void MovieCommandTablesStaticInit() {
  for (auto* table : {&g_movie_command_table, &g_locked_list_node_table, &g_movie_float_command_table}) {
    (*table)->slots[kMovieCommandSlotDelete] = TARN_GUEST_ADDRESS(MovieCommandDestroy);
    (*table)->slots[kMovieCommandSlotRun] = TARN_GUEST_ADDRESS(MovieCommandRun);
  }
  // Open commands need their own destructor because they own a copy of the name; the three kinds
  // above own nothing beyond their record.
  g_movie_open_command_table->slots[kMovieCommandSlotDelete] = TARN_GUEST_ADDRESS(MovieOpenCommandDestroy);
  g_movie_open_command_table->slots[kMovieCommandSlotRun] = TARN_GUEST_ADDRESS(MovieOpenCommandRun);
}
TARN_GUEST_FUNCTION(MovieCommandTablesStaticInit);

uint32_t RefPtrAssign(uint32_t slot, uint32_t object) {
  be<uint32_t>& held = GuestRef<be<uint32_t>>(slot);
  const uint32_t old = held;
  // Without this return, reassigning an object whose count is 1 would destroy it and then store it
  // again.
  if (old == object) return slot;
  if (old != 0) {
    IntrusiveRefCounted& o = GuestRef<IntrusiveRefCounted>(old);
    // The slot's reference is the last one when the count is 1, so the object is destroyed through
    // its table; a count of 2 just drops to 1.
    if (o.count < 2) {
      const uint32_t destroy = GuestRef<be<uint32_t>>(o.class_table);  // slot 0
      bridge::GuestInvoke<uint32_t>(destroy, old, kDeleteRecord);
    } else {
      o.count -= 1;
    }
  }
  held = object;
  if (object != 0) GuestRef<IntrusiveRefCounted>(object).count += 1;
  return slot;
}
TARN_GUEST_FUNCTION(RefPtrAssign);

// Walks to the tail so that commands run in the order they were posted. The lock spans the whole
// walk because a playback pass unlinks and frees commands under it.
void LockedListAppend(uint32_t owner, uint32_t command) {
  orvix::console::RtlEnterCriticalSection(g_movie_list_lock.address());
  MovieThreadContext& o = GuestRef<MovieThreadContext>(owner);
  if (o.commands == 0) {
    o.commands = command;
  } else {
    uint32_t last = o.commands;
    while (GuestRef<MovieCommand>(last).next != 0) last = GuestRef<MovieCommand>(last).next;
    GuestRef<MovieCommand>(last).next = command;
  }
  orvix::console::RtlLeaveCriticalSection(g_movie_list_lock.address());
}
TARN_GUEST_FUNCTION(LockedListAppend);

void LockedListNewNode() { PostNode(MovieContext(), kMovieNodeKind3, kMovieNoArgument); }
TARN_GUEST_FUNCTION(LockedListNewNode);

void LockedListPostKind2() { PostNode(MovieContext(), kMovieNodeKind2, kMovieNoArgument); }
TARN_GUEST_FUNCTION(LockedListPostKind2);

void LockedListPostValue(uint32_t owner, uint32_t value) { PostNode(owner, kMovieNodeValue, value); }
TARN_GUEST_FUNCTION(LockedListPostValue);

void LockedListPostFloat(float value) {
  const uint32_t command = HeapNewLocked(sizeof(MovieFloatCommand));
  if (command != 0) {
    InitCommand(command, g_movie_float_command_table.address(), kMovieNoArgument);
    GuestRef<MovieFloatCommand>(command).value = value;
  }
  LockedListAppend(MovieContext(), command);
}
TARN_GUEST_FUNCTION(LockedListPostFloat);

// Returns the key at once; the opening itself happens later, on the movie threads. The key is
// returned and the counter advanced even when allocation fails, and a lookup of such a key then
// finds no slot.
uint32_t MovieOpenRequest(uint32_t, uint32_t name_record, uint32_t word, uint8_t b1, uint8_t b2, uint8_t b3) {
  const uint32_t context = MovieContext();
  MovieThreadContext& x = GuestRef<MovieThreadContext>(context);
  const uint32_t key = x.key_counter;
  const uint32_t slot = HeapNewLocked(sizeof(MovieSlot));
  if (slot != 0) {
    orvix::console::GuestMemset(slot, 0, sizeof(MovieSlot));
    MovieSlot& s = GuestRef<MovieSlot>(slot);
    // UpdateSlots releases a slot that has no movie unless it is pending. The mark keeps this one
    // alive until AttachMovie stores the result and clears it.
    s.pending = 1;
    s.key = key;
    s.material_slot = 0xFF;
    s.scene_level = 0xFF;
    orvix::console::RtlEnterCriticalSection(g_movie_list_lock.address());
    if (x.slots == 0) {
      x.slots = slot;
    } else {
      uint32_t last = x.slots;
      while (GuestRef<MovieSlot>(last).next != 0) last = GuestRef<MovieSlot>(last).next;
      GuestRef<MovieSlot>(last).next = slot;
    }
    orvix::console::RtlLeaveCriticalSection(g_movie_list_lock.address());
  } else {
    ORVIX_LOG_ERROR(CoreLog(), "MovieOpenRequest: no room for the slot of key {}", key);
  }
  const MovieNameRecord& record = GuestRef<MovieNameRecord>(name_record);
  // Without a slot the open has nowhere to go: no command is queued for it.
  const uint32_t command = slot != 0 ? HeapNewLocked(sizeof(MovieOpenCommand)) : 0;
  if (command != 0) {
    InitCommand(command, g_movie_open_command_table.address(), key);
    MovieOpenCommand& c = GuestRef<MovieOpenCommand>(command);
    // Stays 0 if the copy below cannot be made, so the destructor has nothing to free.
    c.name = 0;
    c.track = record.byte;
    c.end_frame = int32_t(word);
    c.front_pair = b1;
    // The flags do not follow parameter order: b3 is keep_sound and b2 is preload.
    c.keep_sound = b3;
    c.preload = b2;
    c.zero = 0;
    if (const uint32_t name = record.name; name != 0) {
      const uint32_t length = orvix::console::GuestStrlen(name);
      const uint32_t copy = HeapNewLocked(length + 1);
      if (copy != 0) {
        // The extra byte carries the terminator: a name of 4 characters takes 5 bytes.
        orvix::console::GuestMemcpy(copy, name, length + 1);
        c.name = copy;
      }
    }
  }
  // Queued only after the slot is linked, so the key can already be found when the command runs.
  if (slot != 0) LockedListAppend(context, command);
  // Keys stay within 31 bits: after 0x7FFFFFFF the sum 0x80000000 is masked to 0.
  x.key_counter = (key + 1) & kMovieKeyMask;
  return key;
}
TARN_GUEST_FUNCTION(MovieOpenRequest);

// Takes the address of the head field, not the first node, and does no locking; AttachMovie calls
// it with the list lock held.
uint32_t ListFindByKey(uint32_t head_address, uint32_t key) {
  for (uint32_t node = GuestRef<be<uint32_t>>(head_address); node != 0; node = GuestRef<MovieSlot>(node).next) {
    if (GuestRef<MovieSlot>(node).key == key) return node;
  }
  return 0;
}
TARN_GUEST_FUNCTION(ListFindByKey);

uint32_t MovieCommandDestroy(uint32_t command, uint32_t flags) {
  GuestRef<MovieCommand>(command).class_table = g_movie_command_table.address();
  // After this the returned address is only a value, so a caller must read next beforehand, as
  // RunCommands does.
  if (flags & kDeleteRecord) FreeLocked(command);
  return command;
}
TARN_GUEST_FUNCTION(MovieCommandDestroy);

uint32_t MovieOpenCommandDestroy(uint32_t command, uint32_t flags) {
  MovieOpenCommand& c = GuestRef<MovieOpenCommand>(command);
  c.base.class_table = g_movie_open_command_table.address();
  if (const uint32_t name = c.name; name != 0) {
    FreeLocked(name);
    // Cleared so that a record kept in memory (bit 0 clear) does not free the name twice.
    c.name = 0;
  }
  return MovieCommandDestroy(command, flags);
}
TARN_GUEST_FUNCTION(MovieOpenCommandDestroy);

uint32_t NewLocked16() { return NewLocked(16); }
TARN_GUEST_FUNCTION(NewLocked16);

// Returns the address of a new last record, whose contents are not set here, or 0 with the list's
// fields unchanged. Growth may move the block, so addresses from earlier calls must not be kept.
uint32_t PairListAppendSlot() {
  PairList& list = *g_pair_list;
  const uint32_t count = list.count;
  const uint32_t need = count + 1;
  if (need > list.capacity) {
    // An empty list starts at one record; a full list of 4 needs 5 and grows to 8, or 64 bytes.
    uint32_t capacity = list.capacity != 0 ? Doubled(list.capacity) : need;
    while (capacity < need) capacity = Doubled(capacity);
    // Computed in 64 bits because 0x20000000 records already take 0x100000000 bytes, which would
    // wrap to 0 in 32.
    const uint64_t bytes = uint64_t(capacity) * kPairBytes;
    const uint32_t data = bytes <= 0xFFFFFFFFu ? HeapReallocLocked(list.data, uint32_t(bytes)) : 0;
    if (data == 0) {
      ORVIX_LOG_ERROR(CoreLog(), "PairListAppendSlot: no room for {} records", capacity);
      return 0;
    }
    list.data = data;
    list.capacity = capacity;
  }
  const uint32_t index = count < list.capacity ? count : uint32_t(list.capacity);
  list.count = index + 1;
  return list.data + index * kPairBytes;
}
TARN_GUEST_FUNCTION(PairListAppendSlot);

// hi itself is excluded: for 5 and 8 the span is 3, and a random 7 leaves remainder 1, giving 6.
int32_t RandomInRange(int32_t lo, int32_t hi) {
  // The difference of two 32-bit values can exceed 32 bits signed, hence the wider type.
  const int64_t span = int64_t(hi) - int64_t(lo);
  // An empty range has one answer.
  if (span == 0) return lo;
  const int64_t r = int64_t(orvix::console::GuestRand()) % span;
  return int32_t(int64_t(lo) + r);
}
TARN_GUEST_FUNCTION(RandomInRange);

}  // namespace tarn::core
