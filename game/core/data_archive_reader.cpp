/*
 * Serves byte ranges of the data archive through callbacks, from cached slots. ArchiveRequest
 * answers at once when a slot holds the bytes and otherwise queues a record; ArchiveReadEntry
 * joins neighbouring queued requests into one aligned read, one read at a time; ArchivePoll
 * watches the bytes arrive and has ArchiveDispatchArrived call the requests back. Queued records
 * are ordered by file offset through sorted_index, with new ones waiting in a pending list until
 * ArchivePendingMerge. A covered record is served by the running read; an open one still needs
 * one. A failed callback gets address 0.
 */
#include "game/core/data_archive_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "orvix/console/errors.h"
#include "orvix/memory/memory.h"

namespace tarn::core {

using orvix::be;
using orvix::console::GuestOverlapped;

bridge::PlacedGuestGlobal<orvix::guest_ptr<ArchiveReader>> g_archive_reader{"core.archive_reader"};

namespace {

// The end of the range that aligned reads can reach without passing 4 GiB.
constexpr uint64_t kAddressableEnd = (0x100000000ull / kArchiveUnit) * kArchiveUnit;
constexpr int32_t kNoPosition = -1;

ArchiveReader& Reader(uint32_t reader) { return GuestRef<ArchiveReader>(reader); }

uint32_t SlotAddress(uint32_t reader, uint32_t i) {
  return reader + uint32_t(offsetof(ArchiveReader, slots)) + i * uint32_t(sizeof(ArchiveSlot));
}
uint32_t PoolAddress(uint32_t reader) { return reader + uint32_t(offsetof(ArchiveReader, page_pool)); }
uint32_t RecordsAddress(uint32_t reader) { return reader + uint32_t(offsetof(ArchiveReader, records)); }
uint32_t SlotIndex(uint32_t reader, uint32_t slot) {
  return (slot - SlotAddress(reader, 0)) / uint32_t(sizeof(ArchiveSlot));
}

uint32_t RecordAddress(const ArchiveReader& r, uint32_t index) {
  return r.records.data + index * uint32_t(sizeof(ArchiveRequestRecord));
}
ArchiveRequestRecord& Record(const ArchiveReader& r, uint32_t index) {
  return GuestRef<ArchiveRequestRecord>(RecordAddress(r, index));
}
ArchiveRequestRecord& RecordAt(const ArchiveReader& r, int32_t position) {
  return Record(r, r.sorted_index[position]);
}

// Computed in 64 bits because offset plus length may pass 4 GiB: 0xFFFFFFF0 + 0x20 is 0x100000010
// here, where 32 bits would wrap to 0x10.
uint64_t End(const ArchiveRequestRecord& record) { return uint64_t(record.offset) + record.control.get().length(); }

uint32_t SlotOffset(const ArchiveSlot& s) { return s.request.offset_low; }

uint32_t LoadStatus(const ArchiveSlot& s) {
  return orvix::load_shared_be(s.request.status);
}

// The 8 bytes of the mark as they lie in guest memory.
uint64_t MarkImage() {
  be<uint32_t> words[2] = {kArchiveMark[0], kArchiveMark[1]};
  uint64_t image;
  std::memcpy(&image, words, sizeof(image));
  return image;
}

void WriteMark(uint32_t address) {
  GuestRef<be<uint32_t>>(address) = kArchiveMark[0];
  GuestRef<be<uint32_t>>(address + 4) = kArchiveMark[1];
}

// The mark still lies at address: the read has not written there yet. The read's writer stores
// each 8-byte word whole and in order, so a changed mark means every byte before it has arrived.
bool MarkIntact(uint32_t address) {
  const uint8_t* host = orvix::memory::Memory::active()->TranslateVirtual(address);
  return orvix::load_shared<uint64_t>(host) == MarkImage();
}

enum class SlotMatch { kNone, kWaiting, kReady };

// Whether slot s holds [offset, offset + length): loaded, or reading with the bytes arrived.
SlotMatch Match(const ArchiveSlot& s, uint32_t offset, uint32_t length) {
  const uint32_t state = s.state;
  if (state != kArchiveSlotReading && state != kArchiveSlotLoaded) return SlotMatch::kNone;
  const uint64_t f = SlotOffset(s);
  const uint64_t end = uint64_t(offset) + length;
  // For a slot at 1000 with size 400, a request for 1050+100 ends at 1150 and fits. With 100 bytes
  // arrived the data reaches 1100 and the request waits; with 200 it reaches 1200 and is ready.
  if (f > offset || f + s.size < end) return SlotMatch::kNone;
  if (state == kArchiveSlotLoaded || f + s.arrived >= end) return SlotMatch::kReady;
  return SlotMatch::kWaiting;
}

// Ranges an aligned read can reach, with lengths the control word holds.
bool Servable(uint32_t offset, uint32_t length) {
  return length < kArchiveLengthLimit && uint64_t(offset) + length < kAddressableEnd;
}

void CallBack(uint32_t callback, uint32_t address, uint32_t offset, uint32_t length, uint32_t user) {
  bridge::GuestInvoke(callback, address, offset, length, user);
}

uint32_t CallbackOf(const ArchiveReader& r, uint32_t k) { return r.callbacks[k & ArchiveRequestControl::kCallbackMask]; }

// The covered flag decides which of the two counts a record belongs to, so flag and counts change
// together. The record must be open on entry, or both counts drift.
void Cover(ArchiveReader& r, ArchiveRequestRecord& record) {
  record.control = record.control.get().with_covered(true);
  r.open_count -= 1;
  r.waiting_count += 1;
}

void Uncover(ArchiveReader& r, ArchiveRequestRecord& record) {
  record.control = record.control.get().with_covered(false);
  r.waiting_count -= 1;
  r.open_count += 1;
}

// The next open request at or above *position (resp. at or below), with *position moved to it;
// kNoPosition-terminated. Covered requests are skipped.
int32_t NextOpen(const ArchiveReader& r, int32_t* position) {
  const int32_t count = int32_t(uint32_t(r.entry_count));
  while (*position < count && RecordAt(r, *position).control.get().covered()) ++*position;
  return *position < count ? *position : kNoPosition;
}
int32_t PreviousOpen(const ArchiveReader& r, int32_t* position) {
  while (*position >= 0 && RecordAt(r, *position).control.get().covered()) --*position;
  return *position;
}

void ReleaseSlot(uint32_t reader, uint32_t i) {
  ArchiveReader& r = Reader(reader);
  ArchiveSlot& s = r.slots[i];
  const uint32_t handle = s.pool_handle;
  // Pool handles are block numbers from 1, with 0 for none: handle 5 names blocks[4]. The held bit
  // set in SlotAcquireIndex is cleared before the block goes back to the pool.
  if (handle != 0 && handle <= kPagePoolRecords) {
    PagePoolBlock& block = r.page_pool.blocks[handle - 1];
    block.link = PagePoolLink{block.link.get().word & ~PagePoolLink::kHeld};
    PagePoolFree(PoolAddress(reader), handle);
  }
  s.pool_handle = 0;
  s.state = kArchiveSlotEmpty;
}

// A request taken off the queue, for its callback.
struct Taken {
  uint32_t offset;
  uint32_t length;
  uint32_t callback;
  uint32_t user;
};

enum class Pick { kTake, kSkip, kStop };

// Takes the requests that pick chooses, scanning the sorted index from position first: each goes
// on the free list, leaves the index (which closes up behind it) and the counts.
template <typename Picker>
std::vector<Taken> TakeRequests(uint32_t reader, uint32_t first, Picker pick) {
  ArchiveReader& r = Reader(reader);
  std::vector<Taken> taken;
  const uint32_t count = r.entry_count;
  // kept is where the next surviving entry is written and position where one is read; kept never
  // runs ahead, so the index can close up in place. If the entries are 5, 8, 2 and 8 is taken, 5,
  // 2 remain and entry_count becomes 2.
  uint32_t kept = first;
  uint32_t position = first;
  for (; position < count; ++position) {
    const uint32_t index = r.sorted_index[position];
    ArchiveRequestRecord& record = Record(r, index);
    const Pick p = pick(record);
    if (p == Pick::kStop) break;
    if (p == Pick::kSkip) {
      r.sorted_index[kept++] = uint16_t(index);
      continue;
    }
    const ArchiveRequestControl control = record.control;
    taken.push_back({record.offset, control.length(), control.callback(), record.user});
    if (control.covered()) {
      r.waiting_count -= 1;
    } else {
      r.open_count -= 1;
    }
    // A free record's offset field holds the number of the next free record, which is why the
    // request was copied into taken first.
    record.offset = r.free_record_head;
    r.free_record_head = index;
    r.free_record_count += 1;
  }
  for (; position < count; ++position) r.sorted_index[kept++] = r.sorted_index[position];
  r.entry_count = kept;
  return taken;
}

// Every request the reader is reading for now and will not deliver: called back with address 0.
void FailCovered(uint32_t reader, const char* why) {
  const std::vector<Taken> failed =
      TakeRequests(reader, 0, [](const ArchiveRequestRecord& record) {
        return record.control.get().covered() ? Pick::kTake : Pick::kSkip;
      });
  if (failed.empty()) return;
  ORVIX_LOG_ERROR(CoreLog(), "Data archive: {} requests from {:08X} fail: {}", failed.size(), failed.front().offset,
                  why);
  // The callbacks run once the queue is consistent again, since a callback may queue new requests.
  // The reader is looked up anew for each one.
  for (const Taken& t : failed) CallBack(CallbackOf(Reader(reader), t.callback), 0, t.offset, t.length, t.user);
}

// Positions of a read being put together.
struct Scan {
  int32_t forward;   // next candidate upwards, inclusive
  int32_t backward;  // next candidate downwards, inclusive
};

// Finds a slot and a block of size bytes for it, evicting loaded slots as needed; -1 on failure.
// The slot's state and fields are left for the caller to fill, and a reused slot still reads as
// loaded until then.
int32_t SlotAcquireIndex(uint32_t reader, uint32_t size, uint32_t* handle, uint32_t* buffer) {
  if (size > kPagePoolRegionSize || Reader(reader).page_pool.base == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "Data archive: no buffer of {} bytes: {}", size,
                    size > kPagePoolRegionSize ? "larger than the page pool" : "the page pool has no region");
    return -1;
  }
  uint32_t slot = ArchiveSlotVictim(reader, 1);
  if (slot == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "Data archive: every read slot is busy");
    return -1;
  }
  const uint32_t i = SlotIndex(reader, slot);
  {
    ArchiveSlot& s = Reader(reader).slots[i];
    if (s.state == kArchiveSlotLoaded) {
      // A victim whose block has exactly the wanted size keeps it, which spares the trip through
      // the pool.
      if (s.size == size) {
        *handle = s.pool_handle;
        *buffer = s.buffer;
        return int32_t(i);
      }
      ReleaseSlot(reader, i);
    }
  }
  uint32_t h = PagePoolAlloc(PoolAddress(reader), size);
  // Each round gives one loaded slot's pages back and tries again; kPagePoolNoRecord ends the loop
  // at once. Victims are asked for without empty slots, because those have no block to give back.
  while (h == kPagePoolNoPages) {
    const uint32_t victim = ArchiveSlotVictim(reader, 0);
    if (victim == 0) break;
    ReleaseSlot(reader, SlotIndex(reader, victim));
    h = PagePoolAlloc(PoolAddress(reader), size);
  }
  if (h == kPagePoolNoPages || h == kPagePoolNoRecord) {
    ORVIX_LOG_ERROR(CoreLog(), "Data archive: the page pool has no {} for a buffer of {} bytes",
                    h == kPagePoolNoRecord ? "block record" : "pages", size);
    return -1;
  }
  ArchiveReader& r = Reader(reader);
  PagePoolBlock& block = r.page_pool.blocks[h - 1];
  block.link = PagePoolLink{block.link.get().word | PagePoolLink::kHeld};
  *handle = h;
  *buffer = r.page_pool.base + uint32_t(block.first_page) * kPagePoolPageSize;
  return int32_t(i);
}

}  // namespace

