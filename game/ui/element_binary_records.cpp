/*
 * Reads the records of a binary interface document into guest objects, with one visit function per
 * record layout. An object's accept function hands it to a slot of the visitor's table; the visit
 * function found there reads the fields in file order through ElementItems and passes nested
 * objects on through ElementAccept. Records carry no lengths, so a visit function has to consume
 * exactly its record's bytes or the next record starts in the wrong place. A broken record is
 * marked on the reader, and later reads and stores stop once ok() is false. An element leaves its
 * kind in g_reading_kind for its key records, and ElementVisitorTablesStaticInit must have filled
 * the table before reading starts.
 */
#include "game/ui/element_binary_records.h"

#include <cstdio>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_actions.h"
#include "game/ui/element_binary_reader.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_document.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_named.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_parts.h"
#include "game/ui/element_range.h"
#include "game/ui/element_root.h"
#include "game/ui/element_targets.h"
#include "game/ui/element_text.h"
#include "game/ui/element_text_behavior.h"
#include "game/ui/element_text_entry.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

constexpr uint32_t kDeleteAndFree = 1;
constexpr uint32_t kPartSlotApplyKey = 3;
constexpr uint32_t kDrawModeBits = 0x7;
// The words in the two step records. A node's own table may be longer than its record, but
// StepTableRead refuses a shorter one.
constexpr uint32_t kStepTableEntries = 5;
constexpr uint32_t kStepTableEntriesB = 10;
// The key word's frame number and ease value (bits 16 to 31); the low bits are not used.
constexpr uint32_t kKeyWordUsed = 0xFFFF0000;
// The low half of the key word in the file counts the actions after the key and is not stored in
// the record. From 0x00120002 the record takes 0x0012 as its upper half, and two actions are read.
constexpr uint32_t kKeyActionCountMask = 0x0000FFFF;
constexpr uint8_t kFlagPairFirst = 0x80;
constexpr uint8_t kFlagPairSecond = 0x40;
// The alignment takes the top three bits, 29 to 31, of the text's align word; the 29 bits below
// belong to other values and must survive a store.
constexpr uint32_t kAlignShift = 29;
constexpr uint32_t kAlignBits = 0x7;
// The text target's seven flags in read order: the bits of its flags byte they set.
constexpr uint8_t kTextTargetFlagBits[] = {0x80, 0x20, 0x40, 0x10, 0x08, 0x04, 0x02};
// Two 4-bit modes share one byte of a part holder, the first one read in the upper half.
constexpr uint32_t kModeBits = 0xF;
constexpr uint32_t kModeHighShift = 4;

// A name that leads nowhere does not break the file: it is counted here, the link becomes 0 and
// reading goes on.
void CountUnresolved(uint32_t reader) {
  GuestRef<ElementBinaryReader>(reader).unresolved = GuestRef<ElementBinaryReader>(reader).unresolved + 1;
}

// Goes through the reader's class table instead of calling the visit function by name, so the
// table's entry decides what is read.
void VisitorCallReader(uint32_t reader, uint32_t slot, uint32_t object) {
  ElementCallSlot<uint32_t>(reader, slot, object);
}

// The target reads its own record; a target class without one reads nothing.
void TargetRecordRead(uint32_t reader, uint32_t target) {
  // The state is tested first, so that no target starts reading after a record that already
  // failed.
  if (!ElementItems(reader).ok() || ElementSlotTarget(target, kTargetSlotAccept) == 0) return;
  ElementCallSlot<uint32_t>(target, kTargetSlotAccept, reader);
}

// Parts of these kinds carry a rectangle, four 16-bit numbers; the other kinds carry a point, two
// numbers. The answer sets both the bytes consumed and the type the part is written as, so it has
// to agree with the class the factory makes for the kind.
bool KindHasRect(uint32_t kind) { return kind == 5 || kind == 6 || kind == 8 || kind == 11; }

// The node base's record, read through the reader's own node operation.
void NodeBaseRead(uint32_t reader, uint32_t node) { VisitorCallReader(reader, kVisitorSlotNode, node); }

// Reads the node's base record and then fills the table the node already has; nothing is allocated
// here.
void StepTableRead(uint32_t reader, uint32_t node, uint32_t entries) {
  NodeBaseRead(reader, node);
  ElementItems items(reader);
  const ElementSteppedNode& n = GuestRef<ElementSteppedNode>(node);
  // The table's bounds are guest addresses and an entry is 4 bytes, so 20 bytes give 5 entries. An
  // end below the begin counts as an empty table, not as a huge unsigned length.
  const uint32_t length = n.table_end >= n.table_begin ? (n.table_end - n.table_begin) / 4 : 0;
  // Tested before the first store, so that the loop cannot write past the table's end.
  if (length < entries) return items.Fail("a step table shorter than its record", length);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t value = items.U32();
    if (!items.ok()) return;
    GuestRef<be<uint32_t>>(GuestRef<ElementSteppedNode>(node).table_begin + 4 * i) = value;
  }
}

