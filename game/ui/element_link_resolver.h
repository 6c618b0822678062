// The pass after a binary document is read: a visitor that walks the document's nodes, their
// elements and the elements' targets, and resolves every named binding it meets against the
// document and the documents loaded before it. Each binding that stays unresolved is counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_binary_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

struct ElementLinkResolver {
  orvix::be<uint32_t> class_table;  // g_element_link_resolver_table (ElementVisitorSlot)
  orvix::be<uint32_t> failures;
  orvix::be<uint32_t> document;
  orvix::be<uint32_t> document_list;  // the system base's ElementDocumentList
};
static_assert(offsetof(ElementLinkResolver, document) == 8 && sizeof(ElementLinkResolver) == 16);

extern bridge::PlacedGuestGlobal<ElementVisitorTable> g_element_link_resolver_table;
void ElementLinkResolverTablesStaticInit();

uint32_t ElementLinkResolverCtor(uint32_t resolver, uint32_t document, uint32_t list);
// The visitor operations: the document and every node walk their elements; an element hands its
// target, then each of its records, the resolver; the range hands it its part bindings; a binding is resolved.
void ElementLinkResolveDocument(uint32_t resolver, uint32_t document);
void ElementLinkResolveNode(uint32_t resolver, uint32_t node);
void ElementLinkResolveElement(uint32_t resolver, uint32_t element);
void ElementLinkResolveRange(uint32_t resolver, uint32_t range);
// The scroll bar's four part references, the text entry's text and caret nodes (a resolved caret
// starts hidden) and the list box's three templates are resolved and their names released.
void ElementLinkResolveCharTarget(uint32_t resolver, uint32_t entry);
// The kind-0 target (and kinds 1 to 4 on it): its binding.
void ElementLinkResolveTextLink(uint32_t resolver, uint32_t behavior);
void ElementLinkResolveLayoutElement(uint32_t resolver, uint32_t list_box);
// A binding's name resolved against the document and the list; a miss is counted and stores none.
void ElementLinkResolveBinding(uint32_t resolver, uint32_t binding);
// A keyframe record's actions and every object of the object lists (list 0 first) are visited,
// the counts read again before each step.
void ElementLinkResolveRecord16(uint32_t resolver, uint32_t record);
void ElementLinkResolveObjectLists(uint32_t resolver, uint32_t lists);
// A part holder's target must be an object of the document or of a document of the list; else it
// becomes none and is counted.
void ElementLinkResolvePartHolder(uint32_t resolver, uint32_t holder);
// The named node of an action record (hide, show, value, flags).
void ElementLinkResolveAction(uint32_t resolver, uint32_t action);
// A text's font must be an entry (shared or named) of the document or of a document of the list;
// else it becomes none and is counted.
void ElementLinkResolveText(uint32_t resolver, uint32_t text);
// Runs the pass over the document: the number of bindings left unresolved.
uint32_t ElementLinkResolverRun(uint32_t document, uint32_t list);

}  // namespace tarn::ui
