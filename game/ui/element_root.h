// The element framework's root class and global slots as the element owner uses them: the root's
// constructor and destructor (its circular list, child list, screen size and lock), the service
// record, the object slot, the set-up object and global slot B, each holding one of the owner's
// service objects, and the small framework objects the service classes create.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// The game's service objects the framework holds in its root slot: the target, reader, action and
// stream factories, all owned.
struct ElementRootServices {
  orvix::be<uint32_t> class_table;  // slot 0: the deleting destructor
  orvix::be<uint32_t> target_factory;
  orvix::be<uint32_t> reader_factory;
  orvix::be<uint32_t> action_factory;
  orvix::be<uint32_t> stream_factory;
};
static_assert(offsetof(ElementRootServices, target_factory) == 4 && sizeof(ElementRootServices) == 20);

// A small framework object: a class table and one word.
struct ElementSmallObject {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> word;
};
static_assert(sizeof(ElementSmallObject) == 8);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_element_root_slot;  // ElementRootServices, or 0
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_root_services_table;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_element_object_slot;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_element_setup_object;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_element_global_slot_b;  // ElementGlobalSlotBGet
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_root_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_small_object_table;

// Root part of an owner: root class table, an empty circular list (its sentinel allocated
// through MallocThunk; 0 when that fails), child list empty, screen 640 x 480, the object registry made, lock initialised.
void ElementRootCtor(uint32_t root);
// Destroys the listed documents, frees the list's nodes and sentinel, the drawing state and the
// object registry; the root's class table stays the root's.
void ElementRootDtor(uint32_t root);
// Frees every node of the owned list (MallocThunk's, so the runtime heap's), keeping the sentinel;
// the objects are not touched.
void ElementOwnedListClear(uint32_t root);
// The root slot takes a new record of the four factories (0 when it cannot be had: the factories
// are then no one's). Destroy deletes the record through its class and clears the slot; the record's
// destruction frees the target and action factories' storage and deletes the reader and stream
// factories through their classes.
void ElementRootCreate(uint32_t target_factory, uint32_t reader_factory, uint32_t action_factory,
                       uint32_t stream_factory);
uint32_t ElementTreeGetRoot();
void ElementRootDestroy();
// The root record's forwarders: the target factory's CreateExtra (its slot 4), the reader
// factory's CreateReaderB and the stream factory's CreateStream; 0 without root or factory.
uint32_t ElementRootCreateExtra(uint32_t root);
// The reader factory's CreateReaderA: a markup reader of (context, name, element list), or 0.
uint32_t ElementRootCreateMarkupReader(uint32_t root, uint32_t document, uint32_t name_text, uint32_t list);
// A new object of the kind from the object factory (its slot 0), or 0 without root or factory or
// when the factory makes none.
uint32_t ElementRootFactoryCreate(uint32_t root, uint32_t kind);
uint32_t ElementRootCreateReader(uint32_t root, uint32_t document, uint32_t base_text, uint32_t list);
uint32_t ElementRootCreateStream(uint32_t root);

// The interface system base's documents (the owner's list at +8: sentinel, then the count).
// LoadDocument (class slot 1): a new document under a copy of the name, read by the root's binary
// reader from base text + name and kept at the end of the list, the drawing state's reference size
// then the document's; 0 when it cannot be made, opened or read (a file that breaks the format
// included), nothing kept. UnloadDocument (slot 2): every list node holding the document goes, the
// document is destroyed (0: nothing) and the caller's pointer cleared.
uint32_t ElementDocumentLoad(uint32_t root, uint32_t base_text, uint32_t name_text);
void ElementDocumentUnload(uint32_t root, uint32_t document_slot);
inline constexpr uint32_t kOwnerSlotDocumentUnload = 2;
uint32_t ElementRootServicesDelete(uint32_t record, uint32_t flags);
// The other slots' tear-downs delete what they hold (class operation 0 with flags 1) and clear
// them; slot B's also frees the named entries of its registry.
void ElementServiceTeardown();
void ElementGlobalSlotBTeardown();
void ElementSetupObjectSet(uint32_t object);
uint32_t ElementGlobalSlotBGet();
// The framework's small object (class table, word cleared) and its destructor.
void ElementSmallObjectCtor(uint32_t object);
void ElementSmallObjectDtor(uint32_t object);

}  // namespace tarn::ui