void ArchiveReaderInit(uint32_t reader) {
  ArchiveReader& r = Reader(reader);
  r.records.data = 0;
  r.records.capacity = 0;
  r.records.count = 0;
  Vector12Reserve(RecordsAddress(reader), kArchiveInitialRecords);
  ArchiveReader& after = Reader(reader);
  after.callback_count = 0;
  for (auto& c : after.callbacks) c = 0;
  for (auto& d : after.delivered) d = 0;
  after.entry_count = 0;
  after.waiting_count = 0;
  after.open_count = 0;
  after.read_sequence = 0;
  after.free_record_count = 0;
  after.pending_count = 0;
  after.read_position = 0;
  after.free_record_head = kArchiveNoRecord;
}

int32_t ArchiveCallbackRegister(uint32_t reader, uint32_t callback) {
  ArchiveReader& r = Reader(reader);
  const uint32_t count = r.callback_count;
  if (count >= kArchiveCallbackCapacity) {
    ORVIX_LOG_ERROR(CoreLog(), "Data archive: callback {:08X} not registered: all {} places are taken", callback,
                    kArchiveCallbackCapacity);
    return -1;
  }
  r.callbacks[count] = callback;
  r.callback_count = count + 1;
  return int32_t(count);
}

// A request ends in one of three ways: called back before this returns, when a slot has the bytes;
// queued for a later callback; or refused with address 0. Without a reader, or with an
// unregistered callback number, it is only logged and no callback runs.
void ArchiveRequest(uint32_t offset, uint32_t length, uint32_t user, uint32_t callback) {
  const uint32_t reader = *g_archive_reader;
  if (reader == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "Data archive: request for {:08X}+{:X} without a reader", offset, length);
    return;
  }
  ArchiveReader& r = Reader(reader);
  if (callback >= r.callback_count) {
    ORVIX_LOG_ERROR(CoreLog(), "Data archive: request for {:08X}+{:X} names callback {} of {}", offset, length,
                    callback, uint32_t(r.callback_count));
    return;
  }
  const uint32_t function = r.callbacks[callback];
  if (!Servable(offset, length)) {
    ORVIX_LOG_ERROR(CoreLog(), "Data archive: request for {:08X}+{:X} reaches past what the archive can hold",
                    offset, length);
    CallBack(function, 0, offset, length, user);
    return;
  }
  bool waiting = false;
  for (uint32_t i = 0; i < kArchiveSlotCount; ++i) {
    ArchiveSlot& s = r.slots[i];
    const SlotMatch match = Match(s, offset, length);
    // Noted, but the scan goes on: a later slot may have the bytes ready.
    if (match == SlotMatch::kWaiting) waiting = true;
    if (match != SlotMatch::kReady) continue;
    // Locked while its callback runs, so that a read the callback starts cannot recycle it.
    const uint8_t was_locked = s.lock;
    s.lock = 1;
    CallBack(function, s.buffer + (offset - SlotOffset(s)), offset, length, user);
    ArchiveReader& after = Reader(reader);
    // The earlier lock value is restored rather than 0, because this call may come from a callback
    // of ArchiveDispatchArrived, which holds the lock on the same slot.
    after.slots[i].lock = was_locked;
    after.delivered[i] += length;
    return;
  }
  // Pending entries count as well, because a merge moves them all into sorted_index.
  if (r.entry_count + r.pending_count >= kArchiveIndexCapacity) {
    ORVIX_LOG_ERROR(CoreLog(), "Data archive: request for {:08X}+{:X} refused: {} requests are queued", offset,
                    length, kArchiveIndexCapacity);
    CallBack(function, 0, offset, length, user);
    return;
  }
  uint32_t index = r.free_record_head;
  if (index != kArchiveNoRecord) {
    r.free_record_head = Record(r, index).offset;
    r.free_record_count -= 1;
  } else {
    const int32_t count = r.records.count;
    if (count + 1 > r.records.capacity) {
      int32_t capacity = r.records.capacity != 0 ? r.records.capacity * 2 : count + 1;
      while (capacity < count + 1) capacity *= 2;
      Vector12Reserve(RecordsAddress(reader), uint32_t(capacity));
    }
    ArchiveReader& grown = Reader(reader);
    // The capacity is read again after the reserve; if it is still too small, the request is
    // refused rather than written past the storage.
    if (count + 1 > grown.records.capacity) {
      ORVIX_LOG_ERROR(CoreLog(), "Data archive: request for {:08X}+{:X} refused: no room for request {}", offset,
                      length, count + 1);
      CallBack(function, 0, offset, length, user);
      return;
    }
    index = uint32_t(count);
    grown.records.count = count + 1;
  }
  ArchiveRequestRecord& record = Record(r, index);
  record.offset = offset;
  // A request whose bytes a running read will bring starts out covered, so that no second read is
  // made for it.
  record.control = ArchiveRequestControl::Make(length, callback, waiting);
  record.user = user;
  if (waiting) {
    r.waiting_count += 1;
  } else {
    r.open_count += 1;
  }
  ArchivePendingInsert(reader, ArchiveLowerBound(reader, offset), index);
}

