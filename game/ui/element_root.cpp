/*
 * Builds and tears down the interface's owner object, loads and unloads its documents, and keeps
 * the record of factories that make their readers. A load creates a document, reads it with a
 * binary reader, falls back to a markup reader when the binary parse fails, and links the document
 * into the owner's circular list only once it has been read. Two different objects are called root
 * here: the constructor, destructor, list and document functions take the owner, while the
 * creating forwarders take the service record in g_element_root_slot. ElementRootCreate must have
 * set that record before a load, or no reader can be had and the load returns 0.
 */
#include "game/ui/element_root.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_binary_reader.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_document.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_named.h"
#include "game/ui/element_owner.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_element_root_slot{"ui.element_root_slot"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_root_services_table{"ui.element_root_services_table"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_element_object_slot{"ui.element_object_slot"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_element_setup_object{"ui.element_setup_object"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_element_global_slot_b{"ui.element_global_slot_b"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_root_table{"ui.element_root_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_small_object_table{"ui.element_small_object_table"};

namespace {

constexpr uint32_t kDeleteSlot = 0;
// The flags argument of a class's slot 0: bit 0 asks the destructor to free the object's storage
// as well, as ElementRootServicesDelete below does.
constexpr uint32_t kDeleteAndFree = 1;

constexpr uint32_t kTargetFactorySlotExtra = 4;
constexpr uint32_t kObjectFactorySlotCreate = 0;  // (kind) -> a new object

// Appends the document at the end of the system base's list; false when no node can be had.
bool DocumentListAppend(uint32_t root, uint32_t document) {
  const uint32_t sentinel = GuestRef<render::ElementOwner>(root).owned_list;
  if (sentinel == 0) return false;
  const uint32_t node = MallocThunk(sizeof(render::ElementOwnedNode));
  if (node == 0) return false;
  // The old tail is read before the sentinel's previous link is overwritten. In an empty list it
  // is the sentinel itself, so the line that links the tail to the node then sets the sentinel's
  // next, and the first document needs no case of its own.
  const uint32_t last = GuestRef<render::ElementOwnedNode>(sentinel).previous;
  GuestRef<render::ElementOwnedNode>(node) = {sentinel, last, document};
  GuestRef<render::ElementOwnedNode>(last).next = node;
  GuestRef<render::ElementOwnedNode>(sentinel).previous = node;
  GuestRef<render::ElementOwner>(root).owned_count = GuestRef<render::ElementOwner>(root).owned_count + 1;
  return true;
}

// Deletes the object through its own class (null: nothing).
void ObjectDelete(uint32_t object) {
  if (object != 0) ElementCallSlot(object, kDeleteSlot, kDeleteAndFree);
}

}  // namespace

void ElementRootCtor(uint32_t root) {
  render::ElementOwner& o = GuestRef<render::ElementOwner>(root);
  o.class_table = g_element_root_table.address();
  const uint32_t sentinel = MallocThunk(sizeof(render::ElementOwnedNode));
  // An empty list is a sentinel linked to itself both ways. If the allocation fails, owned_list
  // stays 0, DocumentListAppend refuses each document and every later load on this owner returns
  // 0.
  if (sentinel != 0) GuestRef<render::ElementOwnedNode>(sentinel) = {sentinel, sentinel, 0};
  o.owned_list = sentinel;
  o.owned_count = 0;
  ElementLayerStackInit(root + uint32_t(offsetof(render::ElementOwner, base_draw_layer)), 1, 1);
  o.screen_width = kOwnerScreenWidth;
  o.screen_height = kOwnerScreenHeight;
  ElementDrawStateCreate();
  ElementObjectRegistryCreate();
  orvix::console::RtlInitializeCriticalSection(root + uint32_t(offsetof(render::ElementOwner, text_lock)));
}

namespace {

// The address of the owner's list field, not of the sentinel it holds. Readers get it to reach the
// documents already loaded; the document being read is not in the list yet.
uint32_t DocumentList(uint32_t root) { return root + uint32_t(offsetof(render::ElementOwner, owned_list)); }

}  // namespace

