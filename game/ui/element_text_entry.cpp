/*
 * Runs an editable text field whose state is the edited string, a saved copy for cancelling, and a
 * masked copy for hidden input. shown_text points at either the edited or the masked string, and
 * the layout works over that one, so each change of text or mask has to bring the masked copy up
 * to date before the layout is told. Focus drives editing: the update called through the class
 * table saves the text when focus arrives, and activates the element when it leaves. Font, width,
 * scale and alignment are borrowed from the first text element under the text node. The static
 * initialiser fills the class table through which the element reaches these handlers.
 */
#include "game/ui/element_text_entry.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_binary_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_input_behavior.h"
#include "game/ui/element_node.h"
#include "game/ui/element_text.h"
#include "game/ui/element_wide_text.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_text_entry_table{"ui.element_text_entry_table"};

namespace {

ElementTextEntryBehavior& E(uint32_t b) { return GuestRef<ElementTextEntryBehavior>(b); }
// Guest address of a field, for the calls that take addresses instead of references.
uint32_t At(uint32_t b, size_t offset) { return b + uint32_t(offset); }
uint32_t EditText(uint32_t b) { return At(b, offsetof(ElementTextEntryBehavior, edit_text)); }
uint32_t SavedText(uint32_t b) { return At(b, offsetof(ElementTextEntryBehavior, saved_text)); }
uint32_t MaskedText(uint32_t b) { return At(b, offsetof(ElementTextEntryBehavior, masked_text)); }
uint32_t Layout(uint32_t b) { return At(b, offsetof(ElementTextEntryBehavior, layout)); }

bool HasFocus(uint32_t element) {
  return (GuestRef<ElementChildLink>(element).flags & ElementLinkFlags::kFocused) != 0;
}

}  // namespace

// part and shown_text end up holding addresses inside this same object, so it cannot be moved or
// copied byte by byte. The strings are made empty before the layout is pointed at the edited one.
uint32_t TextEntryCtor(uint32_t b) {
  ElementBaseInit(b);
  E(b).class_table = g_element_text_entry_table.address();
  E(b).part = At(b, offsetof(ElementTextEntryBehavior, part_storage));
  ElementPartOriginCtor(E(b).part);
  TextFieldLayoutInit(Layout(b));
  E(b).node_scalar = kElementBehaviorStartScalar;
  E(b).node_visible = 1;
  ElementNamedCtor(At(b, offsetof(ElementTextEntryBehavior, text_node)));
  ElementNamedCtor(At(b, offsetof(ElementTextEntryBehavior, caret_node)));
  for (uint32_t s : {EditText(b), SavedText(b), MaskedText(b)}) {
    GuestRef<ElementStdWideString>(s).allocator = 0;
    ElementStdWideStringEmpty(s);
  }
  E(b).max_length = 0;
  E(b).mask_char = 0;
  E(b).editing = 0;
  E(b).shown_text = EditText(b);
  TextFieldSetText(Layout(b), EditText(b));
  return b;
}

// Undoes the constructor in reverse: strings, caret node, text node, layout, part, then the base.
void TextEntryDtor(uint32_t b) {
  for (uint32_t s : {MaskedText(b), SavedText(b), EditText(b)}) ElementStdWideStringRelease(s);
  ElementNamedDtor(At(b, offsetof(ElementTextEntryBehavior, caret_node)));
  ElementNamedDtor(At(b, offsetof(ElementTextEntryBehavior, text_node)));
  TextFieldLayoutReset(Layout(b));
  ElementBaseInit(E(b).part);
  ElementBaseInit(b);
}

uint32_t TextEntryDeletingDtor(uint32_t b, uint32_t flags) {
  TextEntryDtor(b);
  // Bit 0 asks for the memory to be freed as well. The result is then 0, since the address is no
  // longer valid.
  if (flags & 1) {
    orvix::console::GuestOperatorDelete(b);
    return 0;
  }
  return b;
}
TARN_GUEST_FUNCTION(TextEntryDeletingDtor);

uint32_t TextEntryKind(uint32_t) { return kElementKindTextEntry; }
TARN_GUEST_FUNCTION(TextEntryKind);

// The entry keeps no running state or clock of its own: its nodes keep theirs.
void TextEntryIgnore(uint32_t) {}
TARN_GUEST_FUNCTION(TextEntryIgnore);

void TextEntrySetText(uint32_t b, uint32_t text) {
  const uint32_t max = E(b).max_length;
  // A maximum of 0 gives 0xFFFE, 20 stays 20, and 0xFFFF is lowered to 0xFFFE.
  const uint32_t limit = max != 0 ? std::min(max, kTextEntryMaxLength) : kTextEntryMaxLength;
  StdWStringAssignSub(EditText(b), text, 0, limit);
  // The mask is rebuilt before the layout is invalidated, because the masked copy is the string
  // being shown while a mask is set.
  if (E(b).mask_char != 0) TextEntryRebuildMask(b);
  TextFieldInvalidate(Layout(b));
}

