// The streaming reader of the data archive. Callers ask for byte ranges of the archive with a
// callback and a user word; a range that a read slot holds is answered at once, any other is queued
// in an index sorted by file offset. One overlapped read at a time fills one of 15 slots (buffers
// from the page pool) with a run of the file: the open requests nearest a pivot behind the last
// read are joined, aligned to 160 KiB units, and a neighbouring unit that another slot holds is
// copied instead of read again. Arrival is learned from marks at 32 chunk boundaries of the buffer,
// so the first requests of a long read are called back while the rest is still arriving. Loaded
// slots stay as a cache until they are recycled.
//
// One instance, reached through g_archive_reader. No lock: its users run one operation at a time,
// and a slot's lock byte keeps it from being recycled while its callbacks run.
//
// A request that cannot be served - its range runs past 4 GiB or is too long for the control word,
// no buffer can be had for its read, the read failed, or its bytes lie past the end of the file -
// is called back with the address 0 (and its offset, length and user word), logged, instead of
// waiting for ever. Callbacks must therefore test the address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/page_pool.h"
#include "game/core/vectors.h"
#include "orvix/console/files.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline constexpr uint32_t kArchiveUnit = 0x28000;     // reads are aligned to it (160 KiB)
inline constexpr uint32_t kArchiveJoinGap = 0x78000;  // largest gap joined into one read (480 KiB)
inline constexpr uint32_t kArchiveJoinSpan = 0x400000;  // largest span joined into one read (4 MiB)
inline constexpr uint32_t kArchiveSlotCount = 15;
inline constexpr uint32_t kArchiveCallbackCapacity = 8;
inline constexpr uint32_t kArchiveIndexCapacity = 32768;
inline constexpr uint32_t kArchivePendingCapacity = 16;
inline constexpr uint32_t kArchiveInitialRecords = 2048;
inline constexpr uint32_t kArchiveMarkCount = 32;  // chunks per read; marks at boundaries 1 to 31
// The mark written at each chunk boundary before a read: two words that archive data is not
// expected to hold there. A boundary whose mark is gone has been written by the read.
inline constexpr uint32_t kArchiveMark[2] = {0x6D41524B, 0xB10C7E57};
inline constexpr uint32_t kArchiveNoRecord = 0xFFFFFFFF;
// Requests are shorter than this: the length has 28 bits of the control word.
inline constexpr uint32_t kArchiveLengthLimit = 1u << 28;

enum ArchiveSlotState : uint32_t {
  kArchiveSlotEmpty = 0,
  kArchiveSlotReading = 1,
  kArchiveSlotLoaded = 2,
};

struct ArchiveSlot {
  orvix::be<uint32_t> file_handle;          // copied from the reader when the read starts
  orvix::console::GuestOverlapped request;  // offset_low: file offset of the first buffered byte
  orvix::be<uint32_t> size;                 // bytes the buffer covers
  orvix::be<uint32_t> arrived;              // bytes from the buffer's start known to hold file data
  orvix::be<uint32_t> chunk;                // the read's length / 32
  orvix::be<uint32_t> buffer;               // guest address of the first buffered byte
  orvix::be<uint32_t> pool_handle;          // page-pool handle of the buffer's block
  orvix::be<uint32_t> sequence;             // the reader's read sequence when the read started
  orvix::be<uint32_t> state;                // ArchiveSlotState
  uint8_t lock;                             // 1 while the slot's callbacks run
  uint8_t padding[3];
};
static_assert(offsetof(ArchiveSlot, request) == 4);
static_assert(offsetof(ArchiveSlot, size) == 24);
static_assert(offsetof(ArchiveSlot, buffer) == 36);
static_assert(offsetof(ArchiveSlot, state) == 48);
static_assert(offsetof(ArchiveSlot, lock) == 52);
static_assert(sizeof(ArchiveSlot) == 56);

// A request's control word: bits 4 to 31 the length, bits 1 to 3 the callback index, bit 0 covered
// (a read that is running or about to run includes the whole range).
struct ArchiveRequestControl {
  static constexpr uint32_t kCovered = 1u << 0;
  static constexpr uint32_t kCallbackShift = 1;
  static constexpr uint32_t kCallbackMask = 0x7;
  static constexpr uint32_t kLengthShift = 4;

  uint32_t word = 0;

  static constexpr ArchiveRequestControl Make(uint32_t length, uint32_t callback, bool covered) {
    return {(length << kLengthShift) | ((callback & kCallbackMask) << kCallbackShift) | (covered ? kCovered : 0)};
  }
  constexpr uint32_t length() const { return word >> kLengthShift; }
  constexpr uint32_t callback() const { return (word >> kCallbackShift) & kCallbackMask; }
  constexpr bool covered() const { return (word & kCovered) != 0; }
  constexpr ArchiveRequestControl with_covered(bool on) const { return {on ? word | kCovered : word & ~kCovered}; }
};

struct ArchiveRequestRecord {
  orvix::be<uint32_t> offset;  // file offset of the first byte asked for; while free, the next free record
  orvix::be<ArchiveRequestControl> control;
  orvix::be<uint32_t> user;    // handed to the callback
};
static_assert(sizeof(ArchiveRequestRecord) == 12);

// A new request not yet merged into the sorted index.
struct ArchivePendingPlace {
  orvix::be<uint32_t> position;  // where it goes in the sorted index
  orvix::be<uint32_t> record;    // its record index
};
static_assert(sizeof(ArchivePendingPlace) == 8);

