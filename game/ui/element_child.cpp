#include "game/ui/element_child.h"

#include <bit>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/ui/element_calls.h"
#include "orvix/log.h"

namespace tarn::ui {

using core::GuestRef;

void ElementChildSetClock(uint32_t child, int32_t step_length, uint32_t sync, float clock) {
  core::LeastFormCallRecord("ElementChildSetClock", child, uint32_t(step_length), sync);
  const uint32_t target = GuestRef<ElementChildLink>(child).target;
  if (target != 0) ElementCallSlot(target, kTargetSlotClock, clock);
}

void ElementChildAdvance(uint32_t child, int32_t step_length, uint32_t flag, float clock, float elapsed) {
  core::LeastFormCallRecord("ElementChildAdvance", child, uint32_t(step_length), flag);
  const uint32_t target = GuestRef<ElementChildLink>(child).target;
  if (target != 0) ElementCallSlot(target, kTargetSlotAdvance, clock, elapsed);
}

void ElementChildUpdate(uint32_t child) { core::LeastFormCallRecord("ElementChildUpdate", child); }

void ElementRaiseError() {
  core::LeastFormCallRecord("ElementRaiseError", 0);
  ORVIX_LOG_ERROR(core::CoreLog(), "Element vector: past its maximum length");
}

}  // namespace tarn::ui