// The units go through guest memory, where the string's assignment takes them from.
bool WideTextStore(ElementItems& items, uint32_t string, const std::u16string& units) {
  const uint32_t length = uint32_t(units.size());
  // One unit more than the text, for the closing 0: a text of 3 units takes 8 bytes.
  const uint32_t buffer = MallocThunk(2 * (length + 1));
  if (buffer == 0) {
    items.Fail("no room for a text", length);
    return false;
  }
  for (uint32_t i = 0; i < length; ++i) GuestRef<be<uint16_t>>(buffer + 2 * i) = uint16_t(units[i]);
  GuestRef<be<uint16_t>>(buffer + 2 * length) = 0;
  const bool stored = ElementWideStringAssign(string, buffer, length);
  // Freed before the result is looked at, so that a failed assignment does not leak the buffer.
  orvix::console::GuestFree(buffer);
  if (!stored) items.Fail("no room for a text", length);
  return stored;
}

}  // namespace

// Turns a shared resource's text key back into its number by scanning it with the key format.
uint32_t ElementSharedResourceKeyValue(const char* key) {
  unsigned value = 0;
  // A key that does not scan keeps 0.
  if (std::sscanf(key, kSharedResourceKeyFormat, &value) != 1) value = 0;
  return uint32_t(value);
}

bridge::PlacedGuestGlobal<ElementVisitorTable> g_element_visitor_table{"ui.element_visitor_table"};

namespace {
// The common path of the accept functions: they differ in the slot they name, and the visitor's
// result is returned unchanged.
uint32_t VisitorCall(uint32_t visitor, uint32_t slot, uint32_t object) {
  return ElementSerializerCall(visitor, slot, object);
}
// The kind whose key values the element being read carries.
uint32_t g_reading_kind = 0;
}  // namespace

// An accept function is the object's half of the dispatch: it knows its class and names the
// matching visitor slot. A wrong slot would read another layout into the object and shift the
// records after it.
uint32_t ElementAcceptVisitorA(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotStepNode, object); }
TARN_GUEST_FUNCTION(ElementAcceptVisitorA);
uint32_t ElementAcceptVisitorB(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotStepNodeB, object); }
TARN_GUEST_FUNCTION(ElementAcceptVisitorB);
uint32_t ElementAcceptVisitorC(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotContainer, object); }
TARN_GUEST_FUNCTION(ElementAcceptVisitorC);
uint32_t ElementAcceptVisitorD(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotNodePair16, object); }
TARN_GUEST_FUNCTION(ElementAcceptVisitorD);
uint32_t ElementAcceptVisitorE(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotElement, object); }
TARN_GUEST_FUNCTION(ElementAcceptVisitorE);
uint32_t ElementAcceptVisitorI(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotPagedFont, object); }
TARN_GUEST_FUNCTION(ElementAcceptVisitorI);
// Consumes no bytes, so the stream stays at the record after the font.
uint32_t ElementBinaryVisitPagedFont(uint32_t, uint32_t) { return 0; }
TARN_GUEST_FUNCTION(ElementBinaryVisitPagedFont);
uint32_t ElementControlAccept(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotControl, object); }
TARN_GUEST_FUNCTION(ElementControlAccept);
uint32_t ElementListBoxAccept(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotLayoutElement, object); }
TARN_GUEST_FUNCTION(ElementListBoxAccept);
// Check boxes, radio buttons and controls have slots of their own, although the binary reader's
// table puts the element's function in all three.
uint32_t ElementCheckBoxAccept(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotCheckBox, object); }
TARN_GUEST_FUNCTION(ElementCheckBoxAccept);
uint32_t ElementRadioButtonAccept(uint32_t object, uint32_t visitor) {
  return VisitorCall(visitor, kVisitorSlotRadioButton, object);
}
TARN_GUEST_FUNCTION(ElementRadioButtonAccept);
uint32_t ElementAcceptVisitorF(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotNode, object); }
TARN_GUEST_FUNCTION(ElementAcceptVisitorF);
// With the binary reader this leads to ElementBinaryVisitKey, which needs the kind left in
// g_reading_kind. It is therefore valid only while an element's keys are being read.
uint32_t ElementRecord16Read(uint32_t record, uint32_t serializer) {
  return VisitorCall(serializer, kVisitorSlotKey, record);
}
TARN_GUEST_FUNCTION(ElementRecord16Read);
uint32_t ElementAcceptBinding(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotBinding, object); }
TARN_GUEST_FUNCTION(ElementAcceptBinding);
uint32_t ElementAcceptRange(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotRange, object); }
TARN_GUEST_FUNCTION(ElementAcceptRange);
uint32_t ElementAcceptVisitorH(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotTextTarget, object); }
TARN_GUEST_FUNCTION(ElementAcceptVisitorH);
uint32_t ElementAcceptCharTarget(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotCharTarget, object); }
TARN_GUEST_FUNCTION(ElementAcceptCharTarget);
uint32_t ElementAcceptTextLink(uint32_t object, uint32_t visitor) { return VisitorCall(visitor, kVisitorSlotTextLink, object); }
TARN_GUEST_FUNCTION(ElementAcceptTextLink);