// Finds bytes without a callback. The address holds only as long as the slot keeps its block, so
// ArchiveReadEntry copies the bytes out before it acquires a slot.
uint32_t ArchiveLookupLoaded(uint32_t reader, uint32_t offset, uint32_t length) {
  ArchiveReader& r = Reader(reader);
  for (uint32_t i = 0; i < kArchiveSlotCount; ++i) {
    const ArchiveSlot& s = r.slots[i];
    if (Match(s, offset, length) != SlotMatch::kReady) continue;
    r.delivered[i] += length;
    return s.buffer + (offset - SlotOffset(s));
  }
  return 0;
}

// Stops the running read and drops the cached data of unlocked slots, but keeps the queue.
// Requests that were covered become open again, so a later ArchiveReadEntry can read for them.
void ArchiveCancelAll() {
  const uint32_t reader = *g_archive_reader;
  if (reader == 0) return;
  ArchivePendingMerge(reader);
  for (uint32_t i = 0; i < kArchiveSlotCount; ++i) {
    ArchiveSlot& s = Reader(reader).slots[i];
    const uint32_t state = s.state;
    if (state != kArchiveSlotReading && state != kArchiveSlotLoaded) continue;
    if (s.lock != 0) continue;  // its callbacks are running; it goes when they are done
    // The read must not land in a block the pool has taken back: it is stopped and waited for.
    if (state == kArchiveSlotReading) orvix::console::GuestCancelIo(s.file_handle);
    ReleaseSlot(reader, i);
  }
  ArchiveReader& r = Reader(reader);
  if (r.waiting_count != 0 && r.entry_count != 0) {
    for (uint32_t p = 0; p < r.entry_count; ++p) {
      ArchiveRequestRecord& record = RecordAt(r, int32_t(p));
      if (record.control.get().covered()) Uncover(r, record);
    }
  }
}

