// The texture slot table: 2,048 entries that stand for streamed texture data, each shared by the
// material bindings (TextureSlot) that name it and linked into one of the residency record's five
// lists (texture_residency.h). ResolveBoundTexture picks what a binding draws with: the streamed
// texture, the binding's own stand-by or its fallback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint16_t kNoTextureSlotEntry = 0xFFFF;  // no entry, no list neighbour, unbound
inline constexpr uint32_t kTextureSlotEntryCount = 2048;
inline constexpr uint32_t kTextureSlotBitmapWords = kTextureSlotEntryCount / 64;
inline constexpr uint32_t kTextureRequestQueueCapacity = 512;
inline constexpr uint32_t kTextureSlotNoKey = 0xFFFFFFFF;
inline constexpr uint8_t kTextureSlotNoList = 0xFF;
inline constexpr uint8_t kTextureSlotResetByte = 0x80;  // the byte after a reset binding's entry index

// A material's texture reference.
struct TextureSlot {
  orvix::be<uint32_t> own;          // stand-by texture (a substitute after eviction) or 0
  orvix::be<uint32_t> resolved;     // what the stage binds
  orvix::be<uint32_t> fallback;     // or 0
  orvix::be<uint32_t> next;         // next binding of the entry's chain
  orvix::be<uint16_t> entry_index;  // kNoTextureSlotEntry: not bound
  uint8_t reset_byte;               // kTextureSlotResetByte unless the stream gives one
  uint8_t resolved_held;            // not 0 when resolved holds a reference of its own
  orvix::be<uint32_t> size;         // bytes of the substitute retired at promotion
};
static_assert(offsetof(TextureSlot, fallback) == 8 && offsetof(TextureSlot, next) == 12);
static_assert(offsetof(TextureSlot, entry_index) == 16 && offsetof(TextureSlot, reset_byte) == 18);
static_assert(offsetof(TextureSlot, resolved_held) == 19 && offsetof(TextureSlot, size) == 20);
static_assert(sizeof(TextureSlot) == 24);

struct TextureSlotEntry {
  orvix::be<uint32_t> texture;        // the streamed texture once loaded
  orvix::be<uint32_t> bindings;       // first TextureSlot of the chain
  orvix::be<uint32_t> key;            // kTextureSlotNoKey when new
  orvix::be<uint16_t> previous;       // in its list
  orvix::be<uint16_t> next;
  orvix::be<uint32_t> stamp;          // frame stamp of the last use
  orvix::be<uint16_t> use_count;
  uint8_t slot_byte;                  // the byte a loaded TextureSlot carries (its reset_byte)
  uint8_t list_id;                    // the list last linked into; kTextureSlotNoList when new
};
static_assert(offsetof(TextureSlotEntry, previous) == 12 && offsetof(TextureSlotEntry, stamp) == 16);
static_assert(offsetof(TextureSlotEntry, use_count) == 20 && offsetof(TextureSlotEntry, slot_byte) == 22 &&
              offsetof(TextureSlotEntry, list_id) == 23);
static_assert(sizeof(TextureSlotEntry) == 24);

struct TextureSlotTable {
  orvix::be<uint32_t> used_count;
  orvix::be<uint32_t> high_water;
  orvix::be<uint64_t> loaded[kTextureSlotBitmapWords];     // set by the loader
  orvix::be<uint64_t> allocated[kTextureSlotBitmapWords];
  TextureSlotEntry entries[kTextureSlotEntryCount];
  orvix::be<uint16_t> requests[kTextureRequestQueueCapacity];  // entry indices in request order
  orvix::be<uint32_t> request_count;
};
static_assert(offsetof(TextureSlotTable, loaded) == 8 && offsetof(TextureSlotTable, allocated) == 264);
static_assert(offsetof(TextureSlotTable, entries) == 520 && offsetof(TextureSlotTable, requests) == 49672);
static_assert(offsetof(TextureSlotTable, request_count) == 50696 && sizeof(TextureSlotTable) == 50700);

struct TextureSlotList {
  orvix::be<uint16_t> head;
  orvix::be<uint16_t> tail;
  orvix::be<uint32_t> count;
  uint8_t list_id;
  uint8_t spare[3];
};
static_assert(offsetof(TextureSlotList, count) == 4 && offsetof(TextureSlotList, list_id) == 8);
static_assert(sizeof(TextureSlotList) == 12);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_texture_slot_table;  // TextureSlotTable

TextureSlotTable& SlotTable();
TextureSlotEntry& SlotEntry(uint16_t index);
uint32_t SlotEntryAddress(uint16_t index);
bool SlotEntryBit(const orvix::be<uint64_t> (&bitmap)[kTextureSlotBitmapWords], uint16_t index);
// Sets or clears the index's bit; nothing for an index past the table.
void SlotEntryBitSet(orvix::be<uint64_t> (&bitmap)[kTextureSlotBitmapWords], uint16_t index, bool on);

// The lowest free entry, initialised; kNoTextureSlotEntry (logged) when all 2,048 are in use.
uint16_t TextureSlotEntryAlloc();
// Drops the entry's texture and clears its bits; its list and chain are the caller's.
void TextureSlotEntryFree(uint16_t index);
// Pushes the entry at the list's head; nothing when it already carries the list's id.
void TextureSlotListLink(uint32_t list, uint16_t index);
// Takes the entry out of the list (its list id stays); its old successor.
uint16_t TextureSlotListUnlink(uint32_t list, uint16_t index);
// The entry of key in any of the residency record's lists, else a new one in list 0; one more
// use either way. kNoTextureSlotEntry when the table is full.
uint16_t TextureSlotEntryAcquire(uint32_t residency, uint32_t key);
// Unbinds the binding from its entry.
void ObjectSlotReset(uint32_t binding);
// Sets the binding's resolved texture by the residency record's switches.
void ResolveBoundTexture(uint32_t binding);
void GcMarkTextureSlotTable(uint32_t table);

}  // namespace tarn::render
