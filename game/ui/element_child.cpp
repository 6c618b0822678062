/*
 * Creates elements of a requested kind and runs the focus, press and look rules of the interactive
 * ones. Creation pairs zeroed element storage with a target made for the same kind. A control's
 * condition lives in one flag byte; the functions here that change it tell the target first, and
 * the focus changes then ask the handler stack. Focus moves between controls through class slots,
 * so the static init must fill the tables before a control is used.
 */
#include "game/ui/element_binary_records.h"
#include "game/ui/element_child.h"

#include <bit>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_check_box.h"
#include "game/ui/element_create.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "orvix/log.h"

namespace tarn::ui {

using core::GuestRef;

void ElementChildSetClock(uint32_t child, int32_t step_length, uint32_t sync, float clock) {
  ElementSetTime(child, clock, step_length, sync != 0);
}

void ElementChildAdvance(uint32_t child, int32_t step_length, uint32_t flag, float clock, float elapsed) {
  ElementAdvance(child, clock, elapsed, step_length, flag != 0);
}

bridge::PlacedGuestGlobal<ElementClassTable> g_element_control_table{"ui.element_control_table"};

uint32_t ElementCreateByKind(uint32_t root, uint32_t kind) {
  if (kind >= kElementKindCount || kind == kElementKindNone) return 0;
  const bool control = ElementKindIsControl(kind);
  const bool subclass = kind == 3 || kind == kElementKindControlB;
  // The check box size is tested first because kinds 3 and 4 are controls too, and the radio
  // button shares it. Kind 2 gets the 80 bytes of a plain control, kind 0 only the link.
  const uint32_t size = subclass ? sizeof(ElementCheckBox) : control ? sizeof(ElementControl) : sizeof(ElementChildLink);
  // The element's storage comes first: without it no target is made.
  const uint32_t element = MallocThunk(size);
  if (element == 0) return 0;
  // ElementControlCtor does not touch the link ids, the handler vector or the neighbours, so this
  // fill is what makes them start empty.
  orvix::console::GuestMemset(element, 0, size);
  // A 0 here does not stop creation: the element is built without a target, and StateChanged then
  // has nobody to tell.
  const uint32_t target = ElementTargetCreateByKind(root, kind);
  if (!control) return ElementCtor(element, target);
  if (kind == 3) return ElementCheckBoxCtor(element, target);
  if (kind == kElementKindControlB) return ElementRadioButtonCtor(element, target);
  return ElementControlCtor(element, target);
}

uint32_t ElementControlCtor(uint32_t control, uint32_t behaviour) {
  ElementControl& c = GuestRef<ElementControl>(control);
  c.base.class_table = g_element_control_table.address();
  c.base.target = behaviour;
  // Keeps the low 17 bits of what the storage held: 0xFFFE0001 becomes 0x00000001.
  c.base.step_word = c.base.step_word & kElementStepWordKept;
  c.base.state = kElementChildStartState;
  // Assigned whole rather than or-ed in, so focus, press, hover and preferred all start clear.
  c.base.flags = ElementLinkFlags::kEnabled;
  return control;
}

// The handler stack goes, then the element's own destruction (target, keys, listeners).
uint32_t ElementControlDelete(uint32_t control, uint32_t flags) {
  ElementHandlerStackRelease(control);
  ElementDtor(control);
  // With bit 0 set the storage is gone on return, and the returned address must not be read
  // through.
  if (flags & 1) orvix::console::GuestOperatorDelete(control);
  return control;
}
TARN_GUEST_FUNCTION(ElementControlDelete);

namespace {

// This is the flags byte, not the separate state field that the constructor sets to 0x80.
uint8_t& State(uint32_t control) { return GuestRef<ElementControl>(control).base.flags; }
bool Enabled(uint32_t control) { return (State(control) & ElementLinkFlags::kEnabled) != 0; }
// The target hears of every state change (a control without a target has none to tell).
void StateChanged(uint32_t control) {
  if (const uint32_t target = GuestRef<ElementControl>(control).base.target; target != 0) {
    TargetEnabledChanged(target, control);
  }
}
void SetStateBit(uint32_t control, uint8_t bit, uint8_t on) {
  // Both sides are reduced to bool before they are compared, so on = 2 with the bit already set
  // counts as no change and the target is not told again.
  if (!Enabled(control) || ((State(control) & bit) != 0) == (on != 0)) return;
  State(control) = uint8_t(on != 0 ? State(control) | bit : State(control) & ~bit);
  StateChanged(control);
}

}  // namespace

uint32_t ElementControlGainFocus(uint32_t control) {
  if (!Enabled(control)) return 0;
  // Unlike SetStateBit, nothing here tests for an unchanged bit: gaining focus twice tells the
  // target and runs the handlers twice. The bit is set first so that both see the new state.
  State(control) = uint8_t(State(control) | ElementLinkFlags::kFocused);
  StateChanged(control);
  return ElementHandlerStackDispatch2(control);
}
TARN_GUEST_FUNCTION(ElementControlGainFocus);
uint32_t ElementControlLoseFocus(uint32_t control) {
  // There is no enabled test, so a control that was disabled while it had the focus can still give
  // it up.
  State(control) = uint8_t(State(control) & ~ElementLinkFlags::kFocused);
  StateChanged(control);
  return ElementHandlerStackDispatch3(control);
}
TARN_GUEST_FUNCTION(ElementControlLoseFocus);
uint32_t ElementControlActivate(uint32_t control) {
  return Enabled(control) ? ElementHandlerStackDispatch4(control) : 0;
}
TARN_GUEST_FUNCTION(ElementControlActivate);
uint32_t ElementControlCancel(uint32_t control) {
  return Enabled(control) ? ElementHandlerStackDispatch5(control) : 0;
}
TARN_GUEST_FUNCTION(ElementControlCancel);

void ElementControlSetPressed(uint32_t control, uint8_t on) { SetStateBit(control, ElementLinkFlags::kPressed, on); }
void ElementControlSetHovered(uint32_t control, uint8_t on) { SetStateBit(control, ElementLinkFlags::kHighlighted, on); }

uint32_t ElementControlVisualState(uint32_t control) {
  // The order of the tests is the priority when several bits are set. An enabled control that is
  // both focused and hovered gives kLookHovered (4), and goes back to kLookHighlighted (3) when
  // the hover ends.
  const uint8_t s = State(control);
  if ((s & ElementLinkFlags::kEnabled) == 0) return kLookDisabled;
  if (s & ElementLinkFlags::kPressed) return kLookPressed;
  if (s & ElementLinkFlags::kHighlighted) return kLookHovered;
  if (s & ElementLinkFlags::kFocused) return kLookHighlighted;
  return kLookNormal;
}
TARN_GUEST_FUNCTION(ElementControlVisualState);

void ElementControlTablesStaticInit() {
  g_element_control_table->slots[kLinkSlotDelete] = TARN_GUEST_ADDRESS(ElementControlDelete);
  g_element_control_table->slots[kClassSlotAccept] = TARN_GUEST_ADDRESS(ElementControlAccept);
  g_element_control_table->slots[kLinkSlotGainFocus] = TARN_GUEST_ADDRESS(ElementControlGainFocus);
  g_element_control_table->slots[kLinkSlotLoseFocus] = TARN_GUEST_ADDRESS(ElementControlLoseFocus);
  g_element_control_table->slots[kLinkSlotActivate] = TARN_GUEST_ADDRESS(ElementControlActivate);
  g_element_control_table->slots[kLinkSlotCancel] = TARN_GUEST_ADDRESS(ElementControlCancel);
  g_element_control_table->slots[kLinkSlotVisualState] = TARN_GUEST_ADDRESS(ElementControlVisualState);
  ElementCheckBoxTablesStaticInit();
  // The control targets' event operations come with the controls.
  ElementCreateTablesStaticInit();
}
TARN_GUEST_FUNCTION(ElementControlTablesStaticInit);

uint32_t ElementCategoryListVisit(uint32_t host, uint32_t direction) {
  // Keeps the index inside the four neighbours; any other direction leaves the focus where it is.
  if (direction > 3) return host;
  uint32_t at = GuestRef<ElementControl>(host).neighbours[direction];
  for (uint32_t steps = 0; at != 0 && at != host && steps < kNeighbourWalkLimit; ++steps) {
    if (Enabled(at)) {
      // The host leaves before the other enters, so the host's focused bit is cleared before the
      // new one is set. The container's current control is not changed here;
      // ElementContainerPickHighlighted finds it later from the focused bit.
      ElementCallSlot(host, kLinkSlotLoseFocus);
      ElementCallSlot(at, kLinkSlotGainFocus);
      return at;
    }
    // The walk goes on from the disabled control's own link. If A points down to a disabled B and
    // B points down to an enabled C, moving down from A reaches C.
    at = GuestRef<ElementControl>(at).neighbours[direction];
  }
  return host;
}

void ElementRaiseError() {
  ORVIX_LOG_ERROR(core::CoreLog(), "Element vector: past its maximum length");
}

}  // namespace tarn::ui