TARN_GUEST_FUNCTION(ElementBinaryVisitNode);
TARN_GUEST_FUNCTION(ElementBinaryVisitContainer);
TARN_GUEST_FUNCTION(ElementBinaryVisitNodePair16);
TARN_GUEST_FUNCTION(ElementBinaryVisitStepNode);
TARN_GUEST_FUNCTION(ElementBinaryVisitStepNodeB);
TARN_GUEST_FUNCTION(ElementBinaryVisitElement);
TARN_GUEST_FUNCTION(ElementBinaryVisitKey);
TARN_GUEST_FUNCTION(ElementBinaryVisitBinding);
TARN_GUEST_FUNCTION(ElementBinaryVisitRange);
TARN_GUEST_FUNCTION(ElementBinaryVisitFlagPair);
TARN_GUEST_FUNCTION(ElementBinaryVisitLayoutElement);
TARN_GUEST_FUNCTION(ElementBinaryVisitTextTarget);
TARN_GUEST_FUNCTION(ElementBinaryVisitCharTarget);
TARN_GUEST_FUNCTION(ElementBinaryVisitPageLink);
TARN_GUEST_FUNCTION(ElementBinaryVisitTextLink);
TARN_GUEST_FUNCTION(ElementBinaryVisitNamedRect);

// Fills the table through which the binary reader is called.
void ElementVisitorTablesStaticInit() {
  ElementVisitorTable& v = *g_element_visitor_table;
  // Cleared first, so that a slot not set below holds 0 and no leftover address.
  v = {};
  v.slots[kVisitorSlotDelete] = TARN_GUEST_ADDRESS(ElementBinaryReaderDeletingDtor);
  v.slots[kVisitorSlotDocument] = TARN_GUEST_ADDRESS(ElementBinaryVisitDocument);
  v.slots[kVisitorSlotBinding] = TARN_GUEST_ADDRESS(ElementBinaryVisitBinding);
  v.slots[kVisitorSlotKey] = TARN_GUEST_ADDRESS(ElementBinaryVisitKey);
  v.slots[kVisitorSlotRange] = TARN_GUEST_ADDRESS(ElementBinaryVisitRange);
  v.slots[kVisitorSlotNode] = TARN_GUEST_ADDRESS(ElementBinaryVisitNode);
  v.slots[kVisitorSlotElement] = TARN_GUEST_ADDRESS(ElementBinaryVisitElement);
  // The binary form of a control is an element's.
  for (const uint32_t slot : {kVisitorSlotControl, kVisitorSlotCheckBox, kVisitorSlotRadioButton}) {
    v.slots[slot] = TARN_GUEST_ADDRESS(ElementBinaryVisitElement);
  }
  v.slots[kVisitorSlotContainer] = TARN_GUEST_ADDRESS(ElementBinaryVisitContainer);
  v.slots[kVisitorSlotPagedFont] = TARN_GUEST_ADDRESS(ElementBinaryVisitPagedFont);
  v.slots[kVisitorSlotNodePair16] = TARN_GUEST_ADDRESS(ElementBinaryVisitNodePair16);
  v.slots[kVisitorSlotStepNode] = TARN_GUEST_ADDRESS(ElementBinaryVisitStepNode);
  v.slots[kVisitorSlotStepNodeB] = TARN_GUEST_ADDRESS(ElementBinaryVisitStepNodeB);
  v.slots[kVisitorSlotTextTarget] = TARN_GUEST_ADDRESS(ElementBinaryVisitTextTarget);
  v.slots[kVisitorSlotCharTarget] = TARN_GUEST_ADDRESS(ElementBinaryVisitCharTarget);
  // The slots are named after the objects and the functions after the records: part holder B's
  // record is a pair of flags, the other part holder's a page link.
  v.slots[kVisitorSlotPartHolderB] = TARN_GUEST_ADDRESS(ElementBinaryVisitFlagPair);
  v.slots[kVisitorSlotPartHolder] = TARN_GUEST_ADDRESS(ElementBinaryVisitPageLink);
  v.slots[kVisitorSlotTextLink] = TARN_GUEST_ADDRESS(ElementBinaryVisitTextLink);
  v.slots[kVisitorSlotLayoutElement] = TARN_GUEST_ADDRESS(ElementBinaryVisitLayoutElement);
  v.slots[kVisitorSlotRectPartHolder] = TARN_GUEST_ADDRESS(ElementRectPartHolderReadNothing);
  v.slots[kVisitorSlotSourceRecord] = TARN_GUEST_ADDRESS(ElementBinaryVisitNamedRect);
}
TARN_GUEST_FUNCTION(ElementVisitorTablesStaticInit);

