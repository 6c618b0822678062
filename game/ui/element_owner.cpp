#include "game/ui/element_owner.h"

#include "game/core/core_log.h"
#include "game/core/least_form_calls.h"
#include "game/render/frame_step_records.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::ui {

void ElementOwnerCreate() {
  core::LeastFormCallRecord("ElementOwnerCreate", 0);
  if (*render::g_element_owner != 0) return;
  const uint32_t owner = orvix::console::GuestMalloc(sizeof(render::ElementOwner));
  if (owner == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ElementOwnerCreate: no room for the element owner");
    return;
  }
  orvix::console::GuestMemset(owner, 0, sizeof(render::ElementOwner));
  *render::g_element_owner = owner;
}

void ElementOwnerDestroy() {
  core::LeastFormCallRecord("ElementOwnerDestroy", 0);
  if (*render::g_element_owner == 0) return;
  orvix::console::GuestFree(*render::g_element_owner);
  *render::g_element_owner = 0;
}

}  // namespace tarn::ui
