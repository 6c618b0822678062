// The entry handle table: the parameter entries of the running game by 32-bit handle, and the
// definition list of the loaded parameter definitions. The pairs and the handle counter are
// guarded by the lookup-table lock; the entries themselves are not locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/core/vectors.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {
class LoadStream;
}

namespace tarn::characters {

using orvix::be;

struct EntryHandlePair {
  be<uint32_t> entry;  // ParamEntry
  be<uint32_t> handle;
};
static_assert(sizeof(EntryHandlePair) == 8);

struct EntryHandleTable {
  core::PairVector16 pairs;     // EntryHandlePair
  be<uint32_t> next_handle;     // the running counter
  core::ShortArray definitions;  // ParamDef pointers; each definition's list index is its place
};
static_assert(offsetof(EntryHandleTable, next_handle) == 8 && offsetof(EntryHandleTable, definitions) == 12);
static_assert(sizeof(EntryHandleTable) == 20);

inline constexpr uint32_t kNoEntryHandle = 0xFFFFFFFF;
inline constexpr uint16_t kNoEntryIndex = 0xFFFF;

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_entry_handle_table;  // EntryHandleTable

// The lookup-table lock.
uint32_t EntryHandleTableLock();

// Empties the entry handle table and dispatches its binding lists. Until the character update is
// part of the program it records its call only.
void EntryHandleTableReset();

// A new entry for object and definition with a new handle (the definition takes a reference), or
// kNoEntryHandle for a missing object or definition, or when no entry can be made or listed.
uint32_t EntryHandleTableAdd(uint32_t table, uint32_t object, uint32_t def);
// The entry stored under handle, or 0 (also for table 0).
uint32_t LookupTableEntryLocked(uint32_t table, uint32_t handle);
// Destroys the entry stored under handle and moves the last pair into its place; an absent
// handle (or table 0) changes nothing.
void EntryHandleTableRemove(uint32_t table, uint32_t handle);
// The index of handle's pair, or kNoEntryIndex.
uint16_t EntryHandleFindIndex(uint32_t table, uint32_t handle);
// Steps every entry by the clamped frame step, then destroys the handed-off entries whose ramp has
// finished (the last pair takes each one's place).
void EntryHandleTableFrameStep(uint32_t table, float frame_step);

// Reads one group record of a parameter definition, with its elements and ports; 0 when the
// heap cannot hold it. A failed stream gives a group of zeros; the caller tests the stream.
uint32_t SlotRecordRead(core::LoadStream& stream);
// Appends the word value to a ByteArray, doubling its capacity up to 255; false when full.
bool SmallVectorPush8(uint32_t array, uint32_t value);
// The collector's mark of a definition group: its block and its element array.
void GcMarkParamGroup(uint32_t group);

}  // namespace tarn::characters
