/*
 * Builds check boxes and radio buttons on the shared control by copying its class table and
 * replacing a few slots. Activation calls the element's own set-checked slot, so a radio button
 * clears its group before the common setter stores the byte and tells the behaviour.
 */
#include "game/ui/element_check_box.h"

#include <unordered_set>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_binary_records.h"
#include "game/ui/element_calls.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_check_box_table{"ui.element_check_box_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_radio_button_table{"ui.element_radio_button_table"};

namespace {

ElementCheckBox& Box(uint32_t element) { return GuestRef<ElementCheckBox>(element); }
uint8_t Flags(uint32_t element) { return Box(element).base.base.flags; }
bool Enabled(uint32_t element) { return (Flags(element) & ElementLinkFlags::kEnabled) != 0; }

}  // namespace

// The class table is stored after the base constructor so that this class's table is the one that
// stays. The checked byte is written directly, so construction sends no state-change notification.
uint32_t ElementCheckBoxCtor(uint32_t element, uint32_t behaviour) {
  ElementControlCtor(element, behaviour);
  Box(element).base.base.class_table = g_element_check_box_table.address();
  Box(element).checked = 0;
  return element;
}

uint32_t ElementRadioButtonCtor(uint32_t element, uint32_t behaviour) {
  ElementCheckBoxCtor(element, behaviour);
  Box(element).base.base.class_table = g_element_radio_button_table.address();
  return element;
}

uint32_t ElementCheckBoxVisualState(uint32_t element) {
  const uint32_t look = ElementControlVisualState(element);
  // An unchecked look of 2 becomes 7 once checked.
  return Box(element).checked != 0 ? look + kLookCheckedOffset : look;
}
TARN_GUEST_FUNCTION(ElementCheckBoxVisualState);

void ElementCheckBoxSetChecked(uint32_t element, uint32_t value) {
  const uint8_t checked = uint8_t(value);
  if (Box(element).checked == checked) return;
  // Stored before the notification, so a behaviour that reads the element back sees the new state.
  Box(element).checked = checked;
  if (const uint32_t behaviour = Box(element).base.base.target; behaviour != 0) {
    TargetEnabledChanged(behaviour, element);
  }
}
TARN_GUEST_FUNCTION(ElementCheckBoxSetChecked);

void ElementRadioButtonSetChecked(uint32_t element, uint32_t value) {
  // Tests the same low byte the setter stores: 0x100 counts as 0 and leaves the group alone.
  if (uint8_t(value) != 0) ElementRadioGroupClear(element);
  ElementCheckBoxSetChecked(element, value);
}
TARN_GUEST_FUNCTION(ElementRadioButtonSetChecked);

uint32_t ElementCheckBoxActivate(uint32_t element) {
  if (!Enabled(element)) return 0;
  // The state changes before the control's activation runs, which therefore sees the new value.
  ElementCallSlot(element, kLinkSlotSetChecked, uint32_t{Box(element).checked == 0 ? 1u : 0u});
  return ElementControlActivate(element);
}
TARN_GUEST_FUNCTION(ElementCheckBoxActivate);

uint32_t ElementRadioButtonActivate(uint32_t element) {
  if (!Enabled(element) || Box(element).checked != 0) return 0;
  ElementCallSlot(element, kLinkSlotSetChecked, uint32_t{1});
  return ElementControlActivate(element);
}
TARN_GUEST_FUNCTION(ElementRadioButtonActivate);

bool ElementIsRadioButton(uint32_t element) {
  // The element is read only as a link here, because a neighbour may be of another kind. The null
  // test must come first: asking the kind reads the target's class table.
  const uint32_t behaviour = GuestRef<ElementChildLink>(element).target;
  return behaviour != 0 && TargetKind(behaviour) == 4;
}

void ElementRadioGroupClear(uint32_t element) {
  // Each frame is a button and the next of its four links to follow: the order of a recursive
  // walk that goes into a neighbour as soon as it clears it.
  struct Frame {
    uint32_t button;
    uint32_t next_link;
  };
  std::vector<Frame> work{{element, 0}};
  // Starting with the element itself keeps a ring of links from coming back and clearing it.
  std::unordered_set<uint32_t> visited{element};
  while (!work.empty()) {
    Frame& top = work.back();
    if (top.next_link == 4) {
      work.pop_back();
      continue;
    }
    // The link index advances before the push below, so this frame resumes at its next link. The
    // push may move the frames, so top must not be used after it.
    const uint32_t neighbour = Box(top.button).base.neighbours[top.next_link++];
    if (neighbour == 0 || !ElementIsRadioButton(neighbour) || !visited.insert(neighbour).second) continue;
    // A neighbour already unchecked notifies nobody, but the walk still continues through it.
    ElementCheckBoxSetChecked(neighbour, 0);
    work.push_back({neighbour, 0});
  }
}

void ElementCheckBoxTablesStaticInit() {
  ElementClassTable& box = *g_element_check_box_table;
  box = *g_element_control_table;
  box.slots[kClassSlotAccept] = TARN_GUEST_ADDRESS(ElementCheckBoxAccept);
  box.slots[kLinkSlotVisualState] = TARN_GUEST_ADDRESS(ElementCheckBoxVisualState);
  box.slots[kLinkSlotSetChecked] = TARN_GUEST_ADDRESS(ElementCheckBoxSetChecked);
  box.slots[kLinkSlotActivate] = TARN_GUEST_ADDRESS(ElementCheckBoxActivate);
  ElementClassTable& radio = *g_element_radio_button_table;
  // Copied after the box's slots are set, so the radio button keeps the check box's visual state
  // operation.
  radio = box;
  radio.slots[kClassSlotAccept] = TARN_GUEST_ADDRESS(ElementRadioButtonAccept);
  radio.slots[kLinkSlotSetChecked] = TARN_GUEST_ADDRESS(ElementRadioButtonSetChecked);
  radio.slots[kLinkSlotActivate] = TARN_GUEST_ADDRESS(ElementRadioButtonActivate);
}
TARN_GUEST_FUNCTION(ElementCheckBoxTablesStaticInit);

}  // namespace tarn::ui
