#include "game/objects/update_manager.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"

namespace tarn::objects {

bridge::PlacedGuestGlobal<UpdateManager> g_update_manager{"objects.update_manager"};

void UpdateManagerAdd(uint32_t manager, uint32_t object, uint32_t zero) {
  core::LeastFormCallRecord("UpdateManagerAdd", manager, object, zero);
  UpdateManager& m = core::GuestRef<UpdateManager>(manager);
  if (m.count != 0xFFFF) m.count = uint16_t(m.count + 1);
}

void UpdateManagerRemove(uint32_t manager, uint32_t object, uint16_t count) {
  core::LeastFormCallRecord("UpdateManagerRemove", manager, object, count);
  UpdateManager& m = core::GuestRef<UpdateManager>(manager);
  if (m.count != 0) m.count = uint16_t(m.count - 1);
}

void ObjectPartsDetach(uint32_t object) { core::LeastFormCallRecord("ObjectPartsDetach", object); }
void PartsCacheFree(uint32_t object) { core::LeastFormCallRecord("PartsCacheFree", object); }

}  // namespace tarn::objects