void ArchiveReadsFlush() {
  ArchiveCancelAll();
}

uint32_t ArchiveSlotVictim(uint32_t reader, uint32_t allow_empty) {
  const ArchiveReader& r = Reader(reader);
  int32_t best = -1;
  int32_t best_room = 0;
  for (uint32_t i = 0; i < kArchiveSlotCount; ++i) {
    const ArchiveSlot& s = r.slots[i];
    if (s.lock != 0) continue;
    if (allow_empty != 0 && s.state == kArchiveSlotEmpty) return SlotAddress(reader, i);
    if (s.state != kArchiveSlotLoaded) continue;
    // Room is the part of the slot not yet delivered, and the smallest wins. With sizes of 4000, a
    // slot that delivered 3900 has 100 left and goes before one that delivered 1000. Repeated
    // deliveries can exceed the size, so the comparison is signed: 300 less 500 gives -200.
    const int32_t room = int32_t(uint32_t(s.size) - uint32_t(r.delivered[i]));
    if (best < 0 || room < best_room) {
      best = int32_t(i);
      best_room = room;
    }
  }
  return best < 0 ? 0 : SlotAddress(reader, uint32_t(best));
}

uint32_t ArchiveSlotAcquire(uint32_t reader, uint32_t size, uint32_t out_handle, uint32_t out_buffer) {
  uint32_t handle = 0;
  uint32_t buffer = 0;
  const int32_t i = SlotAcquireIndex(reader, size, &handle, &buffer);
  if (i < 0) return 0;
  GuestRef<be<uint32_t>>(out_handle) = handle;
  GuestRef<be<uint32_t>>(out_buffer) = buffer;
  return SlotAddress(reader, uint32_t(i));
}

