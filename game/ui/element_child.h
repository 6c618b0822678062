// The framework's child elements as the node base drives them: the clock and the advance reach
// the child's target, and the vectors' length error is raised.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_records.h"

namespace tarn::ui {

// The interactive element of kinds 2, 3, 4, 9, 10 and 12: the element, its neighbours' ids, its handler
// stack and its neighbours in directions 0 to 3. Its state is the element's flag byte (+25,
// ElementLinkFlags): enabled, pressed, highlighted (kFocused: the container's current element) and
// hovered (kHighlighted), with preferred in bit 7.
struct ElementControl {
  ElementChildLink base;
  be<uint32_t> link_ids[4];
  be<uint32_t> handler_allocator;
  ElementPtrVector handlers;
  be<uint32_t> neighbours[4];
  uint8_t word76;
  uint8_t padding77[3];
};
static_assert(offsetof(ElementControl, handlers) == 48 && offsetof(ElementControl, neighbours) == 60);
static_assert(sizeof(ElementControl) == 80);
inline constexpr uint8_t kControlPreferred = 0x80;
// The looks a control's state gives (ElementControlVisualState).
enum ElementControlLook : uint32_t { kLookNormal = 0, kLookPressed = 1, kLookDisabled = 2, kLookHighlighted = 3, kLookHovered = 4 };

// Enter (slot 3): an enabled control becomes highlighted, its target hears of it, its handlers'
// Enter walk answers. Leave (slot 4) clears highlighted whatever enabled is. Activate (slot 5) and
// ActivateAlternate (slot 6) walk the handlers of an enabled control. 0 otherwise.
uint32_t ElementControlGainFocus(uint32_t control);
uint32_t ElementControlLoseFocus(uint32_t control);
uint32_t ElementControlActivate(uint32_t control);
uint32_t ElementControlCancel(uint32_t control);
// Pressed and hovered change only on an enabled control and only when they differ; the target
// hears of each change.
void ElementControlSetPressed(uint32_t control, uint8_t on);
void ElementControlSetHovered(uint32_t control, uint8_t on);
uint32_t ElementControlVisualState(uint32_t control);
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_control_table;
inline constexpr uint8_t kElementChildStartState = 0x80;
inline constexpr uint32_t kElementStepWordKept = 0x0001FFFF;  // the top 15 bits start cleared

// The element of the kind (0 to 12 but 7) with its target (ElementTargetCreateByKind with the root
// services record, which may give none): kinds 2, 3, 4, 9, 10 and 12 a control (3 and 4 the check box
// and radio button), the others a plain element. 0 for the other kinds and when the element's own storage
// cannot be had (no target is made then).
constexpr bool ElementKindIsControl(uint32_t kind) {
  return kind == 2 || kind == 3 || kind == 4 || kind == 9 || kind == 10 || kind == 12;
}
uint32_t ElementCreateByKind(uint32_t root, uint32_t kind);
// The control part of an element on cleared storage: the control's class, the behaviour, the
// start state, enabled.
uint32_t ElementControlCtor(uint32_t control, uint32_t behaviour);
// The control's deleting destructor: its target (through the target's class) and its storage.
uint32_t ElementControlDelete(uint32_t control, uint32_t flags);
// Also fills the tables of the key values and the framework's own targets.
void ElementControlTablesStaticInit();

// The node's clock reaches the child element: ElementSetTime with the node's rate (sync: run the
// reached key's actions), and ElementAdvance (flag: run them).
void ElementChildSetClock(uint32_t child, int32_t step_length, uint32_t sync, float clock);
void ElementChildAdvance(uint32_t child, int32_t step_length, uint32_t flag, float clock, float elapsed);
// Follows the host's neighbours in the direction (0 up, 1 down, 2 left, 3 right), skipping
// disabled ones, to the first enabled one; when that is another control, the host leaves (slot 4)
// and it enters (slot 3). The walk stops at a 0 link, at the host, and after kNeighbourWalkLimit
// steps (a cycle of disabled controls missing the host), which count as a 0 link. The control
// that holds the focus afterwards: the one reached, else the host.
inline constexpr uint32_t kNeighbourWalkLimit = 4096;
uint32_t ElementCategoryListVisit(uint32_t host, uint32_t direction);

// The standard length error of vectors: logged; the caller leaves its vector as it was.
void ElementRaiseError();

}  // namespace tarn::ui
