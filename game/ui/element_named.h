// References to nodes by name: the name, the node it stands for once resolved, and the handler
// that drives the node for the holder. Holders embed them (a list box has three); the handlers
// are the framework's three stateless handler objects, made with the owner.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

struct ElementNamed {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> handler;  // handler-table entry 0
  orvix::be<uint32_t> target;   // the node the name stands for; 0 until resolved
  orvix::be<uint32_t> word12;
  orvix::be<uint32_t> name;     // ElementNameHolder, or 0 when it could not be made
};
static_assert(offsetof(ElementNamed, target) == 8 && offsetof(ElementNamed, name) == 16);
static_assert(sizeof(ElementNamed) == 20);

struct ElementNameHolder {
  ElementNarrowString text;
  orvix::be<uint32_t> word28;
};
static_assert(offsetof(ElementNameHolder, word28) == 28 && sizeof(ElementNameHolder) == 32);

// Handler slots: 2 advances a node for a holder (holder's clock address, running-flag address,
// node, clock, elapsed); 5 answers the start flag of a visual state applied to the node.
enum ElementHandlerSlot : uint32_t { kHandlerSlotDelete = 0, kHandlerSlotAdvance = 2, kHandlerSlotStartFlag = 5 };
inline constexpr uint32_t kElementHandlerCount = 3;
struct ElementHandlerObjects {
  orvix::be<uint32_t> class_table[kElementHandlerCount];  // each handler is its class table alone
};
struct ElementHandlerTableRecord {
  orvix::be<uint32_t> entries[kElementHandlerCount];
};
extern bridge::PlacedGuestGlobal<ElementHandlerObjects> g_element_handlers;
extern bridge::PlacedGuestGlobal<ElementHandlerTableRecord> g_element_handler_table;  // ElementHandlerTable
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_handler_class;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_named_table;

// Makes the three handlers and fills the table (the owner's construction calls it).
void ElementHandlerTableCreate();
// Stores handler-table entry index at +4 of the object.
void ElementRegister(uint32_t object, uint32_t index);

uint32_t ElementNamedCtor(uint32_t named);
void ElementNamedDtor(uint32_t named);
uint32_t ElementNamedDelete(uint32_t named, uint32_t flags);
// Slot 0 of the reference's class table.
void ElementNamedTablesStaticInit();

// The handler's operations: the holder's clock runs on by the elapsed time while its running flag
// is set; the start flag is 1.
void ElementHandlerAdvance(uint32_t handler, uint32_t clock, uint32_t running, uint32_t node, float node_clock,
                           float elapsed);
uint32_t ElementHandlerStartFlag(uint32_t handler);

}  // namespace tarn::ui
