// Script words and the handles through which scripts and natives name script arrays. A handle
// names one entry of the single HandleIndexTable, whose entries in use hold ScriptArray records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/heap_collector.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

// A 32-bit script word. Words below kScriptReferenceMin are plain numbers; a larger one may be
// the address of a game-heap object, so collector steps offer only those for relocation.
using ScriptValue = uint32_t;
inline constexpr ScriptValue kScriptReferenceMin = core::kGcPlainNumberLimit;

inline constexpr int32_t kHandleIndexTableSize = 4000;
inline constexpr int32_t kHandleListEnd = -1;              // ends the free list; an empty freeHead
inline constexpr uint32_t kScriptHandleNone = 0xFFFFFFFF;  // what a full table issues

// A table index in both halves of a word, XORed with one fixed mask. The high half is compared
// as a signed number, so an index of 0x8000 or more never decodes.
struct ScriptHandle {
  static constexpr uint32_t kMask = 0x3C5A96E1;

  static constexpr uint32_t Encode(uint16_t index) { return ((uint32_t(index) << 16) + index) ^ kMask; }
  // The index both halves name, or -1 when they disagree.
  static constexpr int32_t Decode(uint32_t handle) {
    const uint32_t x = handle ^ kMask;
    const int32_t low = int32_t(x & 0xFFFF);
    const int32_t high = int16_t(uint16_t(x >> 16));
    return low == high ? low : -1;
  }
};
static_assert(ScriptHandle::Decode(ScriptHandle::Encode(3999)) == 3999);
static_assert(ScriptHandle::Decode(ScriptHandle::Encode(0x8000)) == -1);
static_assert(ScriptHandle::Decode(kScriptHandleNone) == -1 && ScriptHandle::Decode(0) == -1,
              "neither the failure handle nor 0 names an entry");

// An entry word: a ScriptArray record (bit 0 clear) or, on the free list, (next << 1) | 1.
struct HandleEntry {
  static constexpr uint32_t kFree = 1;

  uint32_t word = 0;

  static constexpr HandleEntry Record(uint32_t record) { return {record}; }
  static constexpr HandleEntry FreeLink(int32_t next) { return {(uint32_t(next) << 1) | kFree}; }
  constexpr bool free() const { return (word & kFree) != 0; }
  constexpr uint32_t record() const { return word; }
  constexpr int32_t next_free() const { return int32_t(word) >> 1; }  // -1 stays -1
};
static_assert(sizeof(HandleEntry) == 4);
static_assert(HandleEntry::FreeLink(kHandleListEnd).next_free() == kHandleListEnd);

struct HandleIndexTable {
  // Entries at or above count are not in use, whatever they hold.
  orvix::be<HandleEntry> entries[kHandleIndexTableSize];
  orvix::be<int32_t> free_head;  // first free entry below count, or kHandleListEnd
  orvix::be<int32_t> count;      // entries 0 to count - 1 have been issued at some time
};
static_assert(offsetof(HandleIndexTable, free_head) == 16000);
static_assert(offsetof(HandleIndexTable, count) == 16004);
static_assert(sizeof(HandleIndexTable) == 16008);

extern bridge::PlacedGuestGlobal<orvix::guest_ptr<HandleIndexTable>> g_handle_index_table;  // the one table

// The start-up's creation of the table (entries left as allocated), or 0 when the heap has no
// room for it. Takes the heap lock.
uint32_t HandleIndexTableCreate();

// The record that a handle names in the global table, or 0 when the handle does not decode, is
// out of range or names a free entry.
uint32_t HandleToEntry(uint32_t handle);
// The index a handle names in table when it is in use, else -1.
int32_t HandleIndexOf(uint32_t table, uint32_t handle);

// Issue, first half: a free index (the free list last in, first out, then the high-water mark),
// or -1 when every entry is in use.
int32_t HandleIndexClaim(uint32_t table);
// Issue, second half: stores the record at a claimed index and gives its handle.
uint32_t HandleIndexStore(uint32_t table, int32_t index, uint32_t record);
// Release of an index in use: the top entry lowers count by one, any other goes onto the free
// list.
void HandleIndexRelease(uint32_t table, int32_t index);

// Destroys every array whose keep level plus level is below 4, from the top index down.
void ScriptArraysReset(uint32_t table, uint8_t level);

// The collector's mark step for the table: marks it and every array record in use.
void GcMarkHandleIndexTable(uint32_t table);

}  // namespace tarn::script
