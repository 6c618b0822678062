/*
 * Turns the names held throughout a document into direct targets by walking it as a visitor.
 * ElementLinkResolverRun places a resolver in a guest stack frame and hands it to the document's
 * Accept; the objects met come back through the visitor table, whose methods lead from the
 * document to nodes, elements, targets, key records and actions. All of them share that one
 * resolver, which carries the document, the document list and the count of failures. A failed
 * lookup does not end the walk: it is counted, and the reference is left without a target.
 */
#include "game/ui/element_link_resolver.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_actions.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_document.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_named.h"
#include "game/ui/element_node.h"
#include "game/ui/element_object_lists.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_range.h"
#include "game/ui/element_records.h"
#include "game/ui/element_text_behavior.h"
#include "game/ui/element_text.h"
#include "game/ui/element_text_entry.h"
#include "game/ui/natives/interface_pages.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementVisitorTable> g_element_link_resolver_table{"ui.element_link_resolver_table"};

namespace {

// An object the walk meets hands itself to the resolver through its Accept; one without Accept
// holds nothing to resolve.
void Visit(uint32_t object, uint32_t slot, uint32_t resolver) {
  // The null test has to come first, since looking up a slot needs an object. The slot is a
  // parameter because documents, targets and the other classes each name their own Accept slot.
  if (object == 0 || ElementSlotTarget(object, slot) == 0) return;
  ElementCallSlot<uint32_t>(object, slot, resolver);
}

// The pointers of a vector, read again before each step: nothing here changes them.
template <typename F>
void ForEachPointer(uint32_t vector, F&& f) {
  // Null entries are handed on as well; the callbacks in use pass them to Visit, which drops them.
  for (uint32_t i = 0; i < PtrVectorSize(vector); ++i) {
    f(uint32_t(GuestRef<be<uint32_t>>(GuestRef<ElementPtrVector>(vector).begin + 4 * i)));
  }
}

}  // namespace

void ElementLinkResolveBinding(uint32_t resolver, uint32_t binding);

namespace {

// Every named reference of the record, in field order, is resolved; then their names, no longer
// needed, are released.
void ResolveNamedParts(uint32_t resolver, uint32_t record, std::initializer_list<size_t> offsets) {
  // Resolving reads the name, so no name may be released before its reference has been through
  // ElementLinkResolveBinding. The offsets are those of ElementNamed fields within the record.
  for (const size_t offset : offsets) ElementLinkResolveBinding(resolver, record + uint32_t(offset));
  for (const size_t offset : offsets) ElementNamedReleaseName(record + uint32_t(offset));
}

}  // namespace

uint32_t ElementLinkResolverCtor(uint32_t resolver, uint32_t document, uint32_t list) {
  // The count of failures starts at 0. Document and list are only borrowed: they are the scope in
  // which names, pages and fonts are looked up.
  GuestRef<ElementLinkResolver>(resolver) = {g_element_link_resolver_table.address(), 0u, document, list};
  return resolver;
}

void ElementLinkResolveDocument(uint32_t resolver, uint32_t document) {
  // The vector lies inside the document, so its address is the document's plus the field offset;
  // no pointer is followed to reach it.
  ForEachPointer(document + uint32_t(offsetof(ElementDocument, nodes)),
                 [&](uint32_t node) { Visit(node, kClassSlotAccept, resolver); });
}
TARN_GUEST_FUNCTION(ElementLinkResolveDocument);

void ElementLinkResolveNode(uint32_t resolver, uint32_t node) {
  ForEachPointer(node + uint32_t(offsetof(ElementNode, links)),
                 [&](uint32_t element) { Visit(element, kClassSlotAccept, resolver); });
}
TARN_GUEST_FUNCTION(ElementLinkResolveNode);

void ElementLinkResolveElement(uint32_t resolver, uint32_t element) {
  // A target has an Accept slot of its own, unlike the key records below, which use the class
  // slot.
  Visit(GuestRef<ElementChildLink>(element).target, kTargetSlotAccept, resolver);
  for (int32_t i = 0; i < ElementListCount(element); ++i) {
    // The list is fetched inside the loop, where the count has already shown that there is an
    // entry to read.
    const uint32_t list = GuestRef<ElementChildLink>(element).entries;
    Visit(GuestRef<be<uint32_t>>(GuestRef<ElementPtrVector>(list).begin + 4 * uint32_t(i)), kClassSlotAccept, resolver);
  }
}
TARN_GUEST_FUNCTION(ElementLinkResolveElement);

void ElementLinkResolveRange(uint32_t resolver, uint32_t range) {
  constexpr size_t kFirst = offsetof(ElementRange, bindings), kSize = sizeof(ElementNamed);
  // The offsets below are written out one by one, so a change in the number of parts must stop the
  // build until the list matches it.
  static_assert(kRangeParts == 4);
  ResolveNamedParts(resolver, range, {kFirst, kFirst + kSize, kFirst + 2 * kSize, kFirst + 3 * kSize});
}
TARN_GUEST_FUNCTION(ElementLinkResolveRange);

