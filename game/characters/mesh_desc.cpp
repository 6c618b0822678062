/*
 * Handles a mesh description in the guest heap from reset through binding to release. Reset reads
 * the old list word in order to free it, so a new block must have that word zero or naming a real
 * list before its first reset.
 */
#include "game/characters/mesh_desc.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/physics/list16.h"

namespace tarn::characters {

namespace {

using core::GuestRef;

constexpr uint32_t kAcquireNoReference = 0;
constexpr uint32_t kAcquiredMask = 0xFF;  // the low byte of RegistryAcquireById's answer

// The storage goes first, because the list header holds its address. Zero is accepted for the list
// and for its storage.
void ListFree(uint32_t list) {
  if (list == 0) return;
  const uint32_t data = GuestRef<physics::List16>(list).data;
  if (data != 0) core::HeapFreeLocked(data);
  core::HeapFreeLocked(list);
}

}  // namespace

bool MeshDescReset(uint32_t desc) {
  MeshDesc& d = GuestRef<MeshDesc>(desc);
  d.word0 = 0;
  d.byte2 = 0;
  d.byte3 = kMeshNoByte3;
  d.vertex_count = 0;
  d.face_count = 0;
  d.flag_a = 0;
  d.flag_b = 0;
  d.vertices = 0;
  d.faces = 0;
  d.face_vectors = 0;
  d.object = 0;
  d.value_a = 0;
  d.value_b = kMeshValueBUnset;
  ListFree(d.list);
  const uint32_t list = core::NewLockedZeroed(sizeof(physics::List16));
  GuestRef<MeshDesc>(desc).list = list;
  return list != 0;
}

bool MeshDescBindObject(uint32_t desc, uint32_t id) {
  MeshDesc& d = GuestRef<MeshDesc>(desc);
  if (d.object != 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MeshDescBindObject: {:08X} holds {:08X} already; id {:#x} not bound", desc,
                    uint32_t(d.object), id);
    return false;
  }
  const uint32_t slot = desc + uint32_t(offsetof(MeshDesc, object));
  // Just the low byte of the answer decides: 0x0101 counts as bound, 0x0100 as failed.
  if ((core::RegistryAcquireById(*core::g_resource_registry, id, kAcquireNoReference, desc, slot) & kAcquiredMask) != 0) {
    return true;
  }
  // Zeroing the word after a failure lets a later bind pass the check above instead of being
  // refused as already holding an object.
  GuestRef<MeshDesc>(desc).object = 0;
  return false;
}

void MeshDescFree(uint32_t desc) {
  const MeshDesc& d = GuestRef<MeshDesc>(desc);
  for (const uint32_t array : {uint32_t(d.vertices), uint32_t(d.faces), uint32_t(d.face_vectors)}) {
    if (array != 0) core::HeapFreeLocked(array);
  }
  ListFree(d.list);
  core::HeapFreeLocked(desc);
}

}  // namespace tarn::characters
