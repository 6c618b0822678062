#include "game/ui/element_owner.h"

#include "game/core/least_form_calls.h"
#include "game/render/frame_step_records.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::ui {

namespace {

uint32_t Construct(uint32_t memory) {
  orvix::console::GuestMemset(memory, 0, sizeof(render::ElementOwner));
  return memory;
}

}  // namespace

uint32_t ElementOwnerCreate(uint32_t memory) {
  core::LeastFormCallRecord("ElementOwnerCreate", memory);
  return Construct(memory);
}

void ElementOwnerSetCurrent(uint32_t owner) {
  core::LeastFormCallRecord("ElementOwnerSetCurrent", owner);
  *render::g_element_owner = owner;
}

void ElementOwnerDestroy() {
  core::LeastFormCallRecord("ElementOwnerDestroy", 0);
  if (*render::g_element_owner == 0) return;
  orvix::console::GuestFree(*render::g_element_owner);
  *render::g_element_owner = 0;
}

}  // namespace tarn::ui
