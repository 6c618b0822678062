// The object update manager as the world's activation reaches it, and the deactivation hooks of
// an object's parts. The manager's array and the parts' caches come with the object services; until
// then the manager keeps only the count of its objects, which deactivation reads, and every routine
// records its call (game/core/least_form_calls.h).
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

// The manager keeps only its count here: an add counts one object more (none past 0xFFFF), a
// remove one fewer (none below 0). Calls of all four are recorded because the activation tests
// read which object went where, and in which order.
void UpdateManagerAdd(uint32_t manager, uint32_t object, uint32_t zero);
void UpdateManagerRemove(uint32_t manager, uint32_t object, uint16_t count);
// The object's parts and parts cache are left as they are (nothing here fills them).
void ObjectPartsDetach(uint32_t object);
void PartsCacheFree(uint32_t object);

}  // namespace tarn::objects
