#include "game/ui/element_child.h"

#include <bit>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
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

bridge::PlacedGuestGlobal<ElementClassTable> g_element_control_table{"ui.element_control_table"};

uint32_t ElementCreateByKind(uint32_t owner, uint32_t kind) {
  core::LeastFormCallRecord("ElementCreateByKind", owner, kind);
  if (kind != 2 && kind != 9 && kind != kElementKindTextBlock && kind != 12) return 0;
  const uint32_t element = MallocThunk(sizeof(ElementControl));
  if (element == 0) return 0;
  uint32_t target = 0;
  if (kind == kElementKindTextBlock) {
    target = MallocThunk(sizeof(ElementListBox));
    if (target != 0) ElementListBoxCtor(target, 0, 1, 0);
  }
  orvix::console::GuestMemset(element, 0, sizeof(ElementControl));
  ElementControl& c = GuestRef<ElementControl>(element);
  c.base.class_table = g_element_control_table.address();
  c.base.target = target;
  c.base.step_word = c.base.step_word & kElementStepWordKept;
  c.base.state = kElementChildStartState;
  return element;
}

uint32_t ElementControlDelete(uint32_t control, uint32_t flags) {
  ElementControl& c = GuestRef<ElementControl>(control);
  if (c.handlers.begin != 0u) orvix::console::GuestOperatorDelete(c.handlers.begin);
  c.handlers = ElementPtrVector{};
  if (const uint32_t target = c.base.target; target != 0) ElementCallSlot(target, kTargetSlotDelete, uint32_t{1});
  GuestRef<ElementControl>(control).base.target = 0;
  if (flags & 1) orvix::console::GuestOperatorDelete(control);
  return control;
}
TARN_GUEST_FUNCTION(ElementControlDelete);

void ElementControlTablesStaticInit() {
  g_element_control_table->slots[kLinkSlotDelete] = TARN_GUEST_ADDRESS(ElementControlDelete);
}
TARN_GUEST_FUNCTION(ElementControlTablesStaticInit);

void ElementRaiseError() {
  core::LeastFormCallRecord("ElementRaiseError", 0);
  ORVIX_LOG_ERROR(core::CoreLog(), "Element vector: past its maximum length");
}

}  // namespace tarn::ui
