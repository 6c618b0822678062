// The element owner's two default handlers, lent to the elements that scripts name: each is made
// on first use (a 12-byte ElementHandler, enabled, held by the owner's slot) and shared from then
// on. Neither takes a notification: each passes every one on to the older handlers, so an element
// behaves as before it was lent one.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"

namespace tarn::ui {

enum InterfaceDefaultHandler : uint32_t {
  kDefaultHandlerControls = 0,  // lent to a screen's controls
  kDefaultHandlerScreen = 1,    // lent to a screen itself
};

extern bridge::PlacedGuestGlobal<ElementClassTable> g_default_handler_controls_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_default_handler_screen_table;
void InterfaceDefaultHandlerTablesStaticInit();

// The owner's handler of that kind with one more reference for the caller to hand on, made when
// the owner's slot is empty; 0 (the slot left empty) when the heap has no room for it.
uint32_t InterfaceDefaultHandlerTake(uint32_t owner, InterfaceDefaultHandler which);

}  // namespace tarn::ui