// low and high start outside the entries, at -1 and the count, so an empty index returns 0 and an
// offset above all returns the count. For offsets 10, 20, 20, 30 and a search for 20, middle 1
// moves high to 1, middle 0 moves low to 0, and the result is 1, the first of the equal ones.
// Pending entries are not searched.
uint32_t ArchiveLowerBound(uint32_t reader, uint32_t offset) {
  const ArchiveReader& r = Reader(reader);
  int32_t low = -1;
  int32_t high = int32_t(uint32_t(r.entry_count));
  while (high != low + 1) {
    const int32_t middle = (low + high) >> 1;
    if (RecordAt(r, middle).offset < offset) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return uint32_t(high);
}

uint32_t ArchiveFindNextOpen(uint32_t reader, uint32_t cursor) {
  const ArchiveReader& r = Reader(reader);
  be<uint32_t>& word = GuestRef<be<uint32_t>>(cursor);
  int32_t position = int32_t(uint32_t(word));
  const int32_t found = NextOpen(r, &position);
  word = uint32_t(position);
  return found == kNoPosition ? 0 : RecordAddress(r, r.sorted_index[found]);
}

uint32_t ArchiveFindPrevOpen(uint32_t reader, uint32_t cursor) {
  const ArchiveReader& r = Reader(reader);
  be<uint32_t>& word = GuestRef<be<uint32_t>>(cursor);
  // The cursor is exclusive in this direction: the search starts one below it, so repeated calls
  // walk downwards by themselves.
  int32_t position = int32_t(uint32_t(word)) - 1;
  const int32_t found = PreviousOpen(r, &position);
  word = uint32_t(position);
  return found == kNoPosition ? 0 : RecordAddress(r, r.sorted_index[found]);
}

// position refers to sorted_index as it stands, so the index must not change before the merge;
// that is why ArchiveReadEntry and ArchiveDispatchArrived merge before they take requests out.
void ArchivePendingInsert(uint32_t reader, uint32_t position, uint32_t record) {
  ArchiveReader& r = Reader(reader);
  const uint32_t offset = Record(r, record).offset;
  const uint32_t count = r.pending_count;
  // The first place whose (position, offset) is not below the new one's.
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t middle = (low + high) / 2;
    const uint32_t p = r.pending[middle].position;
    if (p < position || (p == position && Record(r, r.pending[middle].record).offset < offset)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  for (uint32_t j = count; j > low; --j) r.pending[j] = r.pending[j - 1];
  r.pending[low].position = position;
  r.pending[low].record = record;
  r.pending_count = count + 1;
  // Merging as soon as the list is full leaves room for the next insert.
  if (count + 1 == kArchivePendingCapacity) ArchivePendingMerge(reader);
}

void ArchivePendingMerge(uint32_t reader) {
  ArchiveReader& r = Reader(reader);
  const uint32_t n = r.pending_count;
  if (n == 0) return;
  // From the last place to the first: the entries from its position up to where the previous
  // move began go up by the number of places still to insert in front of them, plus this one.
  uint32_t moved_end = r.entry_count;
  for (uint32_t j = n; j-- > 0;) {
    // With A, B, C sorted and pending X at 1 and Y at 3, Y goes to place 3 + 1 = 4 and nothing
    // moves. Then B and C move up by one and X goes to place 1, giving A, X, B, C, Y. The minimum
    // keeps the length of the move from going negative.
    const uint32_t position = std::min<uint32_t>(r.pending[j].position, moved_end);
    std::memmove(&r.sorted_index[position + j + 1], &r.sorted_index[position],
                 (moved_end - position) * sizeof(r.sorted_index[0]));
    r.sorted_index[position + j] = uint16_t(uint32_t(r.pending[j].record));
    moved_end = position;
  }
  r.entry_count = r.entry_count + n;
  r.pending_count = 0;
}

// Starts at most one read: pick an open request near the last read, join its neighbours, round to
// whole units, reuse a cached unit, then acquire a slot and start reading. Requests are covered
// along the way, so an exit without a running read has to fail them through FailCovered.
void ArchiveReadEntry() {
  const uint32_t reader = *g_archive_reader;
  if (reader == 0) return;
  ArchivePendingMerge(reader);
  ArchiveReader& r = Reader(reader);
  for (const ArchiveSlot& s : r.slots) {
    if (s.state == kArchiveSlotReading) return;
  }
  if (r.open_count == 0) return;

  const uint32_t pivot = r.read_position - kArchiveUnit;
  const int32_t p = int32_t(ArchiveLowerBound(reader, pivot));
  Scan scan{p, p - 1};
  const int32_t fw = NextOpen(r, &scan.forward);
  const int32_t bw = PreviousOpen(r, &scan.backward);
  if (fw == kNoPosition && bw == kNoPosition) {
    ORVIX_LOG_ERROR(CoreLog(), "Data archive: {} requests counted open, none found", uint32_t(r.open_count));
    r.open_count = 0;
    return;
  }
  const uint32_t d_forward = fw != kNoPosition ? RecordAt(r, fw).offset - pivot : 0xFFFFFFFF;
  const uint32_t d_backward = bw != kNoPosition ? pivot - RecordAt(r, bw).offset : 0xFFFFFFFF;
  // Going up is chosen only when its distance is at most half the distance down. With 1000 down,
  // 300 up goes forward and 600 up goes backward; with requests on one side alone, that side is
  // taken.
  const bool forward = bw == kNoPosition || (fw != kNoPosition && d_forward <= d_backward >> 1);

  uint64_t start;
  uint64_t end;
  if (forward) {
    ArchiveRequestRecord& first = RecordAt(r, fw);
    start = first.offset;
    end = End(first);
    Cover(r, first);
    ++scan.forward;
    for (int32_t n; (n = NextOpen(r, &scan.forward)) != kNoPosition; ++scan.forward) {
      ArchiveRequestRecord& next = RecordAt(r, n);
      // Joining stops at the first request that leaves too wide a gap or would stretch the read
      // past the span. With a gap limit of 100, say, a range ending at 1200 can take in a request
      // at 1250 but not one at 1350.
      if (next.offset > end + kArchiveJoinGap || End(next) > start + kArchiveJoinSpan) break;
      end = std::max(end, End(next));
      Cover(r, next);
    }
  } else {
    ArchiveRequestRecord& first = RecordAt(r, bw);
    start = first.offset;
    end = End(first);
    Cover(r, first);
    --scan.backward;
    for (int32_t q; (q = PreviousOpen(r, &scan.backward)) != kNoPosition; --scan.backward) {
      ArchiveRequestRecord& previous = RecordAt(r, q);
      if (End(previous) + kArchiveJoinGap < start || previous.offset + kArchiveJoinSpan < end) break;
      start = previous.offset;
      end = std::max(end, End(previous));
      Cover(r, previous);
    }
  }

  uint64_t a = start / kArchiveUnit * kArchiveUnit;
  uint64_t e = (end + kArchiveUnit - 1) / kArchiveUnit * kArchiveUnit;
  // Start and end round to the same place only for an empty range on a unit boundary. With units
  // of 100, an empty request at 300 reads 300 to 400 going forward and 200 to 300 going backward;
  // at 0 it reads the first unit.
  if (e == a) {
    if (forward) {
      e = a + kArchiveUnit;
    } else {
      a = e < kArchiveUnit ? 0 : e - kArchiveUnit;
      e = a + kArchiveUnit;
    }
  }
  // Every other open request inside the aligned range rides along.
  auto cover_back_to = [&](uint64_t from) {
    for (int32_t q; (q = PreviousOpen(r, &scan.backward)) != kNoPosition; --scan.backward) {
      ArchiveRequestRecord& previous = RecordAt(r, q);
      if (previous.offset < from) break;
      Cover(r, previous);
    }
  };
  cover_back_to(a);
  for (int32_t n; (n = NextOpen(r, &scan.forward)) != kNoPosition; ++scan.forward) {
    ArchiveRequestRecord& next = RecordAt(r, n);
    if (End(next) > e) break;
    Cover(r, next);
  }

  // A whole unit at either end that a slot holds already is copied rather than read again.
  uint32_t prefix = 0;
  std::vector<uint8_t> unit;
  // The bytes are copied out because acquiring the new slot may release or reuse the slot that
  // holds them.
  auto copy_unit = [&](uint32_t address) {
    const uint8_t* host = orvix::memory::Memory::active()->TranslateVirtual(address);
    unit.assign(host, host + kArchiveUnit);
    prefix = kArchiveUnit;
  };
  if (e - a > kArchiveUnit) {
    if (const uint32_t held = ArchiveLookupLoaded(reader, uint32_t(a), kArchiveUnit); held != 0) {
      copy_unit(held);
      a += kArchiveUnit;
    }
  }
  // Otherwise the unit just below the range may be put in front of it: for 300 to 500 with units
  // of 100, a cached 200 to 300 makes the slot cover 200 to 500 while the read still starts at
  // 300. Open requests in that unit are then covered as well.
  if (prefix == 0 && a >= kArchiveUnit) {
    if (const uint32_t held = ArchiveLookupLoaded(reader, uint32_t(a - kArchiveUnit), kArchiveUnit); held != 0) {
      copy_unit(held);
      cover_back_to(a - kArchiveUnit);
    }
  }
  const uint32_t read_start = uint32_t(a);
  const uint32_t length = uint32_t(e - a);

  uint32_t handle = 0;
  uint32_t block = 0;
  const int32_t i = SlotAcquireIndex(reader, prefix + length, &handle, &block);
  if (i < 0) {
    FailCovered(reader, "no read buffer");
    return;
  }
  if (prefix != 0) std::memcpy(orvix::memory::Memory::active()->TranslateVirtual(block), unit.data(), prefix);

  ArchiveReader& rr = Reader(reader);
  ArchiveSlot& s = rr.slots[i];
  const uint32_t buffer = block + prefix;
  // The marks split the read into equal chunks and stand at the start of each chunk but the first.
  // With 8 chunks of 100 they lie at 100, 200 and on to 700. They have to be in the buffer before
  // the read starts, or they would overwrite data.
  const uint32_t chunk = length / kArchiveMarkCount;
  s.file_handle = rr.file_handle;
  s.sequence = rr.read_sequence;
  rr.read_sequence += 1;
  s.chunk = chunk;
  for (uint32_t m = 1; m < kArchiveMarkCount; ++m) WriteMark(buffer + m * chunk);
  s.request.offset_low = read_start;
  s.request.offset_high = 0;
  s.request.event = 0;
  s.size = length;
  s.arrived = 0;
  s.buffer = buffer;
  s.pool_handle = handle;
  s.state = kArchiveSlotReading;
  const uint32_t slot = SlotAddress(reader, uint32_t(i));
  bridge::GuestStackFrame frame;
  auto count = frame.Local<be<uint32_t>>();
  const uint32_t started = orvix::console::GuestReadFile(
      s.file_handle, buffer, length, count.address(), slot + uint32_t(offsetof(ArchiveSlot, request)));
  // Taken directly after the read call, before another call can replace it. A result of 0 with the
  // pending error is the normal start of an overlapped read.
  const uint32_t error = orvix::console::GuestGetLastError();
  ArchiveReader& after = Reader(reader);
  if (started == 0 && error != orvix::console::kErrorIoPending) {
    // The read never began: nothing will end it, so its requests end here.
    ORVIX_LOG_ERROR(CoreLog(), "Data archive: the read of {:X} bytes at {:08X} cannot start (error {})", length,
                    read_start, error);
    ReleaseSlot(reader, uint32_t(i));
    FailCovered(reader, "the read cannot start");
    return;
  }
  ArchiveSlot& started_slot = after.slots[i];
  // The read itself was described without the prefix; from here on the slot takes it in. A read of
  // 400 to 500 with a prefix of 100 becomes a slot at 300 of size 200, with 100 bytes arrived.
  if (prefix != 0) {
    started_slot.size = started_slot.size + prefix;
    started_slot.buffer = started_slot.buffer - prefix;
    started_slot.request.offset_low = read_start - prefix;
    started_slot.arrived = prefix;
  }
  after.read_position = read_start + length;
}

void ArchivePoll() {
  const uint32_t reader = *g_archive_reader;
  if (reader == 0) return;
  for (uint32_t i = 0; i < kArchiveSlotCount; ++i) {
    ArchiveSlot& s = Reader(reader).slots[i];
    if (s.state != kArchiveSlotReading) continue;
    const uint32_t chunk = s.chunk;
    const uint32_t size = s.size;
    uint32_t arrived = s.arrived;
    bool progress = false;
    // Each changed mark proves the chunk before it. With size 800 and chunks of 100, arrived can
    // climb to 700; the last chunk has no mark behind it and is known only from the status of the
    // finished read.
    while (chunk != 0 && uint64_t(arrived) + chunk < size) {
      if (MarkIntact(s.buffer + arrived + chunk)) break;
      arrived += chunk;
      progress = true;
    }
    s.arrived = arrived;
    const uint32_t slot = SlotAddress(reader, i);
    uint32_t delivered;
    if (progress && arrived != 0) {
      delivered = ArchiveDispatchArrived(reader, slot, arrived);
    } else if (LoadStatus(s) != orvix::console::kStatusPending) {
      // An arrived count of 0 is enough here, because the dispatcher sees the finished status and
      // takes the slot's own size.
      delivered = ArchiveDispatchArrived(reader, slot, 0);
    } else {
      continue;
    }
    Reader(reader).delivered[i] = delivered;
  }
}

// Takes what can be served or has failed out of the queue first and runs the callbacks afterwards,
// so that a callback may queue new requests. Returns the bytes handed to served requests.
uint32_t ArchiveDispatchArrived(uint32_t reader, uint32_t slot, uint32_t arrived) {
  ArchivePendingMerge(reader);
  const uint32_t i = SlotIndex(reader, slot);
  ArchiveSlot& s = Reader(reader).slots[i];
  const uint32_t f = SlotOffset(s);
  uint64_t avail = arrived;
  bool finished = false;
  bool failed = false;
  bool short_read = false;
  uint64_t read_end = 0;
  if (s.state == kArchiveSlotLoaded) {
    avail = s.size;
  } else if (LoadStatus(s) != orvix::console::kStatusPending) {
    finished = true;
    s.state = kArchiveSlotLoaded;
    bridge::GuestStackFrame frame;
    auto count = frame.Local<be<uint32_t>>();
    const uint32_t ok = orvix::console::GuestGetOverlappedResultHandle(
        s.file_handle, slot + uint32_t(offsetof(ArchiveSlot, request)), count.address(), 0);
    const uint32_t error = ok ? 0 : orvix::console::GuestGetLastError();
    ArchiveSlot& done = Reader(reader).slots[i];
    // The slot's size includes the prefix, and the read was chunk times kArchiveMarkCount long:
    // size 900 with 8 chunks of 100 gives a prefix of 100.
    const uint32_t prefix = done.size - done.chunk * kArchiveMarkCount;
    // Kept from before the size shrinks, so that requests reaching into the lost part can still be
    // recognised.
    read_end = uint64_t(f) + done.size;
    if (!ok && error != orvix::console::kErrorHandleEof) {
      ORVIX_LOG_ERROR(CoreLog(), "Data archive: the read of {:X} bytes at {:08X} failed (error {})",
                      done.chunk * kArchiveMarkCount, f + prefix, error);
      failed = true;
      done.size = done.arrived;  // only what is known to have arrived stays in the cache
    } else {
      // Bytes past the end of the file are not the file's: the slot keeps only what was read.
      const uint64_t valid = uint64_t(prefix) + (ok ? uint32_t(*count) : 0);
      // Reaching the end of the file is not a failure. With a prefix of 100 and 500 bytes read,
      // valid is 600, and a slot of 900 shrinks to 600.
      if (valid < done.size) {
        short_read = true;
        done.size = uint32_t(valid);
      }
      Reader(reader).read_position = f + done.size;
    }
    avail = Reader(reader).slots[i].size;
  }

  const uint64_t available_end = uint64_t(f) + avail;
  const uint32_t first = ArchiveLowerBound(reader, f);
  std::vector<Taken> served = TakeRequests(reader, first, [&](const ArchiveRequestRecord& record) {
    if (record.offset >= available_end) return Pick::kStop;
    if (End(record) <= available_end) return Pick::kTake;
    // While the read runs, callbacks keep file-offset order; once it has ended, whatever fits goes.
    return finished ? Pick::kSkip : Pick::kStop;
  });
  std::vector<Taken> failures;
  if (finished) {
    // No read runs now, so every request still covered was counted on this one.
    failures = TakeRequests(reader, 0, [&](const ArchiveRequestRecord& record) {
      if (!record.control.get().covered()) return Pick::kSkip;
      // A failed read fails each covered request that is left. After a short read only those
      // starting before the planned end fail; the others become open again below.
      return failed || (short_read && record.offset < read_end) ? Pick::kTake : Pick::kSkip;
    });
    ArchiveReader& r = Reader(reader);
    for (uint32_t p = 0; p < r.entry_count; ++p) {
      ArchiveRequestRecord& record = RecordAt(r, int32_t(p));
      if (record.control.get().covered()) Uncover(r, record);  // to be read again, by a read of their own
    }
    if (!failures.empty()) {
      ORVIX_LOG_ERROR(CoreLog(), "Data archive: {} requests from {:08X} fail: {}", failures.size(),
                      failures.front().offset, failed ? "the read failed" : "they reach past the end of the file");
    }
  }

  uint32_t total = 0;
  ArchiveSlot& locked = Reader(reader).slots[i];
  const uint8_t was_locked = locked.lock;
  // The lock keeps ArchiveSlotVictim and ArchiveCancelAll off this slot, as later callbacks in the
  // loop still need its buffer.
  locked.lock = 1;
  for (const Taken& t : served) {
    const ArchiveReader& r = Reader(reader);
    CallBack(CallbackOf(r, t.callback), r.slots[i].buffer + (t.offset - f), t.offset, t.length, t.user);
    total += t.length;
  }
  Reader(reader).slots[i].lock = was_locked;
  for (const Taken& t : failures) CallBack(CallbackOf(Reader(reader), t.callback), 0, t.offset, t.length, t.user);
  ArchivePendingMerge(reader);
  return total;
}

}  // namespace tarn::core