void TextEntrySetMaskChar(uint32_t b, uint32_t character) {
  // Only the low 16 bits count, so 0x10000 turns the mask off.
  E(b).mask_char = uint16_t(character);
  if (E(b).mask_char != 0) {
    // Filled before it is shown: while no mask was set, edits did not touch the masked copy, so it
    // may still match an older text.
    TextEntryRebuildMask(b);
    E(b).shown_text = MaskedText(b);
  } else {
    E(b).shown_text = EditText(b);
  }
  TextFieldSetText(Layout(b), E(b).shown_text);
}

// The copy has exactly as many characters as the edited text, so an index into one is valid in the
// other: "abc" behind an asterisk becomes three asterisks. The fill works on the wide string
// inside the record, past the allocator field, hence the offset.
void TextEntryRebuildMask(uint32_t b) {
  StdWStringClear(MaskedText(b));
  WideStringInsertFill(MaskedText(b) + uint32_t(offsetof(ElementStdWideString, text)), 0,
                       StdWStringLength(EditText(b)), E(b).mask_char);
}

void TextEntryEndEdit(uint32_t b, uint32_t restore) {
  // Only the low byte of restore is tested, so 0x100 does not restore. Going through
  // TextEntrySetText keeps the mask and layout in step with the restored text.
  if (uint8_t(restore) != 0) TextEntrySetText(b, SavedText(b));
  E(b).editing = 0;
}

// The editing flag turns a level, focus held or not, into single events, because this may run many
// times while focus stays. If "abc" is saved and the user types "abcd", a further update finds
// editing set and leaves the saved "abc" for a cancel.
void TextEntryUpdate(uint32_t b, uint32_t element) {
  ElementBehaviorUpdateNode(E(b).text_node, element, At(b, offsetof(ElementTextEntryBehavior, node_scalar)),
                            At(b, offsetof(ElementTextEntryBehavior, node_visible)));
  const bool focus = HasFocus(element);
  // A copy, so the target and handler used below stay the same pair even if a call changes the
  // field.
  const ElementNamed caret_ref = E(b).caret_node;
  if (const uint32_t caret = caret_ref.target; caret != 0) {
    // Only an inactive caret is sent back to its start; an active one keeps running through
    // repeated updates.
    if ((GuestRef<ElementNode>(caret).flags & ElementNodeFlags::kActive) == 0 && focus) {
      ElementNodeSetScalar(caret, kElementBehaviorStartScalar, 1);
    }
    ElementNodeSetFlag6(caret, focus ? 1 : 0, 0);
    ElementNodeSetFlag7(caret, focus && ElementBehaviorStartFlag(caret_ref) != 0 ? 1 : 0);
  }
  if (!focus && E(b).editing != 0) {
    // Activation comes before editing ends, so whoever reacts to it still finds the entry in its
    // editing state with the new text in place. The 0 passed afterwards keeps that text.
    ElementCallSlot<uint32_t>(element, kLinkSlotActivate);  // the edit is committed
    TextEntryEndEdit(b, 0);
  } else if (focus && E(b).editing == 0) {
    // This also starts a fresh edit, with a new saved copy, when an edit was ended while the
    // element still has focus.
    E(b).editing = 1;
    StdWStringAssignSub(SavedText(b), EditText(b), 0, kWideStringWhole);
  }
}
TARN_GUEST_FUNCTION(TextEntryUpdate);

uint32_t TextEntryGetBounds(uint32_t b, uint32_t rect) {
  if (const uint32_t node = E(b).text_node.target; node != 0) {
    ElementNodeChildBounds(node, rect);
  } else {
    // The zero rectangle is moved as well, so an entry without a text node yields an empty
    // rectangle at the part's offset.
    GuestRef<ElementRect16>(rect) = ElementRect16{};
  }
  ElementRect16MoveBy(GuestRef<ElementRect16>(rect), E(b).part);
  return rect;
}
TARN_GUEST_FUNCTION(TextEntryGetBounds);

void TextEntryRefresh(uint32_t b, float a, float dt) {
  ElementBehaviorRefreshNode(E(b).text_node, At(b, offsetof(ElementTextEntryBehavior, node_scalar)),
                             At(b, offsetof(ElementTextEntryBehavior, node_visible)), a, dt);
  // The caret node runs on its own clock: its context forwards the elapsed time to its update.
  const ElementNamed& caret = E(b).caret_node;
  // A caret without a handler is not advanced here, as the call goes through the handler. It
  // receives the caret node's own clock, where the text node is given a.
  if (caret.target != 0u && caret.handler != 0u) {
    ElementCallSlot(caret.handler, kHandlerSlotForward, uint32_t(caret.target),
                    float(GuestRef<ElementNode>(caret.target).clock), dt);
  }
}
TARN_GUEST_FUNCTION(TextEntryRefresh);