void ElementLinkResolveCharTarget(uint32_t resolver, uint32_t entry) {
  // This has to come before the caret is read: its target is filled in by the resolving. A caret
  // that was not found has target 0 and is skipped.
  ResolveNamedParts(resolver, entry,
                    {offsetof(ElementTextEntryBehavior, text_node), offsetof(ElementTextEntryBehavior, caret_node)});
  // The caret shows only while the entry has the input focus.
  if (const uint32_t caret = GuestRef<ElementTextEntryBehavior>(entry).caret_node.target; caret != 0) {
    ElementNodeSetFlag6(caret, 0, 0);
  }
}
TARN_GUEST_FUNCTION(ElementLinkResolveCharTarget);

void ElementLinkResolveTextLink(uint32_t resolver, uint32_t behavior) {
  // The reference is visited as an object with its own class table. Unlike ResolveNamedParts, this
  // method does not release its name.
  Visit(behavior + uint32_t(offsetof(ElementTextBehavior, named)), kClassSlotAccept, resolver);
}
TARN_GUEST_FUNCTION(ElementLinkResolveTextLink);
void ElementLinkResolveLayoutElement(uint32_t resolver, uint32_t list_box) {
  // The three templates are independent references: one that fails adds one failure and does not
  // keep the others from being resolved.
  ResolveNamedParts(resolver, list_box,
                    {offsetof(ElementListBox, rows_template), offsetof(ElementListBox, header_template),
                     offsetof(ElementListBox, footer_template)});
}
TARN_GUEST_FUNCTION(ElementLinkResolveLayoutElement);

void ElementLinkResolveBinding(uint32_t resolver, uint32_t binding) {
  const uint32_t holder = GuestRef<ElementNamed>(binding).name;
  // A reference without a name is no failure and keeps the target it already has.
  if (holder == 0) return;
  const ElementLinkResolver& r = GuestRef<ElementLinkResolver>(resolver);
  bridge::GuestStackFrame frame;
  // Two guest words for the result: the target at out and its companion at out + 4, both passed on
  // to ElementNamedSetTarget.
  const uint32_t out = frame.Allocate(8);
  if (ElementNameObjectResolve(holder, out, out + 4, r.document, r.document_list) == 0) {
    GuestRef<ElementLinkResolver>(resolver).failures = r.failures + 1;
  }
  // A failure stores none too, so nothing keeps what an earlier pass found.
  ElementNamedSetTarget(binding, GuestRef<be<uint32_t>>(out), GuestRef<be<uint32_t>>(out + 4));
}
TARN_GUEST_FUNCTION(ElementLinkResolveBinding);

void ElementLinkResolveRecord16(uint32_t resolver, uint32_t record) {
  // A key record is walked only for its actions; one without an action list has nothing to
  // resolve.
  const uint32_t actions = GuestRef<ElementChildEntry>(record).actions;
  if (actions == 0) return;
  ForEachPointer(actions, [&](uint32_t action) { Visit(action, kClassSlotAccept, resolver); });
}
TARN_GUEST_FUNCTION(ElementLinkResolveRecord16);

void ElementLinkResolveObjectLists(uint32_t resolver, uint32_t lists) {
  for (uint32_t category = 0; category < kObjectListCategories; ++category) {
    // The count takes the category second, while the access takes the index second and the
    // category third; swapping them would still compile.
    for (uint32_t i = 0; i < ElementObjectListsCount(lists, category); ++i) {
      Visit(ElementObjectListsAt(lists, i, category), kClassSlotAccept, resolver);
    }
  }
}
TARN_GUEST_FUNCTION(ElementLinkResolveObjectLists);

void ElementLinkResolvePartHolder(uint32_t resolver, uint32_t holder) {
  const uint32_t target = GuestRef<ElementPartHolder>(holder).target;
  const ElementLinkResolver& r = GuestRef<ElementLinkResolver>(resolver);
  // The target is already an address here, not a name, so the check is whether a page in the list
  // or the document owns it. An empty holder is no failure.
  if (target == 0 || ElementListFindPageOwner(r.document_list, r.document, target) != 0) return;
  // Cleared so that later users find no target instead of one that no page owns.
  GuestRef<ElementPartHolder>(holder).target = 0;
  GuestRef<ElementLinkResolver>(resolver).failures = r.failures + 1;
}
TARN_GUEST_FUNCTION(ElementLinkResolvePartHolder);

// The action records: each names its node right after its class table.
void ElementLinkResolveAction(uint32_t resolver, uint32_t action) {
  ResolveNamedParts(resolver, action, {offsetof(ElementNamedAction, named)});
}
TARN_GUEST_FUNCTION(ElementLinkResolveAction);