// Starts the dispatch for an object through its own class table. An empty slot fails the file
// instead of being called, because without the object's record layout the start of the next record
// cannot be found.
void ElementAccept(uint32_t object, uint32_t visitor) {
  if (ElementSlotTarget(object, kClassSlotAccept) == 0) {
    return ElementItems(visitor).Fail("an object without an Accept operation", object);
  }
  ElementCallSlot<uint32_t>(object, kClassSlotAccept, visitor);
}

// The record is the name id, the step length and the child count, then for each child its kind and
// its own record. The kind picks the class made by the factory, and through its accept function
// the record layout that follows.
void ElementBinaryVisitNode(uint32_t reader, uint32_t node) {
  ElementItems items(reader);
  const uint32_t name_id = items.U32();
  const int32_t step_length = items.S32();
  const uint32_t children = items.Count();
  if (!items.ok()) return;
  GuestRef<ElementNode>(node).name_id = name_id;
  GuestRef<ElementNode>(node).step_length = step_length;
  // Room for all the children is made before the first is created, so adding a child in the loop
  // needs no failure path of its own.
  if (!ElementThunkThisPlus4(node, children)) return items.Fail("no room for a node's children", children);
  for (uint32_t i = 0; i < children && items.ok(); ++i) {
    const uint32_t kind = items.U32();
    if (!items.ok()) return;
    const uint32_t element = ElementCreateByKind(ElementTreeGetRoot(), kind);
    if (element == 0) return items.Fail("an element kind that makes no element", kind);
    ElementThunkThisPlus4B(node, element);  // room was reserved: the node owns it now
    // Read only after the node has taken it over: if the child's record fails, the child still has
    // an owner and goes away with the discarded document.
    ElementAccept(element, reader);
  }
}

// Links are resolved after the base record, when the container's children are in place. A failed
// read skips both steps, since the children may then be incomplete.
void ElementBinaryVisitContainer(uint32_t reader, uint32_t container) {
  NodeBaseRead(reader, container);
  if (!ElementItems(reader).ok()) return;
  ElementContainerResolveLinks(container);
  ElementContainerResolveTargetLinks(container);
}

// The file holds both numbers with the opposite sign from the one the node keeps.
void ElementBinaryVisitNodePair16(uint32_t reader, uint32_t node) {
  NodeBaseRead(reader, node);
  ElementItems items(reader);
  const int16_t a = items.S16();
  const int16_t b = items.S16();
  if (!items.ok()) return;
  // Negated as unsigned, so that the lowest value has no signed overflow: 5 becomes -5, and -32768
  // wraps to itself.
  GuestRef<ElementNodePair16>(node).first = int16_t(uint16_t(0u - uint16_t(a)));
  GuestRef<ElementNodePair16>(node).second = int16_t(uint16_t(0u - uint16_t(b)));
}

void ElementBinaryVisitStepNode(uint32_t reader, uint32_t node) { StepTableRead(reader, node, kStepTableEntries); }
void ElementBinaryVisitStepNodeB(uint32_t reader, uint32_t node) { StepTableRead(reader, node, kStepTableEntriesB); }

