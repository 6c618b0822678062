// Lists of owned byte buffers: SoundBufferList makes a new buffer on every Acquire;
// SoundBufferPool, which the multi-track demultiplexer embeds, first hands out a free buffer that
// is large enough (the oldest first). Both destroy every buffer they ever made with themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_mem_buffer.h"

namespace tarn::sound {

// The list family's class table, in slot order.
struct SoundBufferListClassTable {
  be<uint32_t> destroy;  // (list, flags) -> list; bit 0 frees the object
  be<uint32_t> acquire;  // (list, bytes) -> busy buffer or 0
};
static_assert(offsetof(SoundBufferListClassTable, acquire) == 4 && sizeof(SoundBufferListClassTable) == 8);

struct SoundBufferList {
  be<uint32_t> vtable;
  SoundList buffers;  // payloads: owned buffer objects
};
static_assert(offsetof(SoundBufferList, buffers) == 4 && sizeof(SoundBufferList) == 16);

struct SoundBufferPool {
  SoundBufferList base;
};
static_assert(sizeof(SoundBufferPool) == 16);

// A pooled buffer: a SoundMemBuffer with the read and fill positions of its consumer.
struct SoundPoolBuffer {
  SoundMemBuffer base;
  be<uint32_t> read_position;
  be<uint32_t> fill;  // bytes written into data
};
static_assert(offsetof(SoundPoolBuffer, read_position) == 20 && offsetof(SoundPoolBuffer, fill) == 24);
static_assert(sizeof(SoundPoolBuffer) == 28);

extern bridge::PlacedGuestGlobal<SoundBufferListClassTable> g_sound_buffer_list_table;
extern bridge::PlacedGuestGlobal<SoundBufferListClassTable> g_sound_buffer_pool_table;
extern bridge::PlacedGuestGlobal<SoundMemBufferClassTable> g_sound_pool_buffer_table;
// After the memory buffer's table, which the pooled buffer starts from.
void SoundBufferPoolTablesStaticInit();

// Empty lists in place.
void SoundBufferListCtor(uint32_t list);
void SoundBufferPoolCtor(uint32_t pool);
// Destroys every buffer, head first, and leaves the list empty.
void SoundBufferListDtor(uint32_t list);
uint32_t SoundBufferListDestroy(uint32_t list, uint32_t flags);
uint32_t SoundBufferPoolDestroy(uint32_t pool, uint32_t flags);
// A new busy buffer of bytes bytes, listed; 0 when it or its data could not be had.
uint32_t SoundBufferListAcquire(uint32_t list, uint32_t bytes);
// The first free listed buffer of at least bytes bytes, else a new one; marked busy. 0 when a new
// one or its data could not be had.
uint32_t SoundBufferPoolAcquire(uint32_t pool, uint32_t bytes);

uint32_t SoundPoolBufferCtor(uint32_t buffer, uint32_t bytes);
// busy = flag; fill and read position back to 0; a busy buffer also clears its user word.
void SoundPoolBufferSetBusy(uint32_t buffer, uint32_t flag);

// Calls through a list's class table.
uint32_t SoundBufferListCallAcquire(uint32_t list, uint32_t bytes);
void SoundBufferListCallDestroy(uint32_t list, uint32_t flags);

}  // namespace tarn::sound
