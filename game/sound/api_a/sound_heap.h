// The engine's memory beyond its plain heap blocks: resizing, aligned blocks, the output layer's
// heap and physical blocks with their own byte count, the engine's copy and fill routines and
// the report-slot tables that start-up resets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

// Bytes held by the output layer (its heap blocks and physical blocks).
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_output_bytes{0x828F18C4};

inline constexpr uint32_t kSoundReportSlotCount = 44;
struct SoundReportTables {
  be<uint32_t> slots[kSoundReportSlotCount];   // 1 from start-up on
  be<uint32_t> counts[kSoundReportSlotCount];  // 0 from start-up on
};
static_assert(offsetof(SoundReportTables, counts) == 0xB0 && sizeof(SoundReportTables) == 352);
inline constexpr bridge::GuestGlobal<SoundReportTables> g_sound_report_tables{0x828F1120};

// The header in front of an aligned block's address.
struct SoundAlignedHeader {
  be<uint32_t> size;  // the bytes asked for
  be<uint32_t> raw;   // the engine heap block that holds it
};
static_assert(sizeof(SoundAlignedHeader) == 8);

// A new block of size bytes holding min(old size, size) bytes of block, which is freed in every
// case. 0 for block 0 (nothing allocated), for size 0 (block freed) and when the heap is full.
uint32_t SoundHeapRealloc(uint32_t block, uint32_t size);

// The alignment is rounded up to a multiple of 4 and must then be a power of two; 0 for size 0,
// for an alignment that is not, and when the heap is full.
uint32_t SoundHeapAllocAligned(uint32_t size, uint32_t alignment);
// As SoundHeapRealloc for aligned blocks, except that block 0 with a size simply allocates.
uint32_t SoundHeapReallocAligned(uint32_t block, uint32_t size, uint32_t alignment);
void SoundHeapFreeAligned(uint32_t block, uint32_t alignment);

uint32_t SoundOutputHeapAlloc(uint32_t size);
void SoundOutputHeapFree(uint32_t block);
// Physically contiguous read-write memory; counted by the bytes the system holds for it, so that
// its free takes back exactly what it added.
uint32_t SoundPhysAlloc(uint32_t size, uint32_t alignment);
void SoundPhysFree(uint32_t block);

uint32_t SoundMemCopy(uint32_t destination, uint32_t source, uint32_t count);
uint32_t SoundMemMove(uint32_t destination, uint32_t source, uint32_t count);
uint32_t SoundMemFill(uint32_t destination, uint32_t value, uint32_t count);

void SoundReportTablesInit();
// A report on a channel settles its slot word: a non-zero word becomes 1, a zero word stays.
void SoundSlotFlagSettle(uint32_t channel);

}  // namespace tarn::sound
