// The object update manager as the world's activation reaches it, and the deactivation hooks of
// an object's parts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

struct UpdateManager {
  orvix::be<uint32_t> data;
  orvix::be<uint16_t> capacity;
  orvix::be<uint16_t> count;
};
static_assert(offsetof(UpdateManager, count) == 6 && sizeof(UpdateManager) == 8);

extern bridge::PlacedGuestGlobal<UpdateManager> g_update_manager;

// The manager's objects are the words data[0, count), in the order they were added; an add grows
// the array from the heap as needed (at most 0xFFFF objects; past that, or with the heap full, the
// object is not added), a remove drops the object's first word and keeps the others' order.
void UpdateManagerAdd(uint32_t manager, uint32_t object, uint32_t zero);
void UpdateManagerRemove(uint32_t manager, uint32_t object, uint16_t count);
// The collector's root step for the manager: keeps its array and follows its objects' moves.
void GcRelocateUpdateManager();
// Both leave the object as it is: a caller may rely on nothing more.
void ObjectPartsDetach(uint32_t object);
void PartsCacheFree(uint32_t object);

}  // namespace tarn::objects