void ElementOwnedListClear(uint32_t root) {
  const uint32_t sentinel = GuestRef<render::ElementOwner>(root).owned_list;
  if (sentinel == 0) return;
  uint32_t node = GuestRef<render::ElementOwnedNode>(sentinel).next;
  // The count bounds the walk: a list whose links were broken ends there.
  const uint32_t count = GuestRef<render::ElementOwner>(root).owned_count;
  for (uint32_t i = 0; i < count && node != sentinel && node != 0; ++i) {
    // The link is read before the node is freed, because the node's memory may not be touched
    // afterwards.
    const uint32_t next = GuestRef<render::ElementOwnedNode>(node).next;
    orvix::console::GuestFree(node);
    node = next;
  }
  // The sentinel is linked to itself again, so the list is empty but usable and DocumentListAppend
  // can follow at once.
  GuestRef<render::ElementOwnedNode>(sentinel) = {sentinel, sentinel, 0};
  GuestRef<render::ElementOwner>(root).owned_count = 0;
}

void ElementRootDtor(uint32_t root) {
  render::ElementOwner& o = GuestRef<render::ElementOwner>(root);
  // From here on, calls through the object's class table reach the root's class, whatever table a
  // derived owner had installed.
  o.class_table = g_element_root_table.address();
  if (const uint32_t sentinel = o.owned_list; sentinel != 0) {
    const uint32_t count = o.owned_count;
    uint32_t node = GuestRef<render::ElementOwnedNode>(sentinel).next;
    for (uint32_t i = 0; i < count && node != sentinel && node != 0; ++i) {
      const uint32_t document = GuestRef<render::ElementOwnedNode>(node).object;
      // The walk steps on before the document's destructor runs. The nodes stay allocated through
      // the whole loop and are freed together by ElementOwnedListClear, while the drawing state
      // and the object registry still exist for the destructors.
      node = GuestRef<render::ElementOwnedNode>(node).next;
      if (document != 0) ElementCallSlot(document, kDocumentSlotDelete, kDeleteAndFree);
    }
    ElementOwnedListClear(root);
  }
  ElementDrawStateDestroy();
  if (GuestRef<render::ElementOwner>(root).owned_list != 0) orvix::console::GuestFree(o.owned_list);
  // The main layer stack's storage goes; its screens are neither told nor destroyed.
  if (o.base_draw_layer.begin != 0u) core::HeapFreeLocked(o.base_draw_layer.begin);
  // The layer record is cleared along with the storage it pointed to, so no freed address stays in
  // the owner.
  o.base_draw_layer = render::ElementLayer{};
  o.owned_list = 0;
  o.owned_count = 0;
  ElementObjectRegistryDestroy();
}

void ElementRootCreate(uint32_t target_factory, uint32_t reader_factory, uint32_t action_factory,
                       uint32_t stream_factory) {
  // When this allocation fails the slot receives 0, and the forwarders below then answer 0 instead
  // of calling a factory.
  const uint32_t record = MallocThunk(sizeof(ElementRootServices));
  if (record != 0) {
    GuestRef<ElementRootServices>(record) = {g_element_root_services_table.address(), target_factory, reader_factory,
                                             action_factory, stream_factory};
  }
  *g_element_root_slot = record;
}

uint32_t ElementTreeGetRoot() { return *g_element_root_slot; }

void ElementRootDestroy() {
  // The record's class slot 0 leads to ElementRootServicesDelete, which also disposes of the
  // factories the record owns.
  ObjectDelete(*g_element_root_slot);
  *g_element_root_slot = 0;
}

uint32_t ElementRootCreateExtra(uint32_t root) {
  const uint32_t factory = root != 0 ? uint32_t(GuestRef<ElementRootServices>(root).target_factory) : 0;
  // A factory whose class leaves this slot empty counts as having no such object to give: the
  // answer is 0 and no call is made. The other forwarders keep the same rule.
  if (factory == 0 || ElementSlotTarget(factory, kTargetFactorySlotExtra) == 0) return 0;
  return ElementCallSlot<uint32_t>(factory, kTargetFactorySlotExtra);
}

uint32_t ElementRootFactoryCreate(uint32_t root, uint32_t kind) {
  const uint32_t factory = root != 0 ? uint32_t(GuestRef<ElementRootServices>(root).action_factory) : 0;
  if (factory == 0 || ElementSlotTarget(factory, kObjectFactorySlotCreate) == 0) return 0;
  return ElementCallSlot<uint32_t>(factory, kObjectFactorySlotCreate, kind);
}

