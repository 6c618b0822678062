// References to nodes by name: the name, the node it stands for once resolved, and the handler
// that drives the node for the holder. Holders embed them (a list box has three); the handlers
// are the object registry's three binding contexts, made with the system base.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

struct ElementNamed {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> handler;  // the registry's context 0
  orvix::be<uint32_t> target;   // the node the name stands for; 0 until resolved
  orvix::be<uint32_t> owner;    // the document whose node it is; 0 until resolved
  orvix::be<uint32_t> name;     // ElementNameHolder, or 0 when it could not be made
};
static_assert(offsetof(ElementNamed, target) == 8 && offsetof(ElementNamed, name) == 16);
static_assert(sizeof(ElementNamed) == 20);

// What a reference names: the owning document's name and the id word of one of its nodes (0 for
// the document alone).
struct ElementNameHolder {
  ElementNarrowString text;
  orvix::be<uint32_t> key;
};
static_assert(offsetof(ElementNameHolder, key) == 28 && sizeof(ElementNameHolder) == 32);

// The binding contexts' slots: 2 advances a node for a holder (holder's clock address,
// running-flag address, node, clock, elapsed); 5 answers the start flag of a visual state
// applied to the node. 1, 4, 6 and 7 are the node-state adapter's: they set a node's running
// flag and scalar from a holder's values, and the sync hands the node's back.
enum ElementHandlerSlot : uint32_t {
  kHandlerSlotDelete = 0,
  kHandlerSlotSetVisible = 1,
  kHandlerSlotAdvance = 2,
  kHandlerSlotForward = 3,
  kHandlerSlotSetScalar = 4,
  kHandlerSlotStartFlag = 5,
  kHandlerSlotApply = 6,
  kHandlerSlotSync = 7,
};
inline constexpr uint32_t kElementHandlerCount = 3;
// The object registry: the three binding contexts, each an object of its class table alone, one
// per behaviour and shared by every binding; the registry owns them.
struct ElementObjectRegistry {
  orvix::be<uint32_t> entries[kElementHandlerCount];
};
static_assert(sizeof(ElementObjectRegistry) == 12);
struct ElementBindingContextTables {
  ElementClassTable tables[kElementHandlerCount];
};
struct ElementBindingContext {
  orvix::be<uint32_t> class_table;
};
// The framework's registry pointer, set while the system base lives.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_element_object_registry;
extern bridge::PlacedGuestGlobal<ElementBindingContextTables> g_element_binding_context_tables;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_named_table;

// Makes the three contexts (a failed allocation leaves its entry null); registry.
uint32_t ElementObjectRegistryCtor(uint32_t registry);
// The context of index; 0 for an index outside 0 to 2 (indices come from interface files).
uint32_t ElementObjectRegistryAt(uint32_t registry, uint32_t index);
// Destroys the three contexts through their deleting destructors.
void ElementObjectRegistryDtor(uint32_t registry);
// The system base's registry: made and stored in the pointer, destroyed and the pointer cleared.
void ElementObjectRegistryCreate();
void ElementObjectRegistryDestroy();
// Stores the registry's context of index as the object's context (its word at +4); an index the
// registry has no entry for stores 0.
void ElementRegister(uint32_t object, uint32_t index);
uint32_t ElementBindingContextDelete(uint32_t context, uint32_t flags);

// An empty name and key 0; holder.
uint32_t ElementNameObjectCtor(uint32_t holder);
// The document and node the holder names, written to the two outputs (0 when not found): a name
// equal to the context document's ignoring case is that document, else the list's document of that
// name. 1 when resolved: the owner found (or the name empty) and, for a key other than 0, a node of
// the owner with that id word.
uint32_t ElementNameObjectResolve(uint32_t holder, uint32_t out_owner, uint32_t out_node, uint32_t context,
                                  uint32_t list);
// Stores the resolved document and node, and writes their name and id word back into the holder
// (an empty name and 0 without them).
void ElementNamedSetTarget(uint32_t named, uint32_t owner, uint32_t node);

uint32_t ElementNamedCtor(uint32_t named);
void ElementNamedDtor(uint32_t named);
uint32_t ElementNamedDelete(uint32_t named, uint32_t flags);
// Frees the name object (its text's heap buffer first) and clears the pointer; once resolved the
// reference needs no name.
void ElementNamedReleaseName(uint32_t named);
// Slot 0 of the reference's class table.
void ElementNamedTablesStaticInit();

// The contexts' operations: the holder's clock runs on by the elapsed time while its running flag
// is set; the start flag is 1.
void ElementHandlerAdvance(uint32_t handler, uint32_t clock, uint32_t running, uint32_t node, float node_clock,
                           float elapsed);
uint32_t ElementHandlerStartFlag(uint32_t handler);
// The contexts' fourth operation (ElementNodeStateAdapter's Forward): the node's own update (its
// operation 2) with elapsed; its clock argument is not read.
void ElementNodeStateForward(uint32_t handler, uint32_t node, float node_clock, float elapsed);
// The node-state adapter's other operations. SetVisible: the node's running flag; SetScalar: its
// scalar (children not re-synced). Apply: both, the flag read from flag_address, and the scalar
// also written to out_scalar. Sync: the holder's flag and scalar (at their addresses) into the
// node, the node's own update with elapsed, then the node's scalar and running flag back into them.
void ElementNodeStateSetVisible(uint32_t handler, uint32_t node, uint32_t flag);
void ElementNodeStateSetScalar(uint32_t handler, uint32_t node, float value);
void ElementNodeStateApply(uint32_t handler, uint32_t out_scalar, uint32_t flag_address, uint32_t node, float value);
void ElementNodeStateSync(uint32_t handler, uint32_t scalar_address, uint32_t flag_address, uint32_t node,
                          float node_clock, float elapsed);

}  // namespace tarn::ui
