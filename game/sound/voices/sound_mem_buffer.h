// The engine's heap byte buffer object: a data block with its capacity and a busy mark, which the
// buffer pools hand out and take back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// The buffer family's class table, in slot order.
struct SoundMemBufferClassTable {
  be<uint32_t> set_busy;  // (buffer, flag)
  be<uint32_t> destroy;   // (buffer, flags) -> buffer; bit 0 frees the object
};
static_assert(offsetof(SoundMemBufferClassTable, destroy) == 4 && sizeof(SoundMemBufferClassTable) == 8);

struct SoundMemBuffer {
  be<uint32_t> vtable;
  be<uint32_t> data;       // owned; 0 when its allocation failed
  be<uint32_t> capacity;   // bytes in data; 0 without data
  be<uint32_t> busy;       // non-zero while handed out
  be<uint32_t> user_word;  // cleared whenever the buffer is marked busy
};
static_assert(offsetof(SoundMemBuffer, data) == 4 && offsetof(SoundMemBuffer, capacity) == 8);
static_assert(offsetof(SoundMemBuffer, busy) == 12 && offsetof(SoundMemBuffer, user_word) == 16);
static_assert(sizeof(SoundMemBuffer) == 20);

extern bridge::PlacedGuestGlobal<SoundMemBufferClassTable> g_sound_mem_buffer_table;
void SoundMemBufferTableStaticInit();

// Constructs a buffer of capacity bytes in place: busy with its data, or capacity 0 and not busy
// when the data block could not be had. The buffer.
uint32_t SoundMemBufferCtor(uint32_t buffer, uint32_t capacity);
void SoundMemBufferSetBusy(uint32_t buffer, uint32_t flag);
// Frees the data, then the object when flags bit 0 is set; the buffer.
uint32_t SoundMemBufferDestroy(uint32_t buffer, uint32_t flags);

// Calls through a buffer's class table (an object without a table is left alone).
void SoundMemBufferCallSetBusy(uint32_t buffer, uint32_t flag);
void SoundMemBufferCallDestroy(uint32_t buffer, uint32_t flags);

}  // namespace tarn::sound