uint32_t ElementRootCreateReader(uint32_t root, uint32_t document, uint32_t base_text, uint32_t list) {
  const uint32_t factory = root != 0 ? uint32_t(GuestRef<ElementRootServices>(root).reader_factory) : 0;
  if (factory == 0 || ElementSlotTarget(factory, kReaderFactorySlotCreateB) == 0) return 0;
  return ElementCallSlot<uint32_t>(factory, kReaderFactorySlotCreateB, document, base_text, list);
}

uint32_t ElementRootCreateMarkupReader(uint32_t root, uint32_t document, uint32_t name_text, uint32_t list) {
  const uint32_t factory = root != 0 ? uint32_t(GuestRef<ElementRootServices>(root).reader_factory) : 0;
  if (factory == 0 || ElementSlotTarget(factory, kReaderFactorySlotCreateA) == 0) return 0;
  return ElementCallSlot<uint32_t>(factory, kReaderFactorySlotCreateA, document, name_text, list);
}

uint32_t ElementRootCreateStream(uint32_t root) {
  const uint32_t factory = root != 0 ? uint32_t(GuestRef<ElementRootServices>(root).stream_factory) : 0;
  if (factory == 0 || ElementSlotTarget(factory, kStreamFactorySlotCreate) == 0) return 0;
  return ElementCallSlot<uint32_t>(factory, kStreamFactorySlotCreate);
}

namespace {

// A page that is not in the binary form is read as markup: the file whole through the data source,
// then the page's markup reading with its references resolved. False when the file does not open
// or parse; references left unresolved are logged and the page is kept.
bool MarkupPageRead(uint32_t root, uint32_t document, uint32_t base_text, uint32_t name_text) {
  const auto base = orvix::console::ReadGuestText(base_text);
  const auto name = orvix::console::ReadGuestText(name_text);
  if (!base || !name) return false;
  // Both kinds of root meet in this call: the service record supplies the reader factory, and the
  // owner supplies the list of documents.
  const uint32_t reader = ElementRootCreateMarkupReader(ElementTreeGetRoot(), document, name_text, DocumentList(root));
  if (reader == 0) return false;
  // The file is opened by the joined text with no separator added, so the base must end in its
  // own: "ui/" and "main" give "ui/main". The reader itself was created with the name alone.
  const ElementGuestText path(*base + *name);
  const bool parsed = path.address() != 0 && MarkupReaderLoadFile(reader, path.address()) != 0;
  if (parsed) {
    // The document hands itself to the reader only after the file has parsed. The unresolved count
    // must be read before the reader is deleted below.
    ElementCallSlot(document, kDocumentSlotAccept, reader);
    if (const uint32_t unresolved = GuestRef<MarkupReader>(reader).unresolved_count; unresolved != 0) {
      ORVIX_LOG_WARN(core::CoreLog(), "Interface page {}: {} references stay unresolved", *name, unresolved);
    }
  }
  ElementCallSlot(reader, 0, kDeleteAndFree);
  return parsed;
}

}  // namespace

// Nothing is left behind on failure: until DocumentListAppend succeeds this function alone owns
// the document, and each failing path deletes it through its class.
uint32_t ElementDocumentLoad(uint32_t root, uint32_t base_text, uint32_t name_text) {
  const auto name = orvix::console::ReadGuestText(name_text);
  if (!name) return 0;
  const uint32_t document = ElementDocumentCreate(name_text);
  if (document == 0) return 0;
  const uint32_t reader = ElementRootCreateReader(ElementTreeGetRoot(), document, base_text, DocumentList(root));
  if (reader == 0) {
    ElementCallSlot(document, kDocumentSlotDelete, kDeleteAndFree);
    return 0;
  }
  bool kept = false;
  // Only a failed parse leads to the markup attempt. A file that parses as binary but turns out
  // invalid while the document reads itself is dropped without one, which is why validity is asked
  // after the accept call and before the reader is deleted.
  if (ElementReaderParse(reader, *name)) {
    ElementCallSlot(document, kDocumentSlotAccept, reader);
    ElementReaderClose(reader);
    kept = !ElementReaderInvalid(reader) && DocumentListAppend(root, document);
    ElementCallSlot(reader, 0, kDeleteAndFree);
  } else {
    ElementCallSlot(reader, 0, kDeleteAndFree);
    // The same document object is filled by the second reader, and the binary reader is gone
    // before that one is created.
    kept = MarkupPageRead(root, document, base_text, name_text) && DocumentListAppend(root, document);
  }
  if (!kept) {
    ElementCallSlot(document, kDocumentSlotDelete, kDeleteAndFree);
    return 0;
  }
  // The last successful load decides the size, and a failed load leaves it as it was. The height
  // is narrowed to a signed 16-bit value, so it must not exceed 32767.
  if (const uint32_t state = *g_element_draw_state; state != 0) {
    GuestRef<ElementDrawState>(state).screen_width = GuestRef<ElementDocument>(document).width.get();
    GuestRef<ElementDrawState>(state).screen_height = int16_t(GuestRef<ElementDocument>(document).height.get());
  }
  return document;
}
TARN_GUEST_FUNCTION(ElementDocumentLoad);

