// The value behaviour (kind 1) keeps a copy of its node's scalar and pushes it back before the
// node draws or is measured; the input behaviour (kinds 2 to 4) adds the reactions of an
// interactive element to keys, the pointer and hovering. Check boxes (3) and radio buttons (4)
// are input behaviours with their own class tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_text_behavior.h"

namespace tarn::ui {

struct ElementValueBehavior {
  ElementTextBehavior base;
  be<float> node_scalar;
  uint8_t node_visible;  // bit 7 of the node's flags
  uint8_t padding81[3];
};
static_assert(offsetof(ElementValueBehavior, node_scalar) == 76 && offsetof(ElementValueBehavior, node_visible) == 80);
static_assert(sizeof(ElementValueBehavior) == 84);

struct ElementInputBehavior {
  ElementTextBehavior base;
  be<float> node_scalar;
  uint8_t node_visible;
  uint8_t input_enabled;  // 0: the events only reach the element's handlers
  uint8_t padding82[2];
};
static_assert(offsetof(ElementInputBehavior, node_scalar) == offsetof(ElementValueBehavior, node_scalar));
static_assert(offsetof(ElementInputBehavior, input_enabled) == 81 && sizeof(ElementInputBehavior) == 84);

// The scalar a behaviour's copy starts with.
inline constexpr float kElementBehaviorStartScalar = 0.0f;

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_value_behavior_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_input_behavior_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_check_box_behavior_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_radio_button_behavior_table;
// After the text behaviour's table, which these copy.
void ElementInputBehaviorTablesStaticInit();

uint32_t ElementValueBehaviorCtor(uint32_t behavior);
// With a node: its scalar becomes the copy first.
void ElementValueBehaviorDraw(uint32_t behavior);
uint32_t ElementValueBehaviorGetBounds(uint32_t behavior, uint32_t rect);
// With a node: its registration entry advances it for the copy (the clock and elapsed time pass
// through as the caller gave them).
void ElementValueBehaviorRefresh(uint32_t behavior, float time, float dt);
// With a node of type 2 or 3: the node takes the step of the element's visual state, and the
// copy takes the node's scalar and running bit.
void ElementValueBehaviorUpdate(uint32_t behavior, uint32_t element);
// What the value behaviour and the text entry do with the node of a reference: the copy's scalar
// and visible byte are at scalar and visible.
// Operation 5 of the reference's registration entry: whether a step change starts the node.
uint32_t ElementBehaviorStartFlag(const ElementNamed& ref);
void ElementBehaviorRefreshNode(const ElementNamed& ref, uint32_t scalar, uint32_t visible, float time, float dt);
void ElementBehaviorUpdateNode(const ElementNamed& ref, uint32_t element, uint32_t scalar, uint32_t visible);

// The input behaviour of kind 2, 3 or 4 (its class table); behavior.
uint32_t ElementInputBehaviorCtor(uint32_t behavior, uint32_t kind);

// Each first lets the element's handler stack see the event. Keys (6): 37 to 40 move the focus
// left, up, right, down and answer 1. Keys (7): 13 and 47 activate, 27, 48 and 52 cancel (1);
// any other code lets go of the pressed bit. Press (8) sets pressed, release (9) clears it and
// activates, enter (12) and leave (13) set and clear hovered (leave also pressed); these four
// answer 0 when input is enabled and 1 when it is not. A disabled behaviour changes nothing.
uint32_t ElementInputBehaviorOnKeyDown(uint32_t behavior, uint32_t element, uint32_t event);
uint32_t ElementInputBehaviorOnKeyUp(uint32_t behavior, uint32_t element, uint32_t event);
uint32_t ElementInputBehaviorOnPress(uint32_t behavior, uint32_t element, uint32_t event);
uint32_t ElementInputBehaviorOnRelease(uint32_t behavior, uint32_t element, uint32_t event);
uint32_t ElementInputBehaviorOnEnter(uint32_t behavior, uint32_t element);
uint32_t ElementInputBehaviorOnLeave(uint32_t behavior, uint32_t element);

}  // namespace tarn::ui
