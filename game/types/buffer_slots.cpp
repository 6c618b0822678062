/*
 * Keeps a growing array of buffer pairs inside a guest owner object and hands them out by size. A
 * slot is claimed when it is found or created, becomes free again when BufferSlotsReclaimUnheld
 * sees that the reference counts of both its records have fallen to the slot's own, and keeps its
 * buffers for the next request meanwhile. The top bit of the claim word alone decides whether a
 * slot is free. BufferSlotsReleaseAll ends the cycle by dropping the slots' references and the
 * array.
 */
#include "game/types/buffer_slots.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/texture.h"
#include "game/types/definition_object.h"

namespace tarn::types {

using core::GuestRef;
using render::GpuBufferRecord;

namespace {

uint32_t SlotArray(uint32_t owner) { return owner + uint32_t(offsetof(BufferSlotOwner, slots)); }

// Drops one reference of a buffer record; the last one gives its resource back through release
// and frees the record.
void DropBufferRecord(uint32_t record, void (*release)(uint32_t)) {
  if (record == 0) return;
  orvix::be<uint16_t>& count = GuestRef<GpuBufferRecord>(record).ref_count;
  const uint16_t old = count;
  count = uint16_t(old - 1);
  // The count before the decrement decides: 2 leaves the record to its other holder, 1 goes on to
  // release it.
  if (old != 1) return;
  release(record);
  core::HeapFreeLocked(record);
}

// A vertex record with its buffer of key units, holding the requested size; 0 when the heap or
// the GPU has no room.
uint32_t NewVertexRecord(uint16_t key) {
  const uint32_t record = core::NewLocked(sizeof(GpuBufferRecord));
  if (record == 0) return 0;
  // The product is 32 bits wide and cannot overflow: key 10 asks for 2560 bytes, the largest key
  // for 16776960.
  const uint32_t bytes = uint32_t(key) * kSlotVertexBytesPerUnit;
  if (!render::GpuBufferCreateA(record, bytes, 0)) {
    core::HeapFreeLocked(record);
    return 0;
  }
  GuestRef<GpuBufferRecord>(record).extra = bytes;
  return record;
}

// Unlike the vertex side, the size passed on is a number of indices, not bytes: key 10 asks for
// 60. The caller gets a record with its buffer or 0, never a record without one.
uint32_t NewIndexRecord(uint16_t key) {
  const uint32_t record = core::NewLocked(sizeof(GpuBufferRecord));
  if (record == 0) return 0;
  if (!render::GpuBufferCreateB(record, uint32_t(key) * kSlotIndicesPerUnit, 0)) {
    core::HeapFreeLocked(record);
    return 0;
  }
  return record;
}

}  // namespace

uint32_t BufferSlotCreate(uint32_t owner, uint16_t key) {
  const uint32_t array = SlotArray(owner);
  const uint16_t count = GuestRef<core::ShortArray>(array).count;
  // The capacity is 16 bits: past this the headroom would wrap and shrink the array below its count.
  if (count > core::kShortArrayCapacityLimit - kSlotArrayHeadroom) {
    ORVIX_LOG_ERROR(TypesLog(), "BufferSlotCreate: owner {:#010x} already has {} slots", owner, count);
    return 0;
  }
  // Done before any buffer is made, so a failure here has nothing to undo.
  if (!core::ShortArrayResize(array, uint16_t(count + kSlotArrayHeadroom), sizeof(BufferSlot))) {
    ORVIX_LOG_ERROR(TypesLog(), "BufferSlotCreate: no room for the slots of owner {:#010x}", owner);
    return 0;
  }
  const uint32_t vertices = NewVertexRecord(key);
  // Indices are tried only after the vertices succeeded, so a zero here stands for either failure.
  const uint32_t indices = vertices != 0 ? NewIndexRecord(key) : 0;
  if (indices == 0) {
    if (vertices != 0) {
      // The slot's reference has not been added yet, so the record is released directly and not
      // through DropBufferRecord.
      render::GpuBufferRelease(vertices);
      core::HeapFreeLocked(vertices);
    }
    ORVIX_LOG_ERROR(TypesLog(), "BufferSlotCreate: no buffers of {} units for owner {:#010x}", key, owner);
    return 0;
  }
  // The data address is read after the resize, which may have given the array other storage.
  core::ShortArray& a = GuestRef<core::ShortArray>(array);
  const uint32_t slot = a.data + uint32_t(count) * uint32_t(sizeof(BufferSlot));
  a.count = uint16_t(count + 1);
  BufferSlot& s = GuestRef<BufferSlot>(slot);
  s.vertices = vertices;
  s.indices = indices;
  s.key = key;
  // Stamp 0x1234 gives 0x9234; the stamp's own top bit is lost to the claim flag.
  s.claim = uint16_t(kSlotClaimed | (GuestRef<BufferSlotOwner>(owner).stamp & kSlotStampMask));
  // These are the slot's own references, the 1 that BufferSlotsReclaimUnheld compares with and
  // BufferSlotsReleaseAll drops.
  for (const uint32_t record : {vertices, indices}) {
    orvix::be<uint16_t>& references = GuestRef<GpuBufferRecord>(record).ref_count;
    references = uint16_t(references + 1);
  }
  return slot;
}

uint32_t FindSlotById16(uint32_t owner, uint16_t key) {
  const core::ShortArray& slots = GuestRef<core::ShortArray>(SlotArray(owner));
  const uint32_t count = slots.count;
  const auto slot_at = [&](uint32_t i) { return slots.data + i * uint32_t(sizeof(BufferSlot)); };
  const auto find = [&](auto fits) -> uint32_t {
    for (uint32_t i = 0; i < count; ++i) {
      const BufferSlot& s = GuestRef<BufferSlot>(slot_at(i));
      if ((s.claim & kSlotClaimed) == 0 && fits(uint16_t(s.key))) return slot_at(i);
    }
    return 0;
  };
  uint32_t slot = count != 0 ? find([key](uint16_t k) { return k == key; }) : 0u;
  // A second pass, so that a larger slot is not taken while an exact one lies further on. It takes
  // the first fit, not the tightest: with free keys 8, 20 and 12, a request for 10 gets 20.
  if (slot == 0 && count != 0) slot = find([key](uint16_t k) { return k > key; });
  if (slot == 0) return BufferSlotCreate(owner, key);
  const uint16_t stamp = GuestRef<BufferSlotOwner>(owner).stamp;
  GuestRef<BufferSlot>(slot).claim = uint16_t(kSlotClaimed | (stamp & kSlotStampMask));
  return slot;
}

void BufferSlotsReclaimUnheld(uint32_t owner) {
  const core::ShortArray& slots = GuestRef<core::ShortArray>(SlotArray(owner));
  const uint32_t count = slots.data != 0u ? uint32_t(slots.count) : 0u;
  const auto held_by_slot_only = [](uint32_t record) {
    return record != 0 && GuestRef<GpuBufferRecord>(record).ref_count <= 1u;
  };
  for (uint32_t i = 0; i < count; ++i) {
    BufferSlot& s = GuestRef<BufferSlot>(slots.data + i * uint32_t(sizeof(BufferSlot)));
    if ((s.claim & kSlotClaimed) == 0) continue;
    // Both records must be free of other holders, since the next claimant refills the pair. Only
    // the flag is cleared: 0x9234 becomes 0x1234.
    if (held_by_slot_only(s.vertices) && held_by_slot_only(s.indices)) s.claim = uint16_t(s.claim & kSlotStampMask);
  }
}

// Claims are not looked at: claimed slots go too, and a record that something else still
// references outlives the array with its count lowered.
void BufferSlotsReleaseAll(uint32_t owner) {
  core::ShortArray& a = GuestRef<core::ShortArray>(SlotArray(owner));
  if (a.data == 0u) return;
  const uint32_t count = a.count;
  for (uint32_t i = 0; i < count; ++i) {
    const BufferSlot& s = GuestRef<BufferSlot>(a.data + i * uint32_t(sizeof(BufferSlot)));
    DropBufferRecord(s.indices, &render::GpuBufferReleaseB);
    // Takes the size off the count even without a resource: a failed creation leaves the size 0.
    DropBufferRecord(s.vertices, &render::GpuBufferRelease);
  }
  core::HeapFreeLocked(a.data);
  // With the data address zeroed, a repeated call returns at once.
  a = {0, 0, 0};
}

void TextureHolderRelease(uint32_t holder) {
  const uint32_t texture = GuestRef<TextureHolder>(holder).texture;
  if (texture == 0) {
    ORVIX_LOG_ERROR(TypesLog(), "TextureHolderRelease: holder {:#010x} holds no texture", holder);
  } else {
    render::TextureRelease(texture);
  }
  // Comes last because the texture's address is read from the holder; the holder's address is
  // invalid after this call.
  core::HeapFreeLocked(holder);
}

}  // namespace tarn::types