// The second argument is the address of the caller's variable, not the document, so that the
// variable can be cleared at the end.
void ElementDocumentUnload(uint32_t root, uint32_t document_slot) {
  const uint32_t document = GuestRef<be<uint32_t>>(document_slot);
  const uint32_t sentinel = GuestRef<render::ElementOwner>(root).owned_list;
  if (sentinel != 0) {
    uint32_t node = GuestRef<render::ElementOwnedNode>(sentinel).next;
    while (node != sentinel && node != 0) {
      // The node is copied whole because it may be freed below while its next link is still
      // needed. The walk goes on after a match: unloading A from a list A, B, A leaves B and takes
      // the count from 3 to 1.
      const render::ElementOwnedNode n = GuestRef<render::ElementOwnedNode>(node);
      if (n.object == document) {
        GuestRef<render::ElementOwnedNode>(n.previous).next = n.next;
        GuestRef<render::ElementOwnedNode>(n.next).previous = n.previous;
        orvix::console::GuestFree(node);
        GuestRef<render::ElementOwner>(root).owned_count = GuestRef<render::ElementOwner>(root).owned_count - 1;
      }
      node = n.next;
    }
  }
  // The document is destroyed after its nodes are unlinked, so its destructor runs with the
  // document no longer in the list.
  if (document != 0) ElementCallSlot(document, kDocumentSlotDelete, kDeleteAndFree);
  GuestRef<be<uint32_t>>(document_slot) = 0;
}
TARN_GUEST_FUNCTION(ElementDocumentUnload);

uint32_t ElementRootServicesDelete(uint32_t record, uint32_t flags) {
  ElementRootServices& r = GuestRef<ElementRootServices>(record);
  // The target and action factories are released as plain storage with no destructor call, unlike
  // the two deleted through their classes below. A factory class that needs a destructor does not
  // belong in either of these fields.
  for (const uint32_t plain : {uint32_t(r.target_factory), uint32_t(r.action_factory)}) {
    if (plain != 0) orvix::console::GuestFree(plain);
  }
  ObjectDelete(GuestRef<ElementRootServices>(record).reader_factory);
  ObjectDelete(GuestRef<ElementRootServices>(record).stream_factory);
  // The fields are zeroed because with flag bit 0 clear the record outlives this call. It then
  // owns nothing, and a second deletion finds no factory to release.
  GuestRef<ElementRootServices>(record) = ElementRootServices{g_element_root_services_table.address(), 0, 0, 0, 0};
  if (flags & kDeleteAndFree) orvix::console::GuestFree(record);
  return record;
}
TARN_GUEST_FUNCTION(ElementRootServicesDelete);


// The slot becomes the object's owner: ElementServiceTeardown deletes whatever it holds through
// the object's class.
void ElementSetupObjectSet(uint32_t object) { *g_element_setup_object = object; }

uint32_t ElementGlobalSlotBGet() { return *g_element_global_slot_b; }

void ElementServiceTeardown() {
  ObjectDelete(*g_element_setup_object);
  *g_element_setup_object = 0;
}

void ElementGlobalSlotBTeardown() {
  ObjectDelete(*g_element_global_slot_b);
  *g_element_global_slot_b = 0;
}

void ElementSmallObjectCtor(uint32_t object) {
  GuestRef<ElementSmallObject>(object) = {g_element_small_object_table.address(), 0};
}

void ElementSmallObjectDtor(uint32_t object) {
  // Only the class table goes back to the base class's; the object's storage is left to the
  // caller.
  GuestRef<ElementSmallObject>(object).class_table = g_scripted_object_base_table.address();
}

}  // namespace tarn::ui
