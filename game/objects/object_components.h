// Services that give a game object one component or take it away again: its parts object, the
// counted record of a reference slot, the linked-object array and the area-side record of its
// extension. The object's extension is the ObjectExtension of type bit kExtension; the services
// that need one leave an object without it alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/object_alloc.h"

#include "orvix/memory/byte_order.h"

namespace tarn::objects {

// An 8-byte slot owning one count of the counted record it holds.
struct RefSlot {
  orvix::be<uint32_t> selected;  // the selected element
  orvix::be<uint32_t> held;      // a record whose first field is its u16 count, or 0
};
static_assert(offsetof(RefSlot, held) == 4 && sizeof(RefSlot) == 8);

// The record an object's owner link (GameObject::owner, a RefSlot) holds: a counted list of
// elements, one of them current.
struct OwnerElementList {
  orvix::be<uint16_t> ref_count;
  orvix::be<uint16_t> count;
  orvix::be<uint16_t> index;  // the current element
  orvix::be<uint16_t> padding6;
  orvix::be<uint32_t> elements;  // count u32 elements, or 0
};
static_assert(offsetof(OwnerElementList, count) == 2 && offsetof(OwnerElementList, index) == 4);
static_assert(offsetof(OwnerElementList, elements) == 8);
// Element i of the list; i must be below its count and its elements present.
uint32_t OwnerElementAt(const OwnerElementList& list, uint32_t i);

inline constexpr uint32_t kNoSelectedIndex = 0xFFFFFFFF;  // -1 to the scripts
// The index of the selected element of the object's owner link in the list the slot holds;
// kNoSelectedIndex when the list does not hold it, 0 when the object has no slot or the slot holds
// nothing. A service of the natives, kept with the slot: the natives build on the objects.
uint32_t RefSlotSelectedIndex(uint32_t object);

// Installs parts (a render::PartsObject) as the object's parts object: the one it had is deleted,
// an extension is made when it has none (a zeroed ObjectExtension), and a placed object hands the
// new one its transform. When no extension can be made the new parts object is deleted (logged).
void ObjectSetPartsObject(uint32_t object, uint32_t parts);
// Replaces the object's parts object by a fresh one made from the same template; an object without
// one is left alone, and so is one whose new parts object the heap cannot hold (logged).
void ObjectPartsRebuild(uint32_t object);
// Makes the slot hold record: the held record released, record's count raised; the record held
// already changes nothing.
void RefSlotAssign(uint32_t slot, uint32_t record);
// Makes record (a physics::PhysicsSideRecordHead, or 0) the source record of the object's
// extension (ObjectExtension::physics_side), holding one count of it. Nothing for an object without
// an extension, or when it holds record already. A slot holding another record is left as it is,
// logged: such a record goes only through its own release.
void PartsSetSourceRecord(uint32_t object, uint32_t record);
// RefSlotDestroy is the allocation's (object_alloc.h).
// Frees the extension's linked-object array (type bit 0x80000) and clears its words.
void ObjectPtrArrayFree(uint32_t object);
// on != 0: gives the extension an area-side record when it has none; on = 0: detaches the record
// it has from the areas, frees it and clears the slot.
void ObjectAreaRecordSet(uint32_t object, uint32_t on);

}  // namespace tarn::objects
