// The one pool of 512 cells of 32 bytes that holds the script strings built at run time. A string
// occupies a run of consecutive cells and is addressed by its first cell, so it is an ordinary
// zero-terminated string (8-bit or 16-bit characters). A run is owned by exactly one reference
// variable (whose address the pool keeps, so that the collector can follow the variable) or is a
// temporary that whoever receives it adopts or frees. Runs owned by variables of the VM operand
// stack are also marked deferred; the per-tick sweep frees them together.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/script/bitmap_run.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

inline constexpr int32_t kStringCellCount = kBitmapRunBits;
inline constexpr uint32_t kStringCellSize = 32;
inline constexpr uint32_t kNarrowCharBytes = 1;
inline constexpr uint32_t kWideCharBytes = 2;

struct StringCellPool {
  BitmapRunSet runs;  // cursor, allocBits, contBits
  uint8_t cells[kStringCellCount][kStringCellSize];
  BitmapWords deferred_bits;                    // bit i: cell i belongs to a run owned by an operand-stack variable
  orvix::be<uint32_t> owner[kStringCellCount];  // first cell of an owned run: its variable; else 0
  uint8_t deferred_pending;                     // a run was marked deferred since the last sweep
  uint8_t padding[3];
};
static_assert(offsetof(StringCellPool, runs) == 0);
static_assert(offsetof(StringCellPool, cells) == 132);
static_assert(offsetof(StringCellPool, deferred_bits) == 16516);
static_assert(offsetof(StringCellPool, owner) == 16580);
static_assert(offsetof(StringCellPool, deferred_pending) == 18628);
static_assert(sizeof(StringCellPool) == 18632);

extern bridge::PlacedGuestGlobal<orvix::guest_ptr<StringCellPool>> g_string_cell_pool;  // the table pointer

// Cells for a request of byte_count bytes, (b + 31) / 32 truncated toward zero.
constexpr int32_t StringCellsFor(int32_t byte_count) {
  return int32_t((int64_t(byte_count) + kStringCellSize - 1) / int64_t(kStringCellSize));
}
static_assert(StringCellsFor(0) == 0 && StringCellsFor(32) == 1 && StringCellsFor(33) == 2 && StringCellsFor(-40) == 0);

// The bytes that a string of n characters of unit bytes each asks for, terminator included; a
// length past what an int32 holds asks for more than any pool has.
int32_t StringRequestBytes(int64_t n, uint32_t unit);

uint32_t StringCellAddress(uint32_t pool, int32_t index);
// The cell index of a run start (the address of a run's first cell), else -1.
int32_t StringRunStart(uint32_t pool, uint32_t address);
// The cell after the run (or rest of a run) that begins at index.
int32_t StringRunEnd(uint32_t pool, int32_t index);

// Allocates the pool and empties it (the cells are left as allocated), or 0 when the heap has no
// room. Takes the heap lock.
uint32_t StringCellPoolCreate();
// Empties the pool as at creation: cursor, bit sets, owners and the pending flag.
void StringCellPoolClear(uint32_t pool);

// Claims a run for byte_count bytes, first fit from the cursor, owned by the variable at
// owner_ref (which then holds its address) or a temporary when owner_ref is 0. The first cell
// index, or -1 with nothing changed.
int32_t StringCellsClaim(uint32_t pool, uint32_t owner_ref, int32_t byte_count, uint8_t deferred);
// Frees the run, or the rest of a run, that begins at index.
void StringRunFree(uint32_t pool, int32_t index);
// Frees the run whose first cell is at address when no variable owns it; an address that is no
// run's first cell (outside the cells, inside a run, a free cell) or an owned run changes nothing.
void HandleSlotIndex(uint32_t pool, uint32_t address);
// The first cell of the run that the variable at ref owns, or -1.
int32_t StringRunIndex(uint32_t pool, uint32_t ref);
// Makes the variable at ref hold and own the run that begins at index.
void StringRunSetOwner(uint32_t pool, uint32_t ref, int32_t index, uint8_t deferred);
// Gives the variable at ref's run at index room for byte_count bytes: shrinks it in place, or
// frees it and claims a new one (the text is not carried over). The run's first cell, or -1 when
// no run was found (the old run is freed already then).
int32_t StringRunResize(uint32_t pool, uint32_t ref, int32_t index, int32_t byte_count, uint8_t deferred);
// Makes the run that the variable at old_ref owned belong to the same variable at new_ref, where
// its block has moved; the variable at new_ref holds the run's address already.
void StringRunMoveOwner(uint32_t pool, uint32_t old_ref, uint32_t new_ref);

// The collector's step for the pool: marks it and relocates the owner words.
void StringCellPoolMark(uint32_t pool);

// Services for natives and operators, over the global pool. A new temporary for an 8-bit string
// of n characters (n + 1 bytes) or a 16-bit one (2 * (n + 1) bytes); 0 when the pool has no room.
uint32_t StringTempAlloc(int32_t n);
uint32_t StringTempAllocWide(int32_t n);
// Frees the run at address when it is a temporary's first cell; leaves anything else alone.
void StringTempRelease(uint32_t address);

}  // namespace tarn::script