// Reads the element's own fields, then its key values in one of two forms, then its target's
// record. With the single key flag one set of values is applied at once and no key record is kept;
// otherwise the counted records go into the element's sorted list. The target must exist already,
// as its kind decides how the key values are laid out.
void ElementBinaryVisitElement(uint32_t reader, uint32_t element) {
  ElementItems items(reader);
  const uint32_t id = items.U32();
  const uint8_t hidden = items.Bool();
  const int32_t draw_mode = items.S32();
  const uint8_t single_key = items.Bool();
  const int32_t key_count = items.S32();
  if (!items.ok()) return;
  ElementChildLink& e = GuestRef<ElementChildLink>(element);
  e.name_id = id;
  // The file says hidden while the state bit says visible, so the flag is turned round; the other
  // state bits are kept.
  e.state = uint8_t(hidden == 0 ? (e.state | kElementVisible) : (e.state & ~kElementVisible));
  // Only the low three bits of the mode are kept, so 9 would be stored as 1 and cannot spill into
  // neighbouring bits of the step word.
  e.step_word = (e.step_word & ~(kDrawModeBits << kElementDrawModeShift)) |
                ((uint32_t(draw_mode) & kDrawModeBits) << kElementDrawModeShift);
  const uint32_t target = GuestRef<ElementChildLink>(element).target;
  if (target == 0) return items.Fail("an element without target", id);
  const uint32_t kind = TargetKind(target);
  // ElementBinaryVisitKey receives just the reader and the record, so the kind reaches it through
  // this global and must be set before the first key is accepted. Should the target's record hold
  // further elements, they set it anew after this element's keys are done.
  g_reading_kind = kind;
  if (single_key != 0) {
    // A temporary part carries the values from the file to the target's current object. The key
    // count read above has no effect in this form.
    const uint32_t part = ElementPartCreateByKind(kind);
    if (part == 0) return items.Fail("a key value that cannot be made", kind);
    items.U32();  // the key word of a single key is not used
    ElementBinaryVisitPartOfKind(reader, part, kind);
    if (items.ok()) {
      // The guest word at offset 4 of the target is the object that takes the values. If it is 0
      // the values are still consumed from the file, but go nowhere.
      const uint32_t current = GuestRef<be<uint32_t>>(target + 4);
      if (current != 0) ElementCallSlot(current, kPartSlotApplyKey, part);
    }
    // The part is still owned here, so it is deleted whether its read succeeded or not.
    ElementCallSlot(part, 0, kDeleteAndFree);
    ElementSetIndexNone(element);
    return TargetRecordRead(reader, target);
  }
  // The count goes to the reservation as an unsigned number: a negative one is past its limit.
  if (uint32_t(key_count) > kDocumentMaxCount) return items.Fail("a key count past the vectors' limit", uint32_t(key_count));
  if (!ElementElementListReserve(element, uint32_t(key_count))) return items.Fail("no room for the keys", uint32_t(key_count));
  for (int32_t i = 0; i < key_count && items.ok(); ++i) {
    const uint32_t record = ElementRecord16Create(kind);
    if (record == 0) return items.Fail("a key record that cannot be made", kind);
    // A record whose read failed is still offered to the list below, so that it gets an owner; the
    // loop then ends on ok().
    ElementAccept(record, reader);
    if (!ElementElementListInsertSorted(element, record)) {
      // The list did not take the record, so it is deleted here or it would leak.
      ElementCallSlot(record, 0, kDeleteAndFree);
      return items.Fail("a key record that cannot be kept", uint32_t(i));
    }
  }
  TargetRecordRead(reader, target);
}

// Reads the key word, the part's values and then the actions counted by the word's low half.
void ElementBinaryVisitKey(uint32_t reader, uint32_t record) {
  const uint32_t kind = g_reading_kind;
  ElementItems items(reader);
  const uint32_t key_word = items.U32();
  if (!items.ok()) return;
  ElementChildEntry& r = GuestRef<ElementChildEntry>(record);
  // Replaces the upper half and leaves the record's own low half as it was.
  r.key_word = (r.key_word & ~kKeyWordUsed) | (key_word & kKeyWordUsed);
  // A record without a part has no values in the file, so nothing is read for it.
  if (const uint32_t part = r.drawable; part != 0) ElementBinaryVisitPartOfKind(reader, part, kind);
  const uint32_t actions = key_word & kKeyActionCountMask;
  for (uint32_t i = 0; i < actions && items.ok(); ++i) {
    const uint32_t action_kind = items.U32();
    if (!items.ok()) return;
    // Another kind of action has no known layout here, so its bytes could not be skipped to reach
    // the next one.
    if (action_kind != kActionKindSourceRecord) return items.Fail("a key action without a binary record", action_kind);
    const uint32_t action = ElementRootFactoryCreate(ElementTreeGetRoot(), action_kind);
    if (action == 0) return items.Fail("a key action that cannot be made", action_kind);
    ElementAccept(action, reader);
    // Added even if its read failed, so that the action belongs to the record and is not leaked.
    ElementRecord16AddChild(record, action);
  }
}

