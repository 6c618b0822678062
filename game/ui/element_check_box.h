// Check boxes (kind 3) and radio buttons (kind 4): a control with one more byte, checked. A check
// box toggles it when activated; a radio button only sets it, and setting it clears every other
// radio button reached from it through neighbour links that pass only through radio buttons.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_child.h"

namespace tarn::ui {

struct ElementCheckBox {
  ElementControl base;
  uint8_t checked;  // 0 or 1
  uint8_t padding81[3];
};
static_assert(offsetof(ElementCheckBox, checked) == 80 && sizeof(ElementCheckBox) == 84);

// A checked box's looks: its unchecked look plus this.
inline constexpr uint32_t kLookCheckedOffset = 5;

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_check_box_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_radio_button_table;
// After the control's table, which these copy.
void ElementCheckBoxTablesStaticInit();

uint32_t ElementCheckBoxCtor(uint32_t element, uint32_t behaviour);
uint32_t ElementRadioButtonCtor(uint32_t element, uint32_t behaviour);
// ElementControlVisualState while unchecked, else the same tests giving 5 to 9.
uint32_t ElementCheckBoxVisualState(uint32_t element);
// Stores the low byte of value; only a change reaches the behaviour's state-change notification.
void ElementCheckBoxSetChecked(uint32_t element, uint32_t value);
// A non-zero value clears the element's group first.
void ElementRadioButtonSetChecked(uint32_t element, uint32_t value);
// 0 when disabled (and, for a radio button, when already checked); else the element's set-checked
// operation with the new value, then ElementControlActivate's answer.
uint32_t ElementCheckBoxActivate(uint32_t element);
uint32_t ElementRadioButtonActivate(uint32_t element);
// Clears the radio buttons reached from element depth first, links up, down, left, right, each
// once; element itself is never cleared. An explicit work list: a group of any length takes no
// host stack.
void ElementRadioGroupClear(uint32_t element);
// The kind the element's behaviour reports is 4.
bool ElementIsRadioButton(uint32_t element);

}  // namespace tarn::ui
