// Pooled GPU buffer slots: an owner keeps pairs of GPU buffers (vertices and 16-bit indices) sized
// by a 16-bit key, claims one while it fills it, takes the claim back once nothing else holds the
// slot's buffers, and gives them all back at engine shutdown. Also the release of a record that
// holds one texture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::types {

struct BufferSlot {
  orvix::be<uint32_t> vertices;  // GpuBufferRecord whose extra word is the requested size in bytes
  orvix::be<uint32_t> indices;   // GpuBufferRecord
  orvix::be<uint16_t> key;       // size in units
  orvix::be<uint16_t> claim;     // kSlotClaimed | the claiming owner's stamp
};
static_assert(offsetof(BufferSlot, key) == 8 && offsetof(BufferSlot, claim) == 10);
static_assert(sizeof(BufferSlot) == 12);

inline constexpr uint16_t kSlotClaimed = 0x8000;
inline constexpr uint16_t kSlotStampMask = 0x7FFF;
// Bytes of vertex buffer and 16-bit indices per key unit.
inline constexpr uint32_t kSlotVertexBytesPerUnit = 256;
inline constexpr uint32_t kSlotIndicesPerUnit = 6;
// Every creation sizes the slot array to this many slots more than it holds.
inline constexpr uint16_t kSlotArrayHeadroom = 16;

// The fields of a slot owner (an engine object) that the slots use.
struct BufferSlotOwner {
  uint8_t head[36];
  orvix::be<uint16_t> stamp;  // the owner's 16-bit identifier
  uint8_t gap38[1170];
  core::ShortArray slots;  // BufferSlot
};
static_assert(offsetof(BufferSlotOwner, stamp) == 36 && offsetof(BufferSlotOwner, slots) == 1208);
static_assert(sizeof(BufferSlotOwner) == 1216);

// Appends a slot of key units, claimed by the owner, with new buffers that it holds one reference
// to, after sizing the array to its count + 16. 0, with nothing appended and nothing counted, when
// the array would pass 0xFFFF slots or the heap or the GPU cannot supply the storage (logged).
uint32_t BufferSlotCreate(uint32_t owner, uint16_t key);

// A free slot of key units for the owner, claimed with its stamp: the first free slot of exactly
// that key, else the first free one of a larger key, else a new slot (BufferSlotCreate; 0 when
// that fails).
uint32_t FindSlotById16(uint32_t owner, uint16_t key);

// Gives back the claim of every slot whose buffers no one but the slot holds (each record's count
// at 1): the mesh that was filled from it has let them go. A slot with a record missing keeps its
// claim.
void BufferSlotsReclaimUnheld(uint32_t owner);

// Drops the slots' references to their buffer records; a record whose last reference goes gives
// its GPU resource and its size back and is freed. Then frees the array, leaving the owner none.
void BufferSlotsReleaseAll(uint32_t owner);

// The record whose third word is a TextureRecord it holds a reference to.
struct TextureHolder {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> word4;
  orvix::be<uint32_t> texture;
};
static_assert(offsetof(TextureHolder, texture) == 8);

// Releases the holder's texture and frees the holder under the heap lock. A holder without a
// texture is freed all the same (logged).
void TextureHolderRelease(uint32_t holder);

}  // namespace tarn::types
