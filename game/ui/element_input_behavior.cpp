/*
 * Turns key and pointer events on a control into focus moves, activation, cancelling and hovered
 * or pressed state, and keeps a look's playback position per behaviour. Each event function first
 * offers the event to the control's handler stack, then applies its own default if input is still
 * enabled. The position is copied from the node after a look change and pushed back before drawing
 * or measuring. ElementInputBehaviorTablesStaticInit fills the class tables that the constructors
 * only point to, so it must run before a behaviour is called through them.
 */
#include "game/ui/element_input_behavior.h"

#include <utility>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_named.h"
#include "game/ui/element_node.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_value_behavior_table{"ui.element_value_behavior_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_input_behavior_table{"ui.element_input_behavior_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_check_box_behavior_table{"ui.element_check_box_behavior_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_radio_button_behavior_table{
    "ui.element_radio_button_behavior_table"};

namespace {

ElementInputBehavior& In(uint32_t behavior) { return GuestRef<ElementInputBehavior>(behavior); }
bool InputEnabled(uint32_t behavior) { return In(behavior).input_enabled != 0; }
uint32_t Code(uint32_t event) { return GuestRef<ElementEventRecord>(event).code; }

// The node takes the behaviour's copy of its scalar.
void PushScalar(uint32_t behavior) {
  // Drawing and measuring both start here, so the node shows this behaviour's position even if
  // something else has moved its scalar since. Without a node nothing happens.
  const ElementValueBehavior& v = GuestRef<ElementValueBehavior>(behavior);
  if (const uint32_t node = v.base.named.target; node != 0) ElementNodeSetScalar(node, v.node_scalar, 0);
}

// The focus directions of keys 37 (left), 38 (up), 39 (right) and 40 (down).
constexpr uint32_t kArrowDirections[] = {2, 0, 3, 1};
// Subtracted from the key code to index kArrowDirections: key 39 gives index 2, direction 3.
constexpr uint32_t kFirstArrow = 37;

// These codes and those of IsCancel do not overlap, so the order in which key up tests them does
// not matter.
bool IsActivate(uint32_t code) { return code == 13 || code == 47; }
bool IsCancel(uint32_t code) { return code == 27 || code == 48 || code == 52; }

}  // namespace

// The text constructor runs first and the class table is stored after it, so the value table is
// the one that stays.
uint32_t ElementValueBehaviorCtor(uint32_t behavior) {
  ElementTextBehaviorCtor(behavior);
  ElementValueBehavior& v = GuestRef<ElementValueBehavior>(behavior);
  v.base.class_table = g_element_value_behavior_table.address();
  v.node_scalar = kElementBehaviorStartScalar;
  v.node_visible = 1;
  v.padding81[0] = v.padding81[1] = v.padding81[2] = 0;
  return behavior;
}

void ElementValueBehaviorDraw(uint32_t behavior) {
  PushScalar(behavior);
  ElementTextBehaviorDraw(behavior);
}
TARN_GUEST_FUNCTION(ElementValueBehaviorDraw);

uint32_t ElementValueBehaviorGetBounds(uint32_t behavior, uint32_t rect) {
  PushScalar(behavior);
  return ElementTextBehaviorGetBounds(behavior, rect);
}
TARN_GUEST_FUNCTION(ElementValueBehaviorGetBounds);

// Without a handler the flag is 0. ElementBehaviorUpdateNode passes on only the low byte of the
// answer.
uint32_t ElementBehaviorStartFlag(const ElementNamed& ref) {
  return ref.handler != 0u ? ElementCallSlot<uint32_t>(ref.handler, kHandlerSlotStartFlag) : 0u;
}

// scalar and visible are guest addresses of the behaviour's fields, not values. They are handed on
// unread, and nothing is called unless both a node and a handler are present.
void ElementBehaviorRefreshNode(const ElementNamed& ref, uint32_t scalar, uint32_t visible, float time, float dt) {
  if (ref.target == 0u || ref.handler == 0u) return;
  ElementCallSlot(ref.handler, kHandlerSlotAdvance, scalar, visible, uint32_t(ref.target), time, dt);
}