void ElementLinkResolveText(uint32_t resolver, uint32_t text) {
  const uint32_t font = GuestRef<ElementText>(text).font;
  const ElementLinkResolver& r = GuestRef<ElementLinkResolver>(resolver);
  // The same rule as for a part holder: a font found among the pages stays, no font is fine, and
  // an unknown one is cleared and counted.
  if (font == 0 || ElementPageFindEntry(r.document_list, r.document, font) != 0) return;
  GuestRef<ElementText>(text).font = 0;
  GuestRef<ElementLinkResolver>(resolver).failures = r.failures + 1;
}
TARN_GUEST_FUNCTION(ElementLinkResolveText);

// The classes whose records hold no references (keyframe records, the overlay's flag pair, and
// any other a document may hold) are passed over.
void ElementLinkResolveNothing(uint32_t, uint32_t) {}
TARN_GUEST_FUNCTION(ElementLinkResolveNothing);

void ElementLinkResolverTablesStaticInit() {
  ElementVisitorTable& v = *g_element_link_resolver_table;
  // The delete slot stays 0: the resolver lives in a stack frame and is not deleted through its
  // table.
  v = {};
  // The default goes into every slot after the delete slot first, and the assignments below
  // replace it where there is work to do. Run later, this loop would wipe them out.
  for (uint32_t slot = kVisitorSlotDelete + 1; slot < kVisitorSlotCount; ++slot) {
    v.slots[slot] = TARN_GUEST_ADDRESS(ElementLinkResolveNothing);
  }
  const uint32_t node = TARN_GUEST_ADDRESS(ElementLinkResolveNode);
  v.slots[kVisitorSlotDocument] = TARN_GUEST_ADDRESS(ElementLinkResolveDocument);
  v.slots[kVisitorSlotBinding] = TARN_GUEST_ADDRESS(ElementLinkResolveBinding);
  v.slots[kVisitorSlotRange] = TARN_GUEST_ADDRESS(ElementLinkResolveRange);
  v.slots[kVisitorSlotCharTarget] = TARN_GUEST_ADDRESS(ElementLinkResolveCharTarget);
  v.slots[kVisitorSlotTextLink] = TARN_GUEST_ADDRESS(ElementLinkResolveTextLink);
  v.slots[kVisitorSlotLayoutElement] = TARN_GUEST_ADDRESS(ElementLinkResolveLayoutElement);
  v.slots[kVisitorSlotElement] = TARN_GUEST_ADDRESS(ElementLinkResolveElement);
  v.slots[kVisitorSlotKey] = TARN_GUEST_ADDRESS(ElementLinkResolveRecord16);
  v.slots[kVisitorSlotObjectLists] = TARN_GUEST_ADDRESS(ElementLinkResolveObjectLists);
  v.slots[kVisitorSlotPartHolder] = TARN_GUEST_ADDRESS(ElementLinkResolvePartHolder);
  // These four action kinds share one method because each keeps its reference at the offset of
  // ElementNamedAction's named field.
  for (const uint32_t slot : {kVisitorSlotNamedValue, kVisitorSlotShowAction, kVisitorSlotHideAction,
                              kVisitorSlotNamedFlags}) {
    v.slots[slot] = TARN_GUEST_ADDRESS(ElementLinkResolveAction);
  }
  v.slots[kVisitorSlotTextTarget] = TARN_GUEST_ADDRESS(ElementLinkResolveText);
  // Controls, check boxes and radio buttons are walked as plain elements, through their target and
  // key list.
  for (const uint32_t slot : {kVisitorSlotControl, kVisitorSlotCheckBox, kVisitorSlotRadioButton}) {
    v.slots[slot] = TARN_GUEST_ADDRESS(ElementLinkResolveElement);
  }
  // Every node class walks its elements; the step tables and pair values hold no references.
  for (uint32_t slot : {kVisitorSlotNode, kVisitorSlotContainer, kVisitorSlotNodePair16, kVisitorSlotStepNode,
                        kVisitorSlotStepNodeB}) {
    v.slots[slot] = node;
  }
}
TARN_GUEST_FUNCTION(ElementLinkResolverTablesStaticInit);

uint32_t ElementLinkResolverRun(uint32_t document, uint32_t list) {
  bridge::GuestStackFrame frame;
  const uint32_t resolver = frame.Allocate(sizeof(ElementLinkResolver));
  ElementLinkResolverCtor(resolver, document, list);
  // A null document, or one without Accept, is not walked, and the result is then 0.
  Visit(document, kDocumentSlotAccept, resolver);
  // Read after the walk, since the visits raise it: two names not found and one unknown font give
  // 3. A result of 0 means that no lookup failed, not that there was anything to look up.
  return GuestRef<ElementLinkResolver>(resolver).failures;
}

}  // namespace tarn::ui
