/*
 * Makes the parts, records and targets that elements are built from, and fills the class tables
 * through which they are called. The part and target creators choose by kind number and give 0 for
 * a kind they do not make or when storage cannot be had. Constructors copy their starting values
 * from shared default globals. A record owns its part and its action list, and its destructor ends
 * both. ElementCreateTablesStaticInit must run before a class slot of these objects is called.
 */
#include "game/ui/element_binary_records.h"
#include "game/ui/element_create.h"

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_input_behavior.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_object_lists.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_parts.h"
#include "game/ui/element_range.h"
#include "game/ui/element_text.h"
#include "game/ui/element_text_behavior.h"
#include "game/ui/element_text_entry.h"
#include "game/ui/element_root.h"
#include "game/ui/element_targets.h"
#include "game/ui/element_word_vector.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

// The defaults are read each time a part is constructed, so a change to one reaches the parts made
// afterwards and not those that already exist.
bridge::PlacedGuestGlobal<be<uint32_t>> g_element_default_colour{"ui.element_default_colour"};
bridge::PlacedGuestGlobal<ElementPoint16> g_element_default_origin{"ui.element_default_origin"};
bridge::PlacedGuestGlobal<ElementRect16> g_element_default_rect{"ui.element_default_rect"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_element_default_effect_colour{"ui.element_default_effect_colour"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_element_default_fill_colour{"ui.element_default_fill_colour"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_origin_table{"ui.element_part_origin_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_rect_table{"ui.element_part_rect_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_part_text_table{"ui.element_part_text_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_record_table{"ui.element_record_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_basic_target_table{"ui.element_basic_target_table"};

namespace {

// Bit 0 of a delete operation's flags: free the storage as well. It must stay clear for a part
// that was not allocated on its own, such as the stack records in ElementContainerDrawTopLayer.
constexpr uint32_t kFreeFlag = 0x1;

void PartRootCtor(uint32_t part, uint32_t table) {
  // Sets only the common base, the class table and the colour. The rest of the part is left as it
  // was, so each constructor has to set its own fields.
  GuestRef<ElementPart>(part) = ElementPart{table, *g_element_default_colour};
}

bool IsFactoryKind(uint32_t kind) { return kind == 5 || kind == 6 || kind == 8 || kind == 11; }

uint32_t FactorySlot(uint32_t kind) {
  switch (kind) {
    case 5: return kTargetFactoryImage;
    case 6: return kTargetFactoryOverlay;
    case 8: return kTargetFactoryText;
    // Stands for kind 11, and is right only after IsFactoryKind has accepted the kind: any other
    // number would also come out as the rectangle operation.
    default: return kTargetFactoryRect;
  }
}

}  // namespace

// Class operations of the key values and the framework's own targets.
uint32_t ElementPartDelete(uint32_t part, uint32_t flags) {
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(part);
  return part;
}
TARN_GUEST_FUNCTION(ElementPartDelete);
void ElementPartOffsetAssign(uint32_t part, uint32_t source) {
  ElementPartAssign(part, source);
  GuestRef<ElementPartOrigin>(part).origin = GuestRef<ElementPartOrigin>(source).origin;
}
TARN_GUEST_FUNCTION(ElementPartOffsetAssign);
// A parent record's position adds to the origin.
void ElementPartOffsetMoveBy(uint32_t part, uint32_t record) {
  const ElementPoint16& p = GuestRef<ElementPartOrigin>(record).origin;
  ElementPoint16& o = GuestRef<ElementPartOrigin>(part).origin;
  // The sum is made as int and cut back to 16 bits: 100 + -30 gives 70, while 32767 + 1 wraps to
  // -32768.
  o.x = int16_t(o.x + p.x);
  o.y = int16_t(o.y + p.y);
}
TARN_GUEST_FUNCTION(ElementPartOffsetMoveBy);
// The rectangle moves by the parent record's position; the colour stays.
void ElementPartRectMoveBy(uint32_t part, uint32_t record) { ElementRect16MoveBy(GuestRef<ElementPartRect>(part).rect, record); }
TARN_GUEST_FUNCTION(ElementPartRectMoveBy);
void ElementTextStyleAssign(uint32_t part, uint32_t source) {
  ElementPartRectAssign(part, source);
  ElementPartText& p = GuestRef<ElementPartText>(part);
  // The whole-struct copy below would also overwrite the base, class table included, with the
  // source's. Saving the base that ElementPartRectAssign produced and putting it back keeps that
  // function in charge of how the base is copied.
  const ElementPartRect base = p.base;
  p = GuestRef<ElementPartText>(source);
  p.base = base;
}
TARN_GUEST_FUNCTION(ElementTextStyleAssign);
uint32_t ElementPartRectRead(uint32_t part, uint32_t serializer) {
  // The part's class slot settles which type it is, and the serializer's matching operation does
  // the work. ElementTextStyleRead does the same for text parts.
  return ElementSerializerCall(serializer, kVisitorSlotPartRect, part);
}
TARN_GUEST_FUNCTION(ElementPartRectRead);
uint32_t ElementTextStyleRead(uint32_t part, uint32_t serializer) {
  return ElementSerializerCall(serializer, kVisitorSlotTextStyle, part);
}
TARN_GUEST_FUNCTION(ElementTextStyleRead);

void ElementRectValueOrigin(uint32_t value, uint32_t point) {
  const ElementPoint16& p = GuestRef<ElementPoint16>(point);
  ElementRect16& r = GuestRef<ElementPartRect>(value).rect;
  // Places the corner at the point, where ElementPartRectMoveBy adds to it. The other fields of
  // the rectangle keep their values.
  r.left = p.x;
  r.top = p.y;
}
TARN_GUEST_FUNCTION(ElementRectValueOrigin);

uint32_t ElementBasicTargetDelete(uint32_t target, uint32_t flags) {
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(target);
  return target;
}
TARN_GUEST_FUNCTION(ElementBasicTargetDelete);
uint32_t ElementBasicTargetKind(uint32_t target) { return GuestRef<ElementBasicTarget>(target).kind; }
TARN_GUEST_FUNCTION(ElementBasicTargetKind);
// The basic target's input and clock operations: a caller may rely on a key being left to others
// (0: not handled) and on the target not changing.
uint32_t ElementBasicTargetKey(uint32_t, uint32_t, uint32_t) { return 0; }
TARN_GUEST_FUNCTION(ElementBasicTargetKey);
void ElementBasicTargetNoOp(uint32_t) {}
TARN_GUEST_FUNCTION(ElementBasicTargetNoOp);
void ElementBasicTargetStateChanged(uint32_t, uint32_t) {}
TARN_GUEST_FUNCTION(ElementBasicTargetStateChanged);

void ElementPartOriginCtor(uint32_t part) {
  PartRootCtor(part, g_element_part_origin_table.address());
  GuestRef<ElementPartOrigin>(part).origin = *g_element_default_origin;
}

void ElementPartRectCtor(uint32_t part) {
  PartRootCtor(part, g_element_part_rect_table.address());
  GuestRef<ElementPartRect>(part).rect = *g_element_default_rect;
}

uint32_t ElementPartCtorA(uint32_t part) {
  ElementPartRectCtor(part);
  ElementPartText& p = GuestRef<ElementPartText>(part);
  // The rectangle constructor has just written its own table. The text table must replace it, or
  // calls on this part would reach the rectangle's operations.
  p.base.base.class_table = g_element_part_text_table.address();
  p.effect_colour = *g_element_default_effect_colour;
  p.effect_switches[0] = 0;
  p.effect_switches[1] = 0;
  p.line_spacing = kElementTextSpacing;
  p.letter_spacing = 0;
  p.vertical_offset = 0;
  p.size = kElementTextSize;
  // Part storage is not zeroed by ElementPartCreateByKind, unlike an element's in
  // ElementCreateByKind, so a field added to the text part needs its starting value in this
  // constructor.
  p.padding30[0] = p.padding30[1] = 0;
  p.scroll = kElementTextScroll;
  return part;
}

uint32_t ElementPartCreateByKind(uint32_t kind) {
  if (kind >= kElementKindCount || kind == kElementKindNone) return 0;
  // The size here and the constructor in the switch below are chosen separately and must agree.
  // Kind 8 takes the text size and ElementPartCtorA, while kind 2 falls to the origin part in
  // both. A larger constructor without its size would write past the storage.
  uint32_t size = sizeof(ElementPartOrigin);
  if (kind == 5) size = sizeof(ElementDrawable);
  if (kind == 6) size = sizeof(ElementBoxPart);
  if (kind == 8) size = sizeof(ElementPartText);
  if (kind == 11) size = sizeof(ElementPartRect);
  const uint32_t part = MallocThunk(size);
  if (part == 0) return 0;
  switch (kind) {
    case 5: ElementPartKind5Ctor(part); break;
    case 6: ElementPartCtorB(part); break;
    case 8: ElementPartCtorA(part); break;
    case 11: ElementPartRectCtor(part); break;
    default: ElementPartOriginCtor(part); break;
  }
  return part;
}

uint32_t ElementRecord16Create(uint32_t kind) {
  const uint32_t record = MallocThunk(sizeof(ElementChildEntry));
  if (record == 0) return 0;
  // ElementRecord16Ctor keeps the low half of this word, so on fresh storage it has to be cleared
  // first.
  GuestRef<ElementChildEntry>(record).key_word = 0;
  // The part may be 0, for a kind without one or when storage runs out. The record is still made,
  // and its destructor tests for the missing part.
  return ElementRecord16Ctor(record, ElementPartCreateByKind(kind));
}

uint32_t ElementRecord16Ctor(uint32_t record, uint32_t part) {
  ElementChildEntry& r = GuestRef<ElementChildEntry>(record);
  r.class_table = g_element_record_table.address();
  r.drawable = part;
  r.actions = 0;
  // Clears the high 16 bits and keeps the low ones that the storage already held: 0x00030005
  // becomes 0x00000005.
  r.key_word = uint32_t(r.key_word) & 0xFFFF;
  return record;
}

namespace {
// Gives the address of the field, not the list in it, because the owned-list calls work on the
// place that holds the list. The field is 0 until a list is first needed.
uint32_t ChildListField(uint32_t record) { return record + uint32_t(offsetof(ElementChildEntry, actions)); }
}  // namespace

void ElementRecord16Dtor(uint32_t record) {
  // Sets the table back to the record's own, as a C++ destructor does, so class calls made during
  // the teardown do not reach a derived class that is already gone.
  GuestRef<ElementChildEntry>(record).class_table = g_element_record_table.address();
  ElementOwnedListDestroy(ChildListField(record));
  if (const uint32_t part = GuestRef<ElementChildEntry>(record).drawable; part != 0) {
    // Slot 0 is the delete operation, and the flag makes it free the part's storage too. Clearing
    // the field afterwards leaves no address of a freed part in the record.
    ElementCallSlot(part, 0, kFreeFlag);
    GuestRef<ElementChildEntry>(record).drawable = 0;
  }
  ElementBaseInit(record);
}

uint32_t ElementRecord16DeletingDtor(uint32_t record, uint32_t flags) {
  ElementRecord16Dtor(record);
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(record);
  return record;
}

void ElementRecord16AddChild(uint32_t record, uint32_t value) {
  // When no list can be had the value is not added, and no result tells the caller.
  if (const uint32_t list = ElementOwnedListEnsure(ChildListField(record)); list != 0) ElementOwnedListAppend(list, value);
}

void ElementRecord16ReserveChildren(uint32_t record, uint32_t n) {
  // The list is created here if the record has none, even when no child is added later.
  if (const uint32_t list = ElementOwnedListEnsure(ChildListField(record)); list != 0) PtrVectorReserve(list, n);
}
TARN_GUEST_FUNCTION(ElementRecord16DeletingDtor);

uint32_t ElementTargetCreateByKind(uint32_t root, uint32_t kind) {
  if (kind >= kElementKindCount || kind == kElementKindNone) return 0;
  if (IsFactoryKind(kind)) {
    // A root of 0 is allowed and counts as having no factory, so these four kinds then get no
    // target while the other kinds are made as usual.
    const uint32_t factory = root != 0 ? uint32_t(GuestRef<ElementRootServices>(root).target_factory) : 0;
    // A factory without the kind's creation operation makes nothing.
    if (factory == 0 || ElementSlotTarget(factory, FactorySlot(kind)) == 0) return 0;
    return ElementCallSlot<uint32_t>(factory, FactorySlot(kind), kind);
  }
  if (kind == kElementKindTextBlock) {
    const uint32_t box = MallocThunk(sizeof(ElementListBox));
    return box != 0 ? ElementListBoxCtor(box, 0, 1, 0) : 0;
  }
  if (kind == kElementKindRange) {
    const uint32_t range = MallocThunk(sizeof(ElementRange));
    return range != 0 ? ElementRangeCtor(range) : 0;
  }
  if (kind == 0) {
    const uint32_t behavior = MallocThunk(sizeof(ElementTextBehavior));
    return behavior != 0 ? ElementTextBehaviorCtor(behavior) : 0;
  }
  // Kinds 1 to 4 share one storage size. Kind 1 has its own constructor, and 2, 3 and 4 pass their
  // number to a common one, so the kind has to be right at this call.
  if (kind >= 1 && kind <= 4) {
    const uint32_t behavior = MallocThunk(sizeof(ElementInputBehavior));
    if (behavior == 0) return 0;
    return kind == 1 ? ElementValueBehaviorCtor(behavior) : ElementInputBehaviorCtor(behavior, kind);
  }
  if (kind == kElementKindTextEntry) {
    const uint32_t entry = MallocThunk(sizeof(ElementTextEntryBehavior));
    return entry != 0 ? TextEntryCtor(entry) : 0;
  }
  return 0;
}

uint32_t ElementCreateByKindB(uint32_t, uint32_t kind) {
  // The first argument is not used, and one handler kind is made here; any other gives 0 before
  // storage is asked for.
  if (kind != kHandlerKindObjectLists) return 0;
  const uint32_t handler = MallocThunk(sizeof(ElementObjectLists));
  return handler != 0 ? ElementObjectListsCtor(handler, 1) : 0;
}

void ElementCreateTablesStaticInit() {
  ElementObjectListsTablesStaticInit();
  ElementTextEntryTablesStaticInit();
  // One delete operation serves all these part classes because it frees the storage and destroys
  // nothing else. A part that came to own something would need its own operation in slot 0.
  for (auto* table : {&g_element_part_origin_table, &g_element_part_rect_table, &g_element_part_text_table}) {
    (*table)->slots[0] = TARN_GUEST_ADDRESS(ElementPartDelete);
  }
  g_element_part_base_table->slots[0] = TARN_GUEST_ADDRESS(ElementPartDelete);
  g_element_part_b_table->slots[0] = TARN_GUEST_ADDRESS(ElementPartDelete);
  g_element_part_origin_table->slots[kPartSlotTween] = TARN_GUEST_ADDRESS(ElementPartOriginTween);
  g_element_part_origin_table->slots[kPartSlotCopy] = TARN_GUEST_ADDRESS(ElementPartOffsetAssign);
  g_element_part_origin_table->slots[kPartSlotApply] = TARN_GUEST_ADDRESS(ElementPartOffsetMoveBy);
  g_element_part_rect_table->slots[kPartSlotTween] = TARN_GUEST_ADDRESS(ElementPartRectInterpolate);
  g_element_part_rect_table->slots[kPartSlotCopy] = TARN_GUEST_ADDRESS(ElementPartRectAssign);
  g_element_part_rect_table->slots[kPartSlotApply] = TARN_GUEST_ADDRESS(ElementPartRectMoveBy);
  g_element_part_rect_table->slots[kDrawableSlotMoveTo] = TARN_GUEST_ADDRESS(ElementRectValueOrigin);
  g_element_part_text_table->slots[kPartSlotTween] = TARN_GUEST_ADDRESS(ElementTextStyleInterpolate);
  g_element_part_text_table->slots[kPartSlotCopy] = TARN_GUEST_ADDRESS(ElementTextStyleAssign);
  // The rectangle's operation works on a text part because the rectangle part is its base at the
  // same address.
  g_element_part_text_table->slots[kPartSlotApply] = TARN_GUEST_ADDRESS(ElementPartRectMoveBy);
  g_element_record_table->slots[0] = TARN_GUEST_ADDRESS(ElementRecord16DeletingDtor);
  g_element_record_table->slots[kClassSlotAccept] = TARN_GUEST_ADDRESS(ElementRecord16Read);
  g_element_part_holder_table->slots[kClassSlotAccept] = TARN_GUEST_ADDRESS(ElementPartHolderRead);
  g_element_part_origin_table->slots[kClassSlotAccept] = TARN_GUEST_ADDRESS(ElementPartOffsetRead);
  g_element_part_rect_table->slots[kClassSlotAccept] = TARN_GUEST_ADDRESS(ElementPartRectRead);
  g_element_part_text_table->slots[kClassSlotAccept] = TARN_GUEST_ADDRESS(ElementTextStyleRead);
  g_element_part_base_table->slots[kClassSlotAccept] = TARN_GUEST_ADDRESS(ElementPartKind5Read);
  g_element_part_b_table->slots[kClassSlotAccept] = TARN_GUEST_ADDRESS(ElementPartKind6Read);
  {
    // These slots get operations that do nothing instead of staying 0, since callers such as
    // SendInput call a target's key slots without testing that an operation is there. A key
    // answers 0, which leaves it to others.
    ElementClassTable& t = *g_element_basic_target_table;
    t.slots[kTargetSlotDelete] = TARN_GUEST_ADDRESS(ElementBasicTargetDelete);
    t.slots[kTargetSlotKeyDown] = TARN_GUEST_ADDRESS(ElementBasicTargetKey);
    t.slots[kTargetSlotKeyUp] = TARN_GUEST_ADDRESS(ElementBasicTargetKey);
    t.slots[kTargetSlotKind] = TARN_GUEST_ADDRESS(ElementBasicTargetKind);
    t.slots[kTargetSlotBounds] = TARN_GUEST_ADDRESS(ElementBasicTargetNoOp);
    t.slots[kTargetSlotRunning] = TARN_GUEST_ADDRESS(ElementBasicTargetNoOp);
    t.slots[kTargetSlotAdvance] = TARN_GUEST_ADDRESS(ElementBasicTargetNoOp);
    t.slots[kTargetSlotClock] = TARN_GUEST_ADDRESS(ElementBasicTargetNoOp);
    t.slots[kTargetSlotEnabledChanged] = TARN_GUEST_ADDRESS(ElementBasicTargetStateChanged);
  }
  ElementRangeTablesStaticInit();
  ElementTextTablesStaticInit();
  ElementTextBehaviorTablesStaticInit();
  ElementInputBehaviorTablesStaticInit();
  ElementTargetTablesStaticInit();
}
TARN_GUEST_FUNCTION(ElementCreateTablesStaticInit);

}  // namespace tarn::ui