uint32_t ElementBehavior9FindType8Child(uint32_t b) {
  const uint32_t node = E(b).text_node.target;
  if (node == 0) return 0;
  // A child's kind question may not change the children, but the bounds are read each step.
  for (uint32_t i = 0;; ++i) {
    const ElementPtrVector& links = GuestRef<ElementNode>(node).links;
    // An end below begin counts as no links. The vector holds 4-byte addresses, hence the
    // division.
    const uint32_t count = links.end >= links.begin ? (links.end - links.begin) / 4 : 0;
    if (i >= count) return 0;
    const uint32_t child = GuestRef<be<uint32_t>>(links.begin + 4 * i);
    // Empty links and links without a target are passed over and do not end the search.
    if (child == 0) continue;
    const uint32_t target = GuestRef<ElementChildLink>(child).target;
    if (target != 0 && TargetKind(target) == kElementKindText) return child;
  }
}

// Without a text child the layout keeps its previous settings. The width comes from the text
// element's measured bounds, so edges at 10 and 210 give 200.
void ElementBehavior9LayoutText(uint32_t b) {
  const uint32_t child = ElementBehavior9FindType8Child(b);
  if (child == 0) return;
  const uint32_t text = GuestRef<ElementChildLink>(child).target;
  const float scale = ElementTextScale(text);
  const uint32_t font = GuestRef<ElementText>(text).font;
  bridge::GuestStackFrame frame;
  auto bounds = frame.Local<ElementRect16>();
  *bounds = ElementRect16{};
  TargetBounds(text, bounds.address());
  const uint32_t layout = Layout(b);
  TextFieldSetWidth(layout, uint32_t(int32_t(bounds->right) - int32_t(bounds->left)));
  TextFieldSetFont(layout, font);
  GuestRef<TextFieldLayout>(layout).scale = scale;
  TextFieldSetMode(layout, uint32_t(ElementTextAlignment(text)));
}

// Handlers 7, 9 and 11 only let the element's handlers see the event.
uint32_t TextEntryOnKeyUp(uint32_t, uint32_t element, uint32_t event) { return ElementHandlerStackDispatch7(element, event); }
TARN_GUEST_FUNCTION(TextEntryOnKeyUp);
uint32_t TextEntryOnRelease(uint32_t, uint32_t element, uint32_t event) {
  return ElementHandlerStackDispatch9(element, event);
}
TARN_GUEST_FUNCTION(TextEntryOnRelease);
uint32_t TextEntryOnMove(uint32_t, uint32_t element, uint32_t event) { return ElementHandlerStackDispatch11(element, event); }
TARN_GUEST_FUNCTION(TextEntryOnMove);
// The element's handlers run before the hover state changes, so during the call they still see the
// previous one; leaving follows the same order. The handlers' result is not passed on: the answer
// is 0.
uint32_t TextEntryOnEnter(uint32_t, uint32_t element) {
  ElementHandlerStackDispatch12(element);
  ElementControlSetHovered(element, 1);
  return 0;
}
TARN_GUEST_FUNCTION(TextEntryOnEnter);
uint32_t TextEntryOnLeave(uint32_t, uint32_t element) {
  ElementHandlerStackDispatch13(element);
  ElementControlSetHovered(element, 0);
  return 0;
}
TARN_GUEST_FUNCTION(TextEntryOnLeave);

void ElementTextEntryTablesStaticInit() {
  ElementClassTable& t = *g_element_text_entry_table;
  // The table is cleared first, so a slot not assigned below stays 0.
  t = ElementClassTable{};
  t.slots[kTargetSlotDelete] = TARN_GUEST_ADDRESS(TextEntryDeletingDtor);
  t.slots[kTargetSlotKind] = TARN_GUEST_ADDRESS(TextEntryKind);
  t.slots[kTargetSlotBounds] = TARN_GUEST_ADDRESS(TextEntryGetBounds);
  t.slots[kTargetSlotAdvance] = TARN_GUEST_ADDRESS(TextEntryRefresh);
  // Gain and loss of focus reach the entry through this slot; editing begins and is committed from
  // here.
  t.slots[kTargetSlotEnabledChanged] = TARN_GUEST_ADDRESS(TextEntryUpdate);
  t.slots[kTargetSlotDraw] = TARN_GUEST_ADDRESS(TextEntryDraw);
  t.slots[kTargetSlotKeyDown] = TARN_GUEST_ADDRESS(TextEntryOnKey);
  t.slots[kTargetSlotKeyUp] = TARN_GUEST_ADDRESS(TextEntryOnKeyUp);
  t.slots[kTargetSlotPress] = TARN_GUEST_ADDRESS(TextEntryOnPointerPress);
  t.slots[kTargetSlotRelease] = TARN_GUEST_ADDRESS(TextEntryOnRelease);
  t.slots[kTargetSlotMove] = TARN_GUEST_ADDRESS(TextEntryOnMove);
  t.slots[kTargetSlotEnter] = TARN_GUEST_ADDRESS(TextEntryOnEnter);
  t.slots[kTargetSlotLeave] = TARN_GUEST_ADDRESS(TextEntryOnLeave);
  t.slots[kTargetSlotAccept] = TARN_GUEST_ADDRESS(ElementAcceptCharTarget);
  for (uint32_t slot : {kTargetSlotRunning, kTargetSlotClock}) t.slots[slot] = TARN_GUEST_ADDRESS(TextEntryIgnore);
}
TARN_GUEST_FUNCTION(ElementTextEntryTablesStaticInit);

}  // namespace tarn::ui