// Reads an id, a name and a rectangle. An empty name leaves the record unattached, but its
// rectangle still follows in the file.
void ElementBinaryVisitNamedRect(uint32_t reader, uint32_t record) {
  ElementItems items(reader);
  const uint32_t id = items.U32();
  const std::optional<std::string> name = items.TextIfAny();
  if (!items.ok() || !name) return;
  GuestRef<ElementSourceRecord>(record).id = id;
  if (!name->empty()) {
    const ElementBinaryReader& r = GuestRef<ElementBinaryReader>(reader);
    // The name is attached together with the reader's document and base text, so both must be set
    // before records are read.
    ElementSourceRecordAttach(record, r.document,
                              ElementNarrowStringText(reader + uint32_t(offsetof(ElementBinaryReader, base_text))), *name);
  }
  // The declarators are evaluated from left to right, so the reads keep the file order left, top,
  // right, bottom. Units 10, 20, 110, 60 give left 10, top 20, right 110 and bottom 60.
  const int16_t left = items.S16(), top = items.S16(), right = items.S16(), bottom = items.S16();
  if (!items.ok()) return;
  ElementRect16& rect = GuestRef<ElementSourceRecord>(record).rect;
  rect.left = left;
  rect.right = right;
  rect.top = top;
  rect.bottom = bottom;
}

// Shared by the single key of an element and by its key records. The colour comes first for every
// kind; the kind then decides whether 8 bytes of rectangle or 4 bytes of point follow.
void ElementBinaryVisitPartOfKind(uint32_t reader, uint32_t part, uint32_t kind) {
  ElementItems items(reader);
  const uint32_t colour = items.U32();
  if (!items.ok()) return;
  GuestRef<ElementPart>(part).colour = colour;
  if (KindHasRect(kind)) {
    const int16_t left = items.S16(), top = items.S16(), right = items.S16(), bottom = items.S16();
    if (!items.ok()) return;
    // The structure lists left, right, top, bottom, unlike the file, so the middle two values
    // change places here.
    GuestRef<ElementPartRect>(part).rect = ElementRect16{left, right, top, bottom};
    return;
  }
  const int16_t x = items.S16(), y = items.S16();
  if (!items.ok()) return;
  GuestRef<ElementPartOrigin>(part).origin = ElementPoint16{x, y};
}

// Reads the bounds, the track settings and the range's optional bindings.
void ElementBinaryVisitRange(uint32_t reader, uint32_t range) {
  ElementItems items(reader);
  const int32_t start = items.S32();
  const int32_t end = items.S32();
  if (!items.ok()) return;
  // The reset runs with the whole-number flag the range had before this record.
  ElementRangeReset(range, start, end);
  const int32_t track_margin = items.S32();
  const int32_t orientation = items.S32();
  const int32_t reversed = items.S32();
  const uint8_t whole = items.Bool();
  if (!items.ok()) return;
  ElementRange& r = GuestRef<ElementRange>(range);
  r.track_margin = track_margin;
  r.orientation = orientation;
  r.reversed = reversed;
  r.flags = uint8_t(whole == 1 ? (r.flags | ElementRangeFlags::kWholeNumbers) : (r.flags & ~ElementRangeFlags::kWholeNumbers));
  // One flag precedes each part's binding. A part that is absent costs just that flag and keeps
  // the binding it was constructed with.
  for (uint32_t part = 0; part < kRangeParts && items.ok(); ++part) {
    if (items.Bool() == 0 || !items.ok()) continue;
    // The bindings lie inside the range, so the address is computed from the range's own and no
    // pointer is followed.
    ElementAccept(range + uint32_t(offsetof(ElementRange, bindings) + part * sizeof(ElementNamed)), reader);
  }
}

// The binary pages keep no record of a list box: it stays as constructed.
void ElementBinaryVisitLayoutElement(uint32_t, uint32_t) {}

// Sets the top two bits of the flags byte from two flags and keeps the other six.
void ElementBinaryVisitFlagPair(uint32_t reader, uint32_t object) {
  ElementItems items(reader);
  const uint8_t first = items.Bool();
  const uint8_t second = items.Bool();
  if (!items.ok()) return;
  uint8_t& flags = GuestRef<ElementKind6Target>(object).flags;
  flags = uint8_t(first != 0 ? (flags | kFlagPairFirst) : (flags & ~kFlagPairFirst));
  flags = uint8_t(second != 0 ? (flags | kFlagPairSecond) : (flags & ~kFlagPairSecond));
}

