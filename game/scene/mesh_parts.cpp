/*
 * Keeps the reference counts of mesh parts right while parts are read, copied, grown and
 * collected. A part holds one counted reference to its mesh resource and one for each non-null
 * element slot. RefObjectArraySetSize does the resizing for the other routines, which then fill
 * the new null slots and add the references themselves. They loop up to the part's element_count
 * rather than the size they asked for, because a growth can fail.
 */
#include "game/scene/mesh_parts.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/render/material_set.h"
#include "game/render/resources/mesh_resource_load.h"
#include "game/scene/mesh_set.h"

namespace tarn::scene {

using core::GuestRef;

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_fallback_mesh_object{"scene.fallback_mesh_object"};

namespace {

inline constexpr uint32_t kElementSize = 4;
// A part holds at most 255 objects, so slot 255 names none.
inline constexpr uint8_t kNoObjectSlot = 0xFF;

MeshPart& Part(uint32_t part) { return GuestRef<MeshPart>(part); }
// Looks up the array's address at each call; a reference from here must not be kept across
// RefObjectArraySetSize, which may move the array.
orvix::be<uint32_t>& Slot(uint32_t part, uint32_t k) {
  return GuestRef<orvix::be<uint32_t>>(Part(part).elements + kElementSize * k);
}

// The count is the 16-bit word at the start of the record, for mesh resources and element objects
// alike. Null is passed over so that empty slots can be copied like filled ones.
void AddReference(uint32_t record) {
  if (record == 0) return;
  orvix::be<uint16_t>& count = GuestRef<orvix::be<uint16_t>>(record);
  count = uint16_t(count + 1);
}

}  // namespace

// Dropped elements are released and the count lowered before the reallocation. Going from 5
// elements to 3 releases slots 3 and 4, sets the count to 3 and then asks for 12 bytes. When the
// reallocation gives 0, the address stays as it was and the count still matches the slots in use.
void RefObjectArraySetSize(uint32_t part, uint8_t n) {
  MeshPart& p = Part(part);
  if (n == 0) {
    if (p.element_count == 0) return;
    for (uint32_t k = 0; k < p.element_count; ++k) {
      if (const uint32_t e = Slot(part, k); e != 0) render::RefObjectRelease(e);
    }
    core::HeapFreeLocked(p.elements);
    p.elements = 0;
    p.element_count = 0;
    return;
  }
  // A shrink releases what it drops, so the count always says what the array holds.
  for (uint32_t k = n; k < p.element_count; ++k) {
    if (const uint32_t e = Slot(part, k); e != 0) render::RefObjectRelease(e);
  }
  if (n < p.element_count) p.element_count = n;
  const uint32_t grown = core::HeapReallocLocked(p.elements, kElementSize * n);
  if (grown == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RefObjectArraySetSize: no room for {} elements", n);
    return;
  }
  Part(part).elements = grown;
  while (Part(part).element_count < n) {
    // The slot is nulled before the count covers it, so a counted slot never holds leftover memory
    // that a later release would take for an object.
    Slot(part, Part(part).element_count) = 0;
    Part(part).element_count = uint8_t(Part(part).element_count + 1);
  }
}

// The two parts must be different, because the destination's array is emptied before the source's
// elements are read.
void MeshPartAssign(uint32_t destination, uint32_t source) {
  const uint32_t resource = Part(source).resource;
  // Taken before the old reference is dropped: if both parts share the resource, releasing first
  // could destroy it.
  AddReference(resource);
  if (const uint32_t old = Part(destination).resource; old != 0) {
    MeshResourceRelease(old);
    Part(destination).resource = 0;
  }
  RefObjectArraySetSize(destination, 0);
  Part(destination).resource = resource;
  RefObjectArraySetSize(destination, Part(source).element_count);
  for (uint32_t k = 0; k < Part(destination).element_count; ++k) {
    const uint32_t e = k < Part(source).element_count ? uint32_t(Slot(source, k)) : 0u;
    AddReference(e);
    if (const uint32_t held = Slot(destination, k); held != 0) render::RefObjectRelease(held);
    Slot(destination, k) = e;
  }
  if (resource == 0) {
    Part(destination).cached_data = 0;
    Part(destination).cached_flags = 0;
    return;
  }
  // The part keeps its own copies of these two resource fields, so they have to be written again
  // whenever its resource changes.
  Part(destination).cached_data = uint32_t(GuestRef<MeshResource>(resource).extra_word);
  Part(destination).cached_flags = uint32_t(GuestRef<MeshResource>(resource).flags);
}

uint32_t MeshPartRead(uint32_t part, uint32_t, uint32_t) {
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t resource_id = s.Id();
  uint8_t n = s.U8();
  Part(part).part_flags = s.U8();
  // Each element is one id: a count that the ids cannot hold is damage.
  if (n > s.ids_left()) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MeshPartRead: {} elements but {} ids left", n, s.ids_left());
    s.End("mesh part elements");
    n = 0;
  }
  // Committed before the element loop, in which each round opens the stream again and takes one
  // id.
  s.Commit();
  const uint32_t found = core::RegistryAcquireByIdOfKind(resource_id, render::kMeshResourceType,
                                                         core::RequestState::kAddReference, 0,
                                                         part + uint32_t(offsetof(MeshPart, resource)));
  // The part must come in with no elements, or its old slots would be overwritten below without a
  // release.
  RefObjectArraySetSize(part, n);
  for (uint32_t k = 0; k < Part(part).element_count; ++k) {
    core::LoadStream e = core::LoadStream::Open();
    const uint32_t id = e.Id();
    e.Commit();
    const uint32_t slot = Part(part).elements + kElementSize * k;
    if (core::RegistryAcquireByIdOfKind(id, render::kMaterialSetType, core::RequestState::kAddReference, 0, slot) != 0) {
      continue;
    }
    // The acquisition wrote 0 into the slot (no such id, or no engine object): the fallback takes it.
    const uint32_t fallback = *g_fallback_mesh_object;
    AddReference(fallback);
    GuestRef<orvix::be<uint32_t>>(slot) = fallback;
  }
  return found;
}