// Steps the node to the element's current look, then records where the node ended up. Here scalar
// and visible are addresses that are written through.
void ElementBehaviorUpdateNode(const ElementNamed& ref, uint32_t element, uint32_t scalar, uint32_t visible) {
  const uint32_t node = ref.target;
  // A plain element has no look to step to (only controls answer their visual state).
  if (node == 0 || ElementSlotTarget(element, kLinkSlotVisualState) == 0) return;
  const uint32_t type = ElementCallSlot<uint32_t>(node, kNodeSlotType);
  // Only the two step-table node types go on; for any other the stored scalar and visible byte
  // stay as they are. The type is asked a second time only when the first comparison fails.
  if (type != kNodeTypeStepTable && ElementCallSlot<uint32_t>(node, kNodeSlotType) != kNodeTypeStepTableB) return;
  const uint32_t start = ElementBehaviorStartFlag(ref);
  const uint32_t look = ElementCallSlot<uint32_t>(element, kLinkSlotVisualState);
  // A look past the node's table is refused there (logged): the scalar stays.
  ElementNodeApplyTableStep(node, look, 1, uint8_t(start));
  // Read back from the node, as the step decides the new clock. Without this copy the next draw
  // would push the old scalar and undo the look change.
  GuestRef<be<float>>(scalar) = float(GuestRef<ElementNode>(node).clock);
  // The flag bit is reduced to 0 or 1 because the field is a single byte.
  GuestRef<uint8_t>(visible) = (GuestRef<ElementNode>(node).flags & ElementNodeFlags::kRunning) != 0 ? 1 : 0;
}

// Passes the addresses of this behaviour's own two fields, the same pair that
// ElementValueBehaviorUpdate has written.
void ElementValueBehaviorRefresh(uint32_t behavior, float time, float dt) {
  ElementBehaviorRefreshNode(GuestRef<ElementValueBehavior>(behavior).base.named,
                             behavior + uint32_t(offsetof(ElementValueBehavior, node_scalar)),
                             behavior + uint32_t(offsetof(ElementValueBehavior, node_visible)), time, dt);
}
TARN_GUEST_FUNCTION(ElementValueBehaviorRefresh);

void ElementValueBehaviorUpdate(uint32_t behavior, uint32_t element) {
  ElementBehaviorUpdateNode(GuestRef<ElementValueBehavior>(behavior).base.named, element,
                            behavior + uint32_t(offsetof(ElementValueBehavior, node_scalar)),
                            behavior + uint32_t(offsetof(ElementValueBehavior, node_visible)));
}
TARN_GUEST_FUNCTION(ElementValueBehaviorUpdate);

// The four kind functions answer 1 to 4. The answers 3 and 4 agree with the kind values that
// ElementInputBehaviorCtor tests.
uint32_t ElementValueBehaviorKind(uint32_t) { return 1; }
TARN_GUEST_FUNCTION(ElementValueBehaviorKind);
uint32_t ElementInputBehaviorKind(uint32_t) { return 2; }
TARN_GUEST_FUNCTION(ElementInputBehaviorKind);
uint32_t ElementCheckBoxBehaviorKind(uint32_t) { return 3; }
TARN_GUEST_FUNCTION(ElementCheckBoxBehaviorKind);
uint32_t ElementRadioButtonBehaviorKind(uint32_t) { return 4; }
TARN_GUEST_FUNCTION(ElementRadioButtonBehaviorKind);

// Any kind other than 3 or 4 gets the plain input table. The value constructor has already stored
// its own table, so this store has to come after it.
uint32_t ElementInputBehaviorCtor(uint32_t behavior, uint32_t kind) {
  ElementValueBehaviorCtor(behavior);
  uint32_t table = g_element_input_behavior_table.address();
  if (kind == 3) table = g_element_check_box_behavior_table.address();
  if (kind == 4) table = g_element_radio_button_behavior_table.address();
  In(behavior).base.class_table = table;
  In(behavior).input_enabled = 1;
  return behavior;
}

// The handlers see every key, but their answer does not stop an arrow: with input enabled, keys 37
// to 40 still move the focus and return 1. For other keys, or with input disabled, the handlers'
// answer is returned.
uint32_t ElementInputBehaviorOnKeyDown(uint32_t behavior, uint32_t element, uint32_t event) {
  const uint32_t r = ElementHandlerStackDispatch6(element, event);
  // Read after the dispatch, so a change that a handler makes to the event record is what counts.
  const uint32_t code = Code(event);
  // The range test also keeps the table index within 0 to 3. Input is checked after the handlers
  // have run, so one that disables it suppresses the default at once.
  if (!InputEnabled(behavior) || code < kFirstArrow || code > kFirstArrow + 3) return r;
  ElementCategoryListVisit(element, kArrowDirections[code - kFirstArrow]);
  return 1;
}
TARN_GUEST_FUNCTION(ElementInputBehaviorOnKeyDown);

// Activate and cancel keys return 1 whatever the handlers answered. Any other key clears the
// pressed state and returns the handlers' answer; with input disabled the pressed state is left
// alone.
uint32_t ElementInputBehaviorOnKeyUp(uint32_t behavior, uint32_t element, uint32_t event) {
  const uint32_t r = ElementHandlerStackDispatch7(element, event);
  if (!InputEnabled(behavior)) return r;
  const uint32_t code = Code(event);
  if (IsActivate(code)) {
    ElementCallSlot<uint32_t>(element, kLinkSlotActivate);
    return 1;
  }
  if (IsCancel(code)) {
    ElementCallSlot<uint32_t>(element, kLinkSlotCancel);
    return 1;
  }
  ElementControlSetPressed(element, 0);
  return r;
}
TARN_GUEST_FUNCTION(ElementInputBehaviorOnKeyUp);