// An empty name, or the document's own name in whatever case, means the document being read and
// does not search the list. A result of 0 means not found; it is already counted as unresolved, so
// callers must not count it again.
uint32_t ElementBinaryFindDocument(uint32_t reader, const std::string& name) {
  const ElementBinaryReader& r = GuestRef<ElementBinaryReader>(reader);
  const uint32_t own = r.document;
  const std::string own_name = ElementDocumentName(own);
  const uint32_t found = name.empty() || ElementTextEqualsIgnoringCase(name, own_name)
                             ? own
                             : ElementListFindByName(r.document_list, name);
  if (found == 0) CountUnresolved(reader);
  return found;
}

// Returns no value when the read failed and an empty text when the file holds an empty one;
// callers stop only on the first.
std::optional<std::u16string> ElementBinaryWideText(uint32_t reader) {
  ElementItems items(reader);
  const uint32_t count = items.U32();
  if (!items.ok()) return std::nullopt;
  // Checked before the allocation, so a damaged count cannot ask for more than 65536 units, or
  // 131072 bytes.
  if (count > kDocumentMaxText) {
    items.Fail("a wide text past the format's bound", count);
    return std::nullopt;
  }
  std::u16string text;
  if (count == 0) return text;
  const uint32_t units = MallocThunk(2 * count);
  if (units == 0) {
    items.Fail("no room for a wide text", count);
    return std::nullopt;
  }
  // The counted units are all consumed even if the text ends early. For a count of 4 with the
  // units A, B, 0, C the text is AB, and the stream has still moved 8 bytes.
  const bool read = items.Units16(units, count);
  // The text ends at its first 0 unit.
  for (uint32_t i = 0; read && i < count; ++i) {
    const uint16_t unit = GuestRef<be<uint16_t>>(units + 2 * i);
    if (unit == 0) break;
    text.push_back(char16_t(unit));
  }
  orvix::console::GuestFree(units);
  if (!read) return std::nullopt;
  return text;
}

// Reads the font, the alignment, the flags, the text and an optional link id. The flags are held
// back until the text has been read, because they come before it in the file and are stored only
// if both reads succeed.
void ElementBinaryVisitTextTarget(uint32_t reader, uint32_t text) {
  ElementItems items(reader);
  const auto font_name = items.Text();
  if (!font_name) return;
  // The document name is in the file only after a font name that is not empty; reading it
  // regardless would take the alignment for a text. Without a font name the text keeps its font.
  if (!font_name->empty()) {
    const auto document_name = items.Text();
    if (!document_name) return;
    const uint32_t document = ElementBinaryFindDocument(reader, *document_name);
    uint32_t font = document != 0 ? ElementDocumentFindName(document, *font_name) : 0;
    // Counts a missing font only if its document was found, so one broken reference is counted
    // once.
    if (document != 0 && font == 0) CountUnresolved(reader);
    GuestRef<ElementText>(text).font = font;
  }
  const int32_t alignment = items.S32();
  uint8_t flags[std::size(kTextTargetFlagBits)];
  // Not checked here: a failed read shows in ElementBinaryWideText, which then returns no value
  // before anything below is stored.
  for (uint8_t& f : flags) f = items.Bool();
  const auto units = ElementBinaryWideText(reader);
  if (!units) return;
  ElementText& t = GuestRef<ElementText>(text);
  // An alignment of 2 becomes 0x40000000, and the lower 29 bits stay as they were.
  t.align_word = (t.align_word & ~(kAlignBits << kAlignShift)) | ((uint32_t(alignment) & kAlignBits) << kAlignShift);
  uint8_t bits = t.flags;
  for (size_t i = 0; i < std::size(kTextTargetFlagBits); ++i) {
    // The table gives the bit for each place in the file: the first flag sets 0x80, the second
    // 0x20, the third 0x40. Bit 0x01 is not in the table and keeps its value.
    bits = uint8_t(flags[i] == 1 ? (bits | kTextTargetFlagBits[i]) : (bits & ~kTextTargetFlagBits[i]));
  }
  t.flags = bits;
  if (!WideTextStore(items, text + uint32_t(offsetof(ElementText, text)), *units)) return;
  // Directly, not through the second base's slot 5: there the range tells the text its position.
  if (GuestRef<ElementText>(text).scroll_source != 0) ElementTextResetLinkedRange(text);
  const uint8_t has_link = items.Bool();
  if (has_link == 0 || !items.ok()) return;
  const uint32_t id = items.U32();
  if (!items.ok()) return;
  // The call goes to the base that starts at listener_table, so the object passed is that address
  // inside the text and the slot number belongs to that base's table.
  ElementCallSlot(text + uint32_t(offsetof(ElementText, listener_table)), kLinkSourceSlotSetLink, id);
}