// With 2 objects and sub-meshes naming slots 0, 4 and 3, the largest missing slot is 4, so the
// array grows to 5 and slots 2 to 4 share slot 0's object.
bool MeshPartExtendObjects(uint32_t part) {
  const uint32_t resource = Part(part).resource;
  if (resource == 0) return true;
  const uint32_t c = Part(part).element_count;
  // Starts at -1 because slot 0 is itself missing when the part has no objects.
  int32_t largest = -1;
  for (uint32_t i = 0; i < GuestRef<MeshResource>(resource).sub_mesh_count; ++i) {
    const uint8_t s = GuestRef<SubMesh>(SubMeshAddress(resource, i)).object_slot;
    if (s == kNoObjectSlot) {
      ORVIX_LOG_ERROR(core::CoreLog(), "MeshPartExtendObjects: sub-mesh {} of {:#010x} names object slot {}", i,
                      resource, s);
      continue;
    }
    if (s >= c) largest = std::max<int32_t>(largest, s);
  }
  if (largest < 0) return true;
  RefObjectArraySetSize(part, uint8_t(largest + 1));
  // The new slots draw with the first object; with no object before, slot 0 is new and null too.
  for (uint32_t k = c; k < Part(part).element_count; ++k) {
    const uint32_t first = Slot(part, 0);
    AddReference(first);
    if (const uint32_t held = Slot(part, k); held != 0) render::RefObjectRelease(held);
    Slot(part, k) = first;
  }
  return false;
}

void PartPickLevel(uint32_t) {}

void GcRelocateMeshPart(uint32_t part) {
  MeshPart& p = Part(part);
  const uint32_t resource = core::GcRelocateField(p.resource);
  GcMarkMeshResource(resource);
  // The array is relocated before its elements, whose fields are then visited at the new address.
  // A result below the limit is no address to walk.
  const uint32_t elements = core::GcRelocateField(p.elements);
  if (elements < core::kGcPlainNumberLimit) return;
  for (uint32_t k = 0; k < p.element_count; ++k) render::GcRelocateMarkMaterialSetField(elements + kElementSize * k);
}

}  // namespace tarn::scene
