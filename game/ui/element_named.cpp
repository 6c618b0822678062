/*
 * Keeps references to documents and nodes by name and supplies the handlers that drive the nodes
 * found. A reference owns a holder with a document name and a node key; resolving turns these into
 * an owner and a node, and setting the target stores both and writes their names back, so a later
 * resolve starts from the same words. The registry makes three contexts that hold nothing but a
 * class table, so their operations work only on the addresses and nodes passed in. It has to exist
 * before a reference is constructed, because the constructor copies context 0 out of it.
 */
#include "game/ui/element_binary_records.h"
#include "game/ui/element_named.h"

#include "game/ui/element_node.h"

#include <bit>
#include <string>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_document.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<be<uint32_t>> g_element_object_registry{"ui.element_object_registry"};
bridge::PlacedGuestGlobal<ElementBindingContextTables> g_element_binding_context_tables{
    "ui.element_binding_context_tables"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_named_table{"ui.element_named_table"};

namespace {

constexpr uint32_t kFreeFlag = 0x1;

// Resets the string to empty in-place form without freeing anything, so it suits fresh memory or a
// string whose heap buffer has already been released.
void NameHolderEmpty(ElementNameHolder& h) {
  h.text.length = 0;
  h.text.capacity = kNarrowStringInPlaceCapacity;
  h.text.text[0] = 0;
}

}  // namespace

// The holder keeps its own time here: the node and its clock are ignored. With a nonzero running
// byte, a clock of 1.5 and 0.25 elapsed give 1.75; with a zero byte the clock stays at 1.5.
void ElementHandlerAdvance(uint32_t, uint32_t clock, uint32_t running, uint32_t /*node*/, float /*node_clock*/,
                           float elapsed) {
  if (GuestRef<uint8_t>(running) != 0) GuestRef<be<float>>(clock) = GuestRef<be<float>>(clock) + elapsed;
}
TARN_GUEST_FUNCTION(ElementHandlerAdvance);

uint32_t ElementHandlerStartFlag(uint32_t) { return 1; }
TARN_GUEST_FUNCTION(ElementHandlerStartFlag);

// Goes through the node's class table rather than calling the plain advance, so a node class with
// its own update gets that one.
void ElementNodeStateForward(uint32_t, uint32_t node, float, float elapsed) {
  ElementCallSlot(node, kNodeSlotUpdate, elapsed);
}
TARN_GUEST_FUNCTION(ElementNodeStateForward);

void ElementNodeStateSetVisible(uint32_t, uint32_t node, uint32_t flag) { ElementNodeSetFlag7(node, flag); }
TARN_GUEST_FUNCTION(ElementNodeStateSetVisible);

void ElementNodeStateSetScalar(uint32_t, uint32_t node, float value) { ElementNodeSetScalar(node, value, 0); }
TARN_GUEST_FUNCTION(ElementNodeStateSetScalar);

// The flag goes in before the scalar, so the targets have been told whether they run by the time
// the children's clocks are set. The scalar is stored back so that the holder's copy agrees with
// the node's clock.
void ElementNodeStateApply(uint32_t, uint32_t out_scalar, uint32_t flag_address, uint32_t node, float value) {
  ElementNodeSetFlag7(node, GuestRef<uint8_t>(flag_address));
  ElementNodeSetScalar(node, value, 0);
  GuestRef<be<float>>(out_scalar) = value;
}
TARN_GUEST_FUNCTION(ElementNodeStateApply);

// The holder's values win on entry and the node's on exit. For a plain node, scalar 2.0, flag 1
// and 0.5 elapsed leave 2.5 in the holder; with flag 0 the scalar comes back as 2.0.
void ElementNodeStateSync(uint32_t, uint32_t scalar_address, uint32_t flag_address, uint32_t node, float,
                          float elapsed) {
  ElementNodeSetFlag7(node, GuestRef<uint8_t>(flag_address));
  ElementNodeSetScalar(node, GuestRef<be<float>>(scalar_address), 0);
  ElementCallSlot(node, kNodeSlotUpdate, elapsed);
  const ElementNode& n = GuestRef<ElementNode>(node);
  // Read only after the update, which may have moved the clock or changed the running flag.
  GuestRef<be<float>>(scalar_address) = float(n.clock);
  GuestRef<uint8_t>(flag_address) = (n.flags & ElementNodeFlags::kRunning) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(ElementNodeStateSync);

// A context has no members to tear down, so only bit 0 of the flags matters. The address is
// returned even when its memory has just been freed, and must then not be followed.
uint32_t ElementBindingContextDelete(uint32_t context, uint32_t flags) {
  if (flags & kFreeFlag) orvix::console::GuestFree(context);
  return context;
}
TARN_GUEST_FUNCTION(ElementBindingContextDelete);

// Fills each class table before making the context that points to it, so no context is reachable
// with empty slots. The tables are globals, and constructing another registry simply writes the
// same addresses again.
uint32_t ElementObjectRegistryCtor(uint32_t registry) {
  ElementObjectRegistry& r = GuestRef<ElementObjectRegistry>(registry);
  for (uint32_t i = 0; i < kElementHandlerCount; ++i) {
    // The three behaviours' operations are alike so far; each context keeps its own class.
    ElementClassTable& table = g_element_binding_context_tables->tables[i];
    table.slots[kHandlerSlotDelete] = TARN_GUEST_ADDRESS(ElementBindingContextDelete);
    table.slots[kHandlerSlotAdvance] = TARN_GUEST_ADDRESS(ElementHandlerAdvance);
    table.slots[kHandlerSlotForward] = TARN_GUEST_ADDRESS(ElementNodeStateForward);
    table.slots[kHandlerSlotStartFlag] = TARN_GUEST_ADDRESS(ElementHandlerStartFlag);
    table.slots[kHandlerSlotSetVisible] = TARN_GUEST_ADDRESS(ElementNodeStateSetVisible);
    table.slots[kHandlerSlotSetScalar] = TARN_GUEST_ADDRESS(ElementNodeStateSetScalar);
    table.slots[kHandlerSlotApply] = TARN_GUEST_ADDRESS(ElementNodeStateApply);
    table.slots[kHandlerSlotSync] = TARN_GUEST_ADDRESS(ElementNodeStateSync);
    const uint32_t context = MallocThunk(sizeof(ElementBindingContext));
    if (context != 0) {
      // Context i points at the i-th table of the global block: context 2 gets the block's address
      // plus two table sizes.
      GuestRef<ElementBindingContext>(context).class_table =
          g_element_binding_context_tables.address() + i * uint32_t(sizeof(ElementClassTable));
    }
    r.entries[i] = context;
  }
  return registry;
}

// The null test covers calls made while no registry exists; index 3 is the first one refused.
uint32_t ElementObjectRegistryAt(uint32_t registry, uint32_t index) {
  if (registry == 0 || index >= kElementHandlerCount) return 0;
  return GuestRef<ElementObjectRegistry>(registry).entries[index];
}

void ElementObjectRegistryDtor(uint32_t registry) {
  ElementObjectRegistry& r = GuestRef<ElementObjectRegistry>(registry);
  for (auto& entry : r.entries) {
    if (entry != 0u) ElementCallSlot(entry, kHandlerSlotDelete, kFreeFlag);
    // Clearing the entry means that a second pass finds nothing left to delete.
    entry = 0;
  }
}

// Overwrites the global pointer without looking at it, so each call needs a matching destroy
// before the next. When the allocation fails the pointer becomes 0 and later registrations store a
// null handler.
void ElementObjectRegistryCreate() {
  const uint32_t registry = MallocThunk(sizeof(ElementObjectRegistry));
  if (registry != 0) ElementObjectRegistryCtor(registry);
  *g_element_object_registry = registry;
}

// Objects hold copies of the context addresses and are not told of this, so they must not use
// their handlers afterwards.
void ElementObjectRegistryDestroy() {
  if (const uint32_t registry = *g_element_object_registry; registry != 0) {
    ElementObjectRegistryDtor(registry);
    orvix::console::GuestFree(registry);
  }
  *g_element_object_registry = 0;
}

void ElementRegister(uint32_t object, uint32_t index) {
  GuestRef<be<uint32_t>>(object + 4) = ElementObjectRegistryAt(*g_element_object_registry, index);
}

uint32_t ElementNameObjectCtor(uint32_t holder) {
  ElementNameHolder& h = GuestRef<ElementNameHolder>(holder);
  NameHolderEmpty(h);
  h.key = 0;
  return holder;
}

// The context document is tried first, and the list is searched only when its name differs. With
// text "menu", key 0 and a context named "Menu", the owner is the context, the node stays 0 and
// the result is 1. A result of 0 can still leave an owner written, when the document was found but
// the node was not.
uint32_t ElementNameObjectResolve(uint32_t holder, uint32_t out_owner, uint32_t out_node, uint32_t context,
                                  uint32_t list) {
  GuestRef<be<uint32_t>>(out_owner) = 0;
  GuestRef<be<uint32_t>>(out_node) = 0;
  const std::string name = ElementNarrowStringText(holder + uint32_t(offsetof(ElementNameHolder, text)));
  const uint32_t owner = context != 0 && ElementTextEqualsIgnoringCase(name, ElementDocumentName(context))
                             ? context
                             : ElementListFindByName(list, name);
  GuestRef<be<uint32_t>>(out_owner) = owner;
  // An empty name is let through without an owner: with key 0 it resolves to nothing and still
  // counts as success, while any other key fails below for want of a document to search.
  if (!name.empty() && owner == 0) return 0;
  const uint32_t key = GuestRef<ElementNameHolder>(holder).key;
  if (key == 0) return 1;
  const uint32_t node = owner != 0 ? ElementDocumentFindNodeById(owner, key) : 0;
  GuestRef<be<uint32_t>>(out_node) = node;
  return node != 0 ? 1 : 0;
}

// The two addresses are stored first, so a reference whose name has been released still gets its
// target and merely skips the write-back.
void ElementNamedSetTarget(uint32_t named, uint32_t owner, uint32_t node) {
  ElementNamed& n = GuestRef<ElementNamed>(named);
  n.owner = owner;
  n.target = node;
  const uint32_t holder = n.name;
  if (holder == 0) return;
  // Without an owner the name is empty, which reads back as the document alone.
  const std::string name = owner != 0 ? ElementDocumentName(owner) : std::string();
  if (!ElementNarrowStringAssign(holder + uint32_t(offsetof(ElementNameHolder, text)), name)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Named reference: no room for its owner's name ({} bytes)", name.size());
  }
  GuestRef<ElementNameHolder>(holder).key = node != 0 ? uint32_t(GuestRef<ElementNode>(node).name_id) : 0u;
}

// A failed holder allocation still yields a usable reference with name 0, which the other
// operations here test for.
uint32_t ElementNamedCtor(uint32_t named) {
  ElementNamed& n = GuestRef<ElementNamed>(named);
  n.class_table = g_element_named_table.address();
  n.target = 0;
  n.owner = 0;
  const uint32_t holder = MallocThunk(sizeof(ElementNameHolder));
  if (holder != 0) ElementNameObjectCtor(holder);
  GuestRef<ElementNamed>(named).name = holder;
  // Writes the handler word at +4, which is 0 if the registry or its first context is absent.
  ElementRegister(named, 0);
  return named;
}

void ElementNamedDtor(uint32_t named) {
  GuestRef<ElementNamed>(named).class_table = g_element_named_table.address();
  ElementNamedReleaseName(named);
  ElementBaseInit(named);
}

// Can be called again after the name is gone, since the pointer is cleared at the end; the
// destructor relies on this when a resolved reference has dropped its name early.
void ElementNamedReleaseName(uint32_t named) {
  if (const uint32_t holder = GuestRef<ElementNamed>(named).name; holder != 0) {
    ElementNameHolder& h = GuestRef<ElementNameHolder>(holder);
    if (h.text.capacity > kNarrowStringInPlaceCapacity) {
      // Past the in-place capacity, the first word of the text area is the heap buffer's address.
      // It must be read before the holder is emptied, because that writes a zero over its first
      // byte.
      orvix::console::GuestOperatorDelete(GuestRef<be<uint32_t>>(holder + offsetof(ElementNarrowString, text)));
    }
    NameHolderEmpty(h);
    orvix::console::GuestOperatorDelete(holder);
  }
  GuestRef<ElementNamed>(named).name = 0;
}

uint32_t ElementNamedDelete(uint32_t named, uint32_t flags) {
  ElementNamedDtor(named);
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(named);
  return named;
}
TARN_GUEST_FUNCTION(ElementNamedDelete);

// Has to run before a reference is deleted or visited through its class table, since the
// constructor stores only the table's address.
void ElementNamedTablesStaticInit() {
  g_element_named_table->slots[0] = TARN_GUEST_ADDRESS(ElementNamedDelete);
  g_element_named_table->slots[kClassSlotAccept] = TARN_GUEST_ADDRESS(ElementAcceptBinding);
}
TARN_GUEST_FUNCTION(ElementNamedTablesStaticInit);

}  // namespace tarn::ui
