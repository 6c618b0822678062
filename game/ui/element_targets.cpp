/*
 * Provides the classes of three objects an element can hold as its target: the kind-6 box, the
 * picture and the kind-11 rectangle holder. Each class is a table of guest function addresses
 * filled by ElementTargetTablesStaticInit, and a create function zeroes the storage, runs a
 * constructor and installs the table's address. Input calls arrive at a target's slots and are
 * passed to the handler stack of its element, while bounds, drawing and reading work on the
 * target's current part. The tables must be filled before a call is made through any of these
 * objects.
 */
#include "game/ui/element_targets.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_binary_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_create.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_list_box.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_kind6_target_table{"ui.element_kind6_target_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_rect_part_holder_table{"ui.element_rect_part_holder_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_part_holder_object_table{"ui.part_holder_object_table"};

namespace {

template <size_t N>
bool OneOf(uint32_t type, const uint32_t (&types)[N]) {
  for (uint32_t t : types) {
    if (t == type) return true;
  }
  return false;
}

constexpr uint8_t kKind6SetBit = 0x80;
constexpr uint8_t kKind6ClearedBit = 0x40;

}  // namespace

// The target argument is ignored here and in the other forwarders, because the handlers hang on
// the element. That is what lets the box and the picture share these functions.
uint32_t ElementTargetForward6(uint32_t, uint32_t element, uint32_t input) {
  return ElementHandlerStackDispatch6(element, input);
}
TARN_GUEST_FUNCTION(ElementTargetForward6);

uint32_t ElementTargetForward7(uint32_t, uint32_t element, uint32_t input) {
  // The element's handlers see the event first, and the activate or cancel call follows whatever
  // they answered. For those codes the result is always 1: if the handlers return 0 for an
  // activate code, the caller still gets 1. A code found in both lists would only activate. For
  // other codes the handlers' result passes back.
  const uint32_t result = ElementHandlerStackDispatch7(element, input);
  const uint32_t type = GuestRef<ElementEventRecord>(input).code;
  if (OneOf(type, kInputActivate)) {
    ElementCallSlot<uint32_t>(element, kLinkSlotActivate);
    return 1;
  }
  if (OneOf(type, kInputActivateAlternate)) {
    ElementCallSlot<uint32_t>(element, kLinkSlotCancel);
    return 1;
  }
  return result;
}
TARN_GUEST_FUNCTION(ElementTargetForward7);

uint32_t ElementTargetForward8(uint32_t, uint32_t element, uint32_t input) {
  return ElementHandlerStackDispatch8(element, input);
}
TARN_GUEST_FUNCTION(ElementTargetForward8);

uint32_t ElementTargetForward10(uint32_t, uint32_t element, uint32_t value) {
  return ElementHandlerStackDispatch10(element, value);
}
TARN_GUEST_FUNCTION(ElementTargetForward10);

uint32_t ElementTargetForward12(uint32_t, uint32_t element) { return ElementHandlerStackDispatch12(element); }
TARN_GUEST_FUNCTION(ElementTargetForward12);

uint32_t ElementTargetForward13(uint32_t, uint32_t element) { return ElementHandlerStackDispatch13(element); }
TARN_GUEST_FUNCTION(ElementTargetForward13);

uint32_t ElementTargetGetRect(uint32_t target, uint32_t out) {
  // A kind without a rectangle leaves the output untouched, so a caller that reads it regardless
  // must fill it first.
  if (ElementKindHasRect(TargetKind(target)) == 0) return out;
  // The word after the class table is the current part. A class that puts this function in its
  // bounds slot must keep that layout, and its part must begin as an ElementPartRect does.
  const uint32_t part = GuestRef<be<uint32_t>>(target + 4);
  GuestRef<ElementRect16>(out) = GuestRef<ElementPartRect>(part).rect;
  return out;
}
TARN_GUEST_FUNCTION(ElementTargetGetRect);

uint32_t ElementKind6TargetDelete(uint32_t target, uint32_t flags) {
  // The part lies inside the target and goes with it. This free pairs with GuestOperatorNew in
  // ElementKind6TargetCreate.
  if (flags & 1) orvix::console::GuestOperatorDelete(target);
  return target;
}
TARN_GUEST_FUNCTION(ElementKind6TargetDelete);
uint32_t ElementKind6TargetKind(uint32_t) { return 6; }
TARN_GUEST_FUNCTION(ElementKind6TargetKind);