// Reads a page's hash and its document's name, both before the lookup, so a missing document
// leaves the stream in the right place. A result of 0 can mean a failed read or an unresolved
// page, so callers test ok() to tell them apart.
uint32_t ElementBinaryReadPageLink(uint32_t reader) {
  ElementItems items(reader);
  const uint32_t hash = items.U32();
  const auto document_name = items.Text();
  if (!document_name) return 0;
  const uint32_t document = ElementBinaryFindDocument(reader, *document_name);
  if (document == 0) return 0;
  const uint32_t page = ElementDocumentFindPage(document, hash);
  if (page == 0) CountUnresolved(reader);
  return page;
}

void ElementBinaryVisitPageLink(uint32_t reader, uint32_t holder) {
  ElementItems items(reader);
  const uint8_t has_link = items.Bool();
  if (!items.ok()) return;
  if (has_link != 0) {
    const uint32_t page = ElementBinaryReadPageLink(reader);
    if (!items.ok()) return;
    // An unresolved page stores 0 here; without the link flag the target is left alone.
    GuestRef<ElementPartHolder>(holder).target = page;
  }
  const int32_t code = items.S32();
  const int32_t high = items.S32();
  const int32_t low = items.S32();
  if (!items.ok()) return;
  ElementPartHolder& h = GuestRef<ElementPartHolder>(holder);
  h.kind = uint8_t(uint32_t(code));
  // A first mode of 2 and a second of 5 give 0x25; bits above the low four of either are dropped.
  h.modes = uint8_t(((uint32_t(high) & kModeBits) << kModeHighShift) | (uint32_t(low) & kModeBits));
}

// Reads the default text, an optional page link for the default value and an optional binding, the
// last two behind a flag of their own.
void ElementBinaryVisitTextLink(uint32_t reader, uint32_t behavior) {
  ElementItems items(reader);
  const auto units = ElementBinaryWideText(reader);
  if (!units || !WideTextStore(items, behavior + uint32_t(offsetof(ElementTextBehavior, default_text)), *units)) return;
  const uint8_t has_link = items.Bool();
  if (!items.ok()) return;
  if (has_link != 0) {
    const uint32_t page = ElementBinaryReadPageLink(reader);
    if (!items.ok()) return;
    GuestRef<ElementTextBehavior>(behavior).default_value = page;
  }
  if (items.Bool() == 0 || !items.ok()) return;
  // The binding is a member of the behavior, so it is accepted at its address inside it.
  ElementAccept(behavior + uint32_t(offsetof(ElementTextBehavior, named)), reader);
}

// Reads the length limit, an optional mask character and two optional bindings.
void ElementBinaryVisitCharTarget(uint32_t reader, uint32_t entry) {
  ElementItems items(reader);
  const int32_t value = items.S32();
  const uint8_t has_mask = items.Bool();
  if (!items.ok()) return;
  // Only the low 16 bits are kept, so -1 in the file becomes a limit of 65535.
  GuestRef<ElementTextEntryBehavior>(entry).max_length = uint16_t(uint32_t(value));
  if (has_mask != 0) {
    // One unit without a count.
    const uint16_t mask = uint16_t(items.S16());
    if (!items.ok()) return;
    TextEntrySetMaskChar(entry, mask);
  }
  // The order of this list is the order in the file, the text node's binding before the caret's,
  // each behind its own flag.
  for (const size_t binding : {offsetof(ElementTextEntryBehavior, text_node), offsetof(ElementTextEntryBehavior, caret_node)}) {
    if (items.Bool() == 0 || !items.ok()) continue;
    ElementAccept(entry + uint32_t(binding), reader);
  }
}

// Reads a handler index and a name. The binding is registered under the index before the name is
// read.
void ElementBinaryVisitBinding(uint32_t reader, uint32_t binding) {
  ElementItems items(reader);
  const uint32_t index = items.U32();
  if (!items.ok()) return;
  // The index comes straight from the file, so it is checked before it reaches the registry.
  if (index >= kElementHandlerCount) return items.Fail("a binding index outside the registry", index);
  ElementRegister(binding, index);
  auto name = items.Text();
  if (!name) return;
  // An empty name stands for the name of the document being read.
  if (name->empty()) name = ElementDocumentName(items.document());
  const uint32_t holder = GuestRef<ElementNamed>(binding).name;
  // The binding's name field holds the address of a string object, not the text itself. Without
  // that object, or if the assignment fails, the file is rejected.
  if (holder == 0 || !ElementNarrowStringAssign(holder, *name)) items.Fail("no room for a binding's name", 0);
}

}  // namespace tarn::ui