// The handlers' answer is dropped. The pointer functions return 0 when the behaviour acted and 1
// when input is disabled, unlike the key functions, which return 1 after acting.
uint32_t ElementInputBehaviorOnPress(uint32_t behavior, uint32_t element, uint32_t event) {
  ElementHandlerStackDispatch8(element, event);
  if (!InputEnabled(behavior)) return 1;
  ElementControlSetPressed(element, 1);
  return 0;
}
TARN_GUEST_FUNCTION(ElementInputBehaviorOnPress);

uint32_t ElementInputBehaviorOnRelease(uint32_t behavior, uint32_t element, uint32_t event) {
  ElementHandlerStackDispatch9(element, event);
  if (!InputEnabled(behavior)) return 1;
  // Cleared before activation, so code run by the activate slot already finds the control
  // released.
  ElementControlSetPressed(element, 0);
  ElementCallSlot<uint32_t>(element, kLinkSlotActivate);
  return 0;
}
TARN_GUEST_FUNCTION(ElementInputBehaviorOnRelease);

// Like a press, this notifies the handlers even with input disabled; only the hovered state
// depends on the flag.
uint32_t ElementInputBehaviorOnEnter(uint32_t behavior, uint32_t element) {
  ElementHandlerStackDispatch12(element);
  if (!InputEnabled(behavior)) return 1;
  ElementControlSetHovered(element, 1);
  return 0;
}
TARN_GUEST_FUNCTION(ElementInputBehaviorOnEnter);

uint32_t ElementInputBehaviorOnLeave(uint32_t behavior, uint32_t element) {
  ElementHandlerStackDispatch13(element);
  if (!InputEnabled(behavior)) return 1;
  ElementControlSetHovered(element, 0);
  // A pointer that leaves while held down gets no release here, so the pressed look has to end
  // along with the hovered one.
  ElementControlSetPressed(element, 0);
  return 0;
}
TARN_GUEST_FUNCTION(ElementInputBehaviorOnLeave);

void ElementInputBehaviorTablesStaticInit() {
  ElementClassTable& v = *g_element_value_behavior_table;
  // Copies the whole text table and then replaces five slots, so the text table must already be
  // filled. Slots not replaced keep the text behaviour's functions.
  v = *g_element_text_behavior_table;
  v.slots[kTargetSlotKind] = TARN_GUEST_ADDRESS(ElementValueBehaviorKind);
  v.slots[kTargetSlotBounds] = TARN_GUEST_ADDRESS(ElementValueBehaviorGetBounds);
  v.slots[kTargetSlotDraw] = TARN_GUEST_ADDRESS(ElementValueBehaviorDraw);
  v.slots[kTargetSlotAdvance] = TARN_GUEST_ADDRESS(ElementValueBehaviorRefresh);
  v.slots[kTargetSlotEnabledChanged] = TARN_GUEST_ADDRESS(ElementValueBehaviorUpdate);
  // Pairs each input table with its kind function, the one slot in which the three tables differ.
  const std::pair<bridge::PlacedGuestGlobal<ElementClassTable>*, uint32_t> inputs[] = {
      {&g_element_input_behavior_table, TARN_GUEST_ADDRESS(ElementInputBehaviorKind)},
      {&g_element_check_box_behavior_table, TARN_GUEST_ADDRESS(ElementCheckBoxBehaviorKind)},
      {&g_element_radio_button_behavior_table, TARN_GUEST_ADDRESS(ElementRadioButtonBehaviorKind)},
  };
  for (const auto& [table, kind] : inputs) {
    ElementClassTable& t = **table;
    // Copies the finished value table, so the replacements above must come before this loop. The
    // copy also brings the value kind, which the next store overwrites.
    t = v;
    t.slots[kTargetSlotKind] = kind;
    // These seven slots are shared, so check boxes and radio buttons run the same event functions
    // as plain input behaviours.
    t.slots[kTargetSlotKeyDown] = TARN_GUEST_ADDRESS(ElementInputBehaviorOnKeyDown);
    t.slots[kTargetSlotKeyUp] = TARN_GUEST_ADDRESS(ElementInputBehaviorOnKeyUp);
    t.slots[kTargetSlotPress] = TARN_GUEST_ADDRESS(ElementInputBehaviorOnPress);
    t.slots[kTargetSlotRelease] = TARN_GUEST_ADDRESS(ElementInputBehaviorOnRelease);
    t.slots[kTargetSlotEnter] = TARN_GUEST_ADDRESS(ElementInputBehaviorOnEnter);
    t.slots[kTargetSlotLeave] = TARN_GUEST_ADDRESS(ElementInputBehaviorOnLeave);
  }
}
TARN_GUEST_FUNCTION(ElementInputBehaviorTablesStaticInit);

}  // namespace tarn::ui
