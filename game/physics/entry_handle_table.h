// The entry handle table: the parameter entries of the running game by 32-bit handle, and the
// definition list of the loaded parameter definitions. Its fields and pairs are guarded by the
// lookup-table lock (recursive); the entries themselves are stepped without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/core/vectors.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

struct EntryHandlePair {
  be<uint32_t> entry;  // ParamEntry
  be<uint32_t> handle;
};
static_assert(sizeof(EntryHandlePair) == 8);

struct EntryHandleTable {
  core::PairVector16 pairs;      // EntryHandlePair, packed from index 0
  be<uint32_t> next_handle;      // given by the next add; 0 at start and after a clear
  core::ShortArray definitions;  // ParamDef pointers; each definition's list index is its place
};
static_assert(offsetof(EntryHandleTable, next_handle) == 8 && offsetof(EntryHandleTable, definitions) == 12);
static_assert(sizeof(EntryHandleTable) == 20);

inline constexpr uint32_t kNoEntryHandle = 0xFFFFFFFF;
inline constexpr uint16_t kNoEntryIndex = 0xFFFF;

// The largest frame step taken as it is, and the step used instead of a longer or non-numeric one.
inline constexpr float kFrameStepUnit = 1.0f;
inline constexpr float kFrameStepReplacement = 1.0f / 30.0f;

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_entry_handle_table;  // EntryHandleTable

// The lookup-table lock.
uint32_t EntryHandleTableLock();

// Empties the running game's entry handle table (none: nothing); the binding lists it would
// dispatch and the manager counters belong to the character update, not part of the program yet.
void EntryHandleTableReset();
// At exit: the table emptied, its definition list's storage and the table freed; the global is
// cleared.
void EntryHandleTableRelease();

// A new entry for object and definition with a new handle (the object and the definition take a
// reference), or kNoEntryHandle for a missing object or definition, or when no entry can be made
// or listed. Handles skip kNoEntryHandle when the counter wraps.
uint32_t EntryHandleTableAdd(uint32_t table, uint32_t object, uint32_t def);
// The entry stored under handle, or 0 (also for table 0).
uint32_t LookupTableEntryLocked(uint32_t table, uint32_t handle);
// Destroys the entry stored under handle and moves the last pair into its place; an absent
// handle (or table 0) changes nothing.
void EntryHandleTableRemove(uint32_t table, uint32_t handle);
// The index of handle's pair, or kNoEntryIndex (at once for kNoEntryHandle).
uint16_t EntryHandleTableFind(uint32_t table, uint32_t handle);
// Releases every entry, frees the pair array and restarts the handles at 0.
void EntryHandleTableClear(uint32_t table);
// The frame step the pass uses for frame_step: frame_step itself, or kFrameStepReplacement for a
// step above kFrameStepUnit or one that is not a number.
float EntryFrameStepAccepted(float frame_step);
// Steps every entry by EntryFrameStepAccepted(frame_step), then destroys the entries that are
// done and marked remove-when-done (the last pair takes each one's place).
void EntryHandleTableFrameStep(uint32_t table, float frame_step);
// The per-frame pass: nothing while the world is suspended; else the idle contact parts of world
// list 4 are taken down, the dead definitions pruned and the entries stepped by the game clock.
void EntryTableFrameUpdate(uint32_t table);
// World list 4's callback of the frame pass: takes down the object's contact part (type bit
// 0x2000) once its list is idle.
void ReleaseIdleObjectPart(uint32_t object, uint32_t argument);
// The collector's mark of the table block: its pairs, entries and definitions relocated.
void EntryHandleTableGcMark(uint32_t table);

}  // namespace tarn::physics
