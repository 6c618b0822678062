/*
 * Makes the owner's two default handlers on demand and hands out counted references to them. The
 * handlers differ only in their class table, and both tables are filled alike: slot 0 deletes and
 * the other slots answer 0. The tables must be filled before a handler is called through them,
 * since a handler stores only its table's address.
 */
#include "game/ui/natives/interface_default_handlers.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/movie_commands.h"
#include "game/ui/element_records.h"
#include "game/ui/element_handlers.h"
#include "orvix/console/heaps.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_default_handler_controls_table{"ui.default_handler_controls_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_default_handler_screen_table{"ui.default_handler_screen_table"};

namespace {

constexpr uint32_t kDeleteFlag = 1;

}  // namespace

// The address is returned even when the block has been freed, so after a call with bit 0 set it
// must not be followed.
uint32_t DefaultHandlerDelete(uint32_t handler, uint32_t flags) {
  if ((flags & kDeleteFlag) != 0) orvix::console::GuestFree(handler);
  return handler;
}
TARN_GUEST_FUNCTION(DefaultHandlerDelete);

// Every notification: not taken.
uint32_t DefaultHandlerPass() { return 0; }
TARN_GUEST_FUNCTION(DefaultHandlerPass);

void InterfaceDefaultHandlerTablesStaticInit() {
  for (ElementClassTable* t : {&*g_default_handler_controls_table, &*g_default_handler_screen_table}) {
    t->slots[0] = TARN_GUEST_ADDRESS(DefaultHandlerDelete);
    for (uint32_t s = 1; s < kElementClassSlotCount; ++s) t->slots[s] = TARN_GUEST_ADDRESS(DefaultHandlerPass);
  }
}
TARN_GUEST_FUNCTION(InterfaceDefaultHandlerTablesStaticInit);

// The kind is used as an index into the owner's reference slots, 4 bytes each, so its values must
// match their order.
uint32_t InterfaceDefaultHandlerTake(uint32_t owner, InterfaceDefaultHandler which) {
  const uint32_t slot = owner + uint32_t(offsetof(ElementOwner, handler_references)) + 4 * uint32_t(which);
  if (GuestRef<orvix::be<uint32_t>>(slot) == 0u) {
    const uint32_t block = orvix::console::GuestMalloc(sizeof(ElementHandler));
    if (block != 0) {
      const uint32_t table = which == kDefaultHandlerControls ? g_default_handler_controls_table.address()
                                                              : g_default_handler_screen_table.address();
      // The count starts at 0 and the assignment to the slot adds the owner's reference; the
      // caller's comes after it, so a first call leaves the count at 2.
      GuestRef<ElementHandler>(block) = {table, 0u, 1, {}};
    }
    core::RefPtrAssign(slot, block);  // the owner's reference
  }
  const uint32_t handler = GuestRef<orvix::be<uint32_t>>(slot);
  ElementRefAdd(handler);
  return handler;
}

}  // namespace tarn::ui