// The target keeps no time of its own: its element's clock reaches it through the key values.
void ElementKind6TargetIgnore(uint32_t) {}
TARN_GUEST_FUNCTION(ElementKind6TargetIgnore);

uint32_t ElementKind6TargetCtor(uint32_t target) {
  ElementKind6Target& t = GuestRef<ElementKind6Target>(target);
  t.class_table = g_element_kind6_target_table.address();
  // The current part starts as the one embedded in the target. This is an absolute guest address,
  // so a target copied byte for byte elsewhere would still point into the old object.
  t.current_part = target + uint32_t(offsetof(ElementKind6Target, part));
  ElementPartCtorB(target + uint32_t(offsetof(ElementKind6Target, part)));
  ElementKind6Target& built = GuestRef<ElementKind6Target>(target);
  // Sets one bit, clears another and keeps the remaining six: 0x00 becomes 0x80, and 0x45 becomes
  // 0x85. The kept bits come from the storage, which is why ElementKind6TargetCreate zeroes it
  // first.
  built.flags = uint8_t((built.flags | kKind6SetBit) & ~kKind6ClearedBit);
  return target;
}

void ElementKind6TargetDraw(uint32_t target) {
  // Its flag bits are the box's outline and fill.
  const ElementKind6Target& t = GuestRef<ElementKind6Target>(target);
  const uint32_t part = t.current_part;
  if (part == 0) return;
  bridge::GuestStackFrame frame;
  // BoxElementDraw takes a guest address, so the temporary box lives on the guest stack and is
  // valid only while the frame is. It is reset before use so that fields not set here hold their
  // defaults.
  const auto box = frame.Local<BoxElement>();
  *box = BoxElement{};
  box->part = part;
  box->rect = GuestRef<ElementBoxPart>(part).rect;
  // Only the two style bits pass; anything else in the target's flags stays out of the box's
  // style.
  box->style = uint8_t(t.flags & (BoxStyle::kOutline | BoxStyle::kFill));
  BoxElementDraw(box.address());
}
TARN_GUEST_FUNCTION(ElementKind6TargetDraw);

uint32_t ElementKind6TargetCreate(uint32_t, uint32_t) {
  const uint32_t target = orvix::console::GuestOperatorNew(sizeof(ElementKind6Target));
  if (target == 0) return 0;
  orvix::console::GuestMemset(target, 0, sizeof(ElementKind6Target));
  return ElementKind6TargetCtor(target);
}
TARN_GUEST_FUNCTION(ElementKind6TargetCreate);

uint32_t ElementPartHolderCreate(uint32_t) {
  const uint32_t object = orvix::console::GuestMalloc(sizeof(ImageElement));
  if (object == 0) return 0;
  // The overrides start clear: a fresh picture shows its part as it is.
  orvix::console::GuestMemset(object, 0, sizeof(ImageElement));
  ElementPartHolderCtor(object);
  // The picture's table is stored after the holder's constructor has run, so the object ends up
  // with the picture's class whatever that constructor put there.
  GuestRef<ImageElement>(object).holder.class_table = g_part_holder_object_table.address();
  return object;
}
TARN_GUEST_FUNCTION(ElementPartHolderCreate);

uint32_t ImageElementDelete(uint32_t target, uint32_t flags) {
  // Pictures come from GuestMalloc, so they are released with GuestFree and not with the operator
  // delete the box uses.
  if (flags & 1) orvix::console::GuestFree(target);
  return target;
}
TARN_GUEST_FUNCTION(ImageElementDelete);
uint32_t ImageElementKind(uint32_t) { return kElementKindPictureShape; }
TARN_GUEST_FUNCTION(ImageElementKind);

uint32_t ElementRectPartHolderCtor(uint32_t holder) {
  ElementRectPartHolder& h = GuestRef<ElementRectPartHolder>(holder);
  h.class_table = g_element_rect_part_holder_table.address();
  // As with the box, the holder points at its own embedded part, which ElementTargetGetRect then
  // reads, and it must not be moved in memory.
  h.current_part = holder + uint32_t(offsetof(ElementRectPartHolder, part));
  ElementPartRectCtor(holder + uint32_t(offsetof(ElementRectPartHolder, part)));
  return holder;
}

uint32_t ElementRectPartHolderKind(uint32_t) { return 11; }
TARN_GUEST_FUNCTION(ElementRectPartHolderKind);

