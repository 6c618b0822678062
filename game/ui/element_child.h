// The framework's child elements as the node base drives them, in their least form: the clock
// and the advance reach the child's target, the update pass is recorded, and the vectors' length
// error is raised. Each records its call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_records.h"

namespace tarn::ui {

// The interactive element of kinds 2, 9, 10 and 12: the child base, its handler vector, its
// neighbours up, down, left and right, and its focus flags.
struct ElementControl {
  ElementChildLink base;
  be<uint32_t> words28[4];
  be<uint32_t> handler_allocator;
  ElementPtrVector handlers;
  be<uint32_t> neighbours[4];
  uint8_t control_flags;  // ElementControlFlags
  uint8_t padding77[3];
};
static_assert(offsetof(ElementControl, handlers) == 48 && offsetof(ElementControl, neighbours) == 60);
static_assert(offsetof(ElementControl, control_flags) == 76 && sizeof(ElementControl) == 80);
struct ElementControlFlags {
  static constexpr uint8_t kFocus = 0x10;
  static constexpr uint8_t kNavigable = 0x40;
};
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_control_table;
inline constexpr uint8_t kElementChildStartState = 0x80;
inline constexpr uint32_t kElementStepWordKept = 0x0001FFFF;  // the top 15 bits start cleared

// The element of the kind with its target: kinds 2, 9, 10 and 12 a control; kind 10's target the
// list box (options 0, 1, 0), or none when it cannot be made. 0 for the other kinds and when the
// element cannot be made.
uint32_t ElementCreateByKind(uint32_t owner, uint32_t kind);
// The control's deleting destructor: its target (through the target's class) and its storage.
uint32_t ElementControlDelete(uint32_t control, uint32_t flags);
void ElementControlTablesStaticInit();

// Target slot 7 with the clock.
void ElementChildSetClock(uint32_t child, int32_t step_length, uint32_t sync, float clock);
// Target slot 6 with the clock and the elapsed time.
void ElementChildAdvance(uint32_t child, int32_t step_length, uint32_t flag, float clock, float elapsed);
// Recorded; the target draws itself through its draw slot when its class has one.
void ElementChildUpdate(uint32_t child);
// Follows the host's neighbours in the direction (0 up, 1 down, 2 left, 3 right) to the first
// navigable one; when that is another element, the host loses focus (slot 4) and it gains it
// (slot 3). The walk stops at a 0 link and after as many steps as a chain can hold without a loop.
void ElementCategoryListVisit(uint32_t host, uint32_t direction);

// The standard length error of vectors: logged; the caller leaves its vector as it was.
void ElementRaiseError();

}  // namespace tarn::ui