struct ArchiveReader {
  orvix::be<uint32_t> file_handle;    // the archive's overlapped handle; 0 before it is opened
  orvix::be<uint32_t> read_position;  // file offset just past the last read started or finished
  ArchiveSlot slots[kArchiveSlotCount];
  orvix::be<uint32_t> delivered[kArchiveSlotCount];  // bytes of each slot callers used recently
  PagePool page_pool;
  orvix::be<uint32_t> read_sequence;  // increased by every read started
  orvix::be<uint32_t> callback_count;
  orvix::be<uint32_t> callbacks[kArchiveCallbackCapacity];  // ArchiveCallback guest routines
  orvix::be<uint32_t> entry_count;    // requests in the sorted index
  orvix::be<uint32_t> waiting_count;  // queued requests whose covered bit is set
  orvix::be<uint32_t> open_count;     // queued requests whose covered bit is clear
  orvix::be<uint16_t> sorted_index[kArchiveIndexCapacity];  // record indexes by ascending file offset
  U32Vector records;                  // ArchiveRequestRecords
  orvix::be<uint32_t> free_record_head;  // kArchiveNoRecord when none
  orvix::be<uint32_t> free_record_count;
  ArchivePendingPlace pending[kArchivePendingCapacity];  // by position, then by file offset
  orvix::be<uint32_t> pending_count;
};
static_assert(offsetof(ArchiveReader, slots) == 8);
static_assert(offsetof(ArchiveReader, delivered) == 848);
static_assert(offsetof(ArchiveReader, page_pool) == 908);
static_assert(offsetof(ArchiveReader, read_sequence) == 9664);
static_assert(offsetof(ArchiveReader, callbacks) == 9672);
static_assert(offsetof(ArchiveReader, entry_count) == 9704);
static_assert(offsetof(ArchiveReader, sorted_index) == 9716);
static_assert(offsetof(ArchiveReader, records) == 75252);
static_assert(offsetof(ArchiveReader, free_record_head) == 75264);
static_assert(offsetof(ArchiveReader, pending) == 75272);
static_assert(offsetof(ArchiveReader, pending_count) == 75400);
static_assert(sizeof(ArchiveReader) == 75404);

// The archive reader slot: the one ArchiveReader, 0 when its allocation failed.
extern bridge::PlacedGuestGlobal<orvix::guest_ptr<ArchiveReader>> g_archive_reader;

// ArchiveCallback: a guest routine called as (address of the first requested byte in memory, or 0
// when the bytes cannot be had; file offset; length; user word), no result. The bytes lie in a
// slot buffer that stays put while the callback runs; callbacks may queue new requests.

// Empties a reader whose slots and page pool are set up: no requests, no callbacks, 2048 records.
void ArchiveReaderInit(uint32_t reader);
// Appends callback (a guest routine) to the reader's table; its index, or -1 (logged) when the
// table's 8 places are taken.
int32_t ArchiveCallbackRegister(uint32_t reader, uint32_t callback);

// Asks the global reader for [offset, offset + length): calls callbacks[callback] at once when a
// slot holds the range, else queues a request.
void ArchiveRequest(uint32_t offset, uint32_t length, uint32_t user, uint32_t callback);
// Guest address of [offset, offset + length) inside a slot that holds it (loaded, or reading with
// the bytes arrived), else 0. Adds length to that slot's delivered counter.
uint32_t ArchiveLookupLoaded(uint32_t reader, uint32_t offset, uint32_t length);
// Abandons every slot of the global reader (a read in flight is cancelled and waited for first)
// and makes every covered request open again; queued requests stay queued.
void ArchiveCancelAll();
// Before the program hands over to another: no read of the archive is in flight afterwards.
void ArchiveReadsFlush();

// When no slot is reading and a request is open, starts the next read.
void ArchiveReadEntry();
// Advances the arrived count of the reading slot, runs the callbacks of completed requests and
// finishes the read when the system reports it done.
void ArchivePoll();
// Finishes or advances slot (an address) with arrived bytes known; returns the bytes delivered.
uint32_t ArchiveDispatchArrived(uint32_t reader, uint32_t slot, uint32_t arrived);

// The routines under them.
// A slot with a buffer of size bytes (its pool handle and buffer stored at the two guest words),
// or 0 when none can be had.
uint32_t ArchiveSlotAcquire(uint32_t reader, uint32_t size, uint32_t out_handle, uint32_t out_buffer);
// The slot to recycle: the first empty one when allow_empty, else the loaded unlocked slot whose
// size - delivered is smallest; 0 when none.
uint32_t ArchiveSlotVictim(uint32_t reader, uint32_t allow_empty);
// The first position of the sorted index whose record's offset is not below offset.
uint32_t ArchiveLowerBound(uint32_t reader, uint32_t offset);
// From *cursor up (resp. from *cursor - 1 down), the next open request's record address; the
// position reached (-1 below the first) is stored back at cursor (a guest word). 0 when none.
uint32_t ArchiveFindNextOpen(uint32_t reader, uint32_t cursor);
uint32_t ArchiveFindPrevOpen(uint32_t reader, uint32_t cursor);
void ArchivePendingInsert(uint32_t reader, uint32_t position, uint32_t record);
void ArchivePendingMerge(uint32_t reader);

}  // namespace tarn::core