// The holder picks the operation and the serializer carries it out: slot 7 of whichever reader is
// passed in receives the holder, and its answer is returned unchanged.
uint32_t ElementRectPartHolderRead(uint32_t holder, uint32_t serializer) {
  return ElementSerializerCall(serializer, kVisitorSlotRectPartHolder, holder);
}
TARN_GUEST_FUNCTION(ElementRectPartHolderRead);

uint32_t ElementRectPartHolderReadNothing(uint32_t, uint32_t) { return 0; }
TARN_GUEST_FUNCTION(ElementRectPartHolderReadNothing);

uint32_t ElementCreateRectTarget(uint32_t, uint32_t) {
  const uint32_t holder = orvix::console::GuestOperatorNew(sizeof(ElementRectPartHolder));
  if (holder == 0) return 0;
  orvix::console::GuestMemset(holder, 0, sizeof(ElementRectPartHolder));
  return ElementRectPartHolderCtor(holder);
}
TARN_GUEST_FUNCTION(ElementCreateRectTarget);

void ElementTargetTablesStaticInit() {
  ElementClassTable& t = *g_element_kind6_target_table;
  // The table is emptied first, so a slot not assigned below holds 0 and not a leftover address.
  t = ElementClassTable{};
  t.slots[kTargetSlotDelete] = TARN_GUEST_ADDRESS(ElementKind6TargetDelete);
  t.slots[kTargetSlotKeyDown] = TARN_GUEST_ADDRESS(ElementTargetForward6);
  t.slots[kTargetSlotKeyUp] = TARN_GUEST_ADDRESS(ElementTargetForward7);
  t.slots[kTargetSlotKind] = TARN_GUEST_ADDRESS(ElementKind6TargetKind);
  t.slots[kTargetSlotBounds] = TARN_GUEST_ADDRESS(ElementTargetGetRect);
  t.slots[kTargetSlotPress] = TARN_GUEST_ADDRESS(ElementTargetForward8);
  t.slots[kTargetSlotLeave] = TARN_GUEST_ADDRESS(ElementTargetForward13);
  t.slots[kTargetSlotForwardValue] = TARN_GUEST_ADDRESS(ElementTargetForward10);
  t.slots[kTargetSlotEnter] = TARN_GUEST_ADDRESS(ElementTargetForward12);
  // These three slots are filled with a function that does nothing, so a call to one of them has a
  // valid address to land on.
  for (uint32_t slot : {kTargetSlotRunning, kTargetSlotAdvance, kTargetSlotClock}) {
    t.slots[slot] = TARN_GUEST_ADDRESS(ElementKind6TargetIgnore);
  }
  t.slots[kTargetSlotAccept] = TARN_GUEST_ADDRESS(ElementPartHolderBRead);
  t.slots[kTargetSlotDraw] = TARN_GUEST_ADDRESS(ElementKind6TargetDraw);

  // The picture hears its element's events as the box does, and draws itself as an image.
  ElementClassTable& p = *g_part_holder_object_table;
  // The copy must come after the box's table is complete. A slot added to the box above reaches
  // the picture too, unless it is replaced here; the delete slot has to be, because the two
  // classes allocate differently.
  p = t;
  p.slots[kTargetSlotDelete] = TARN_GUEST_ADDRESS(ImageElementDelete);
  p.slots[kTargetSlotKind] = TARN_GUEST_ADDRESS(ImageElementKind);
  p.slots[kTargetSlotAccept] = TARN_GUEST_ADDRESS(ElementPartHolderRead);
  p.slots[kTargetSlotDraw] = TARN_GUEST_ADDRESS(ImageElementDraw);

  // The rectangle holder is a plain element's target with a rectangle of its own; it draws nothing.
  ElementClassTable& r = *g_element_rect_part_holder_table;
  // The basic target table must already be filled when this runs, since its slots are copied now
  // and later changes to it do not reach the holder. Deleting a holder therefore goes through the
  // basic target's delete slot.
  r = *g_element_basic_target_table;
  r.slots[kTargetSlotKind] = TARN_GUEST_ADDRESS(ElementRectPartHolderKind);
  r.slots[kTargetSlotBounds] = TARN_GUEST_ADDRESS(ElementTargetGetRect);
  r.slots[kTargetSlotAccept] = TARN_GUEST_ADDRESS(ElementRectPartHolderRead);
}
TARN_GUEST_FUNCTION(ElementTargetTablesStaticInit);

}  // namespace tarn::ui
