/*
 * Builds and destroys the guest list box, fills its class tables and manages the storage behind
 * its rows, columns and cells. Objects are passed as guest addresses and turned into references
 * where their fields are needed. A row is built in place from a wide string, then its bytes are
 * moved into the row vector, which owns its text and cells from then on. The three vectors share
 * one growth routine, which must succeed before an element is written. Since growth replaces the
 * storage, element addresses taken earlier go stale.
 */
#include "game/ui/element_list_box.h"

#include "game/core/guest_ref.h"
#include "game/ui/element_binary_records.h"
#include "game/ui/element_child.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_list_box_table{"ui.element_list_box_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_list_client_table{"ui.element_list_client_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_list_client_base_table{"ui.element_list_client_base_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_placement_table{"ui.element_placement_table"};

namespace {

constexpr uint32_t kFreeFlag = 0x1;

ElementListBox& Box(uint32_t box) { return GuestRef<ElementListBox>(box); }
// Gives the guest address of a member, for the routines that take addresses and not references.
uint32_t BoxField(uint32_t box, size_t offset) { return box + uint32_t(offset); }

// A vector without storage, or with its end before its start, counts as empty; this keeps the
// unsigned subtraction from wrapping. With 56-byte rows, an end 112 bytes past the start gives 2.
uint32_t Count(const ElementPtrVector& v, uint32_t size) {
  return v.begin != 0u && v.end >= v.begin ? (v.end - v.begin) / size : 0;
}
uint32_t Capacity(const ElementPtrVector& v, uint32_t size) {
  return v.begin != 0u && v.storage_end >= v.begin ? (v.storage_end - v.begin) / size : 0;
}

// Frees the storage only: elements that own memory must be destroyed first. The zeroed pointers
// make a second call do nothing.
void VectorFree(ElementPtrVector& v) {
  if (v.begin != 0u) orvix::console::GuestOperatorDelete(v.begin);
  v = ElementPtrVector{};
}

// Only the cell's text can own heap storage; word28 is a plain word.
void CellDtor(uint32_t cell) { ElementStdWideStringRelease(cell + uint32_t(offsetof(ElementListCell, text))); }

}  // namespace

// The capacity tells where the text lives. For a short text the result points into the string
// object itself, so it is valid only while that object stays where it is.
uint32_t ElementStdWideStringText(uint32_t string) {
  const ElementWideString& s = GuestRef<ElementStdWideString>(string).text;
  return s.capacity > kWideStringInPlaceCapacity ? uint32_t(s.text) : string + uint32_t(offsetof(ElementStdWideString, text));
}

// Frees nothing, so it also suits raw memory that holds no string yet. On a string with heap text,
// that text must be freed first or its address is lost.
void ElementStdWideStringEmpty(uint32_t string) {
  ElementWideString& s = GuestRef<ElementStdWideString>(string).text;
  s.text = 0;
  s.length = 0;
  s.capacity = kWideStringInPlaceCapacity;
}

void ElementStdWideStringRelease(uint32_t string) {
  const ElementWideString& s = GuestRef<ElementStdWideString>(string).text;
  if (s.capacity > kWideStringInPlaceCapacity) orvix::console::GuestOperatorDelete(s.text);
  // Back to the in-place capacity, so releasing the string again frees nothing.
  ElementStdWideStringEmpty(string);
}

// Moves the elements to a larger block by copying their bytes, with no constructor or destructor
// run. The old block is freed only after the copy.
bool ElementVectorGrow(uint32_t vector, uint32_t size, uint32_t max, uint32_t needed) {
  ElementPtrVector& v = GuestRef<ElementPtrVector>(vector);
  const uint32_t capacity = Capacity(v, size);
  if (needed <= capacity) return true;
  if (needed > max) {
    ElementRaiseError();
    return false;
  }
  // Grows by half, so capacity 8 becomes 12. Near max the sum would pass the limit, and 0 lets the
  // next line choose needed, already known to fit. That line also covers small vectors: capacity 1
  // gives 1 + 0, raised to 2.
  uint32_t grown = max - capacity / 2 < capacity ? 0 : capacity + capacity / 2;
  if (grown < needed) grown = needed;
  // The byte count fits in 32 bits because max bounds grown: 0x4924924 rows of 56 bytes come to
  // 4294967264, just under 2^32.
  const uint32_t storage = MallocThunk(grown * size);
  if (storage == 0) return false;
  // Counted before begin and end are replaced, as the new end is derived from it.
  const uint32_t count = Count(v, size);
  if (count != 0) orvix::console::GuestMemmove(storage, v.begin, count * size);
  if (v.begin != 0u) orvix::console::GuestOperatorDelete(v.begin);
  v.begin = storage;
  v.end = storage + count * size;
  v.storage_end = storage + grown * size;
  return true;
}

// Expects raw memory and writes the members itself. The options a, b and c count by their lowest
// bit only.
uint32_t ElementListBoxCtor(uint32_t box, uint32_t a, uint32_t b, uint32_t c) {
  ElementListBox& l = Box(box);
  l.client_table = g_element_list_client_base_table.address();
  l.class_table = g_element_list_box_table.address();
  // Replaces the base table stored two lines above, in the order of base then derived
  // construction, so the finished object answers with the list box's client functions.
  l.client_table = g_element_list_client_table.address();
  // This address points into the box itself, so a byte copy of a box to another place would still
  // refer to the old one.
  l.placement_address = BoxField(box, offsetof(ElementListBox, placement));
  l.placement.base.class_table = g_element_placement_table.address();
  l.placement.base.colour = kListPlacementColour;
  // The packed position holds x in the high half and y in the low half: 0x00100020 would give x 16
  // and y 32.
  l.placement.origin.x = int16_t(kListPlacementPosition >> 16);
  l.placement.origin.y = int16_t(kListPlacementPosition & 0xFFFF);
  l.header_clock = kElementNodeDefaultClock;
  l.footer_clock = kElementNodeDefaultClock;
  l.header_running = 1;
  l.footer_running = 1;
  ElementNamedCtor(BoxField(box, offsetof(ElementListBox, rows_template)));
  ElementNamedCtor(BoxField(box, offsetof(ElementListBox, header_template)));
  ElementNamedCtor(BoxField(box, offsetof(ElementListBox, footer_template)));
  ElementListBox& n = Box(box);
  n.client_word = 0;
  n.range = 0;
  n.rows = ElementStdVector{};
  n.columns = ElementStdVector{};
  n.header_area = n.rows_area = n.footer_area = ElementRect16{};
  n.rows_shown = 0;
  n.first_visible = 0;
  n.row_spacing = 0;
  n.max_visible = 0;
  n.selected = n.pressed = n.hover = kListTargetNone;
  n.stacking = 0;
  n.column_cursor = kListColumnCursorNone;
  n.drawn_row = 0;
  // Three flags are always set, 0x43 together; a adds 0x08, c 0x10 and b 0x20. With a = 1, b = 0
  // and c = 1 the result is 0x5B.
  n.flags = uint8_t(ElementListBoxFlags::kColumnMovesDisabled | ElementListBoxFlags::kLayoutDirty |
                    ElementListBoxFlags::kActive | (a & 1) << 3 | (c & 1) << 4 | (b & 1) << 5);
  return box;
}

void ElementListBoxDtor(uint32_t box) {
  // Unlinks while the box is still whole, so the range element keeps no client that is about to
  // go. The call takes the client base's address, not the box's.
  ElementListBoxLinkRange(box + kListBoxClientOffset, 0);
  VectorFree(Box(box).columns.v);
  const uint32_t rows = Box(box).rows.v.begin;
  const uint32_t n = ElementListRowCount(box);
  // Each row frees its own text and cells here, because freeing the vector's block below runs no
  // row destructor.
  for (uint32_t i = 0; i < n; ++i) ElementListRowDtor(rows + i * uint32_t(sizeof(ElementListRow)));
  VectorFree(Box(box).rows.v);
  ElementNamedDtor(BoxField(box, offsetof(ElementListBox, footer_template)));
  ElementNamedDtor(BoxField(box, offsetof(ElementListBox, header_template)));
  ElementNamedDtor(BoxField(box, offsetof(ElementListBox, rows_template)));
  ElementBaseInit(BoxField(box, offsetof(ElementListBox, placement)));
  ElementBaseInit(box);
}

// The lowest bit of flags decides whether the box's own memory is freed too; without it the caller
// keeps the memory. After a free the returned address is only a value and must not be read
// through.
uint32_t ElementListBoxDelete(uint32_t box, uint32_t flags) {
  ElementListBoxDtor(box);
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(box);
  return box;
}
TARN_GUEST_FUNCTION(ElementListBoxDelete);

uint32_t ElementListBoxKind(uint32_t) { return kListBoxKind; }
TARN_GUEST_FUNCTION(ElementListBoxKind);

// The word is returned through guest memory at result. client is the address of the second base, 8
// bytes into the box, so client 0x1008 belongs to box 0x1000.
uint32_t ElementListBoxGetWord(uint32_t result, uint32_t client) {
  GuestRef<be<uint32_t>>(result) = Box(client - kListBoxClientOffset).client_word;
  return result;
}
TARN_GUEST_FUNCTION(ElementListBoxGetWord);

void ElementListBoxSetWord(uint32_t client, uint32_t value) { Box(client - kListBoxClientOffset).client_word = value; }
TARN_GUEST_FUNCTION(ElementListBoxSetWord);

// Stores guest-callable addresses in the tables, which must happen before anything calls through
// them.
void ElementListBoxTablesStaticInit() {
  g_element_list_box_table->slots[kTargetSlotDelete] = TARN_GUEST_ADDRESS(ElementListBoxDelete);
  g_element_list_box_table->slots[kTargetSlotKind] = TARN_GUEST_ADDRESS(ElementListBoxKind);
  g_element_list_box_table->slots[kTargetSlotAccept] = TARN_GUEST_ADDRESS(ElementListBoxAccept);
  g_element_list_box_table->slots[kTargetSlotBounds] = TARN_GUEST_ADDRESS(ElementListBoxTargetBounds);
  g_element_list_box_table->slots[kTargetSlotAdvance] = TARN_GUEST_ADDRESS(ElementListBoxAdvance);
  // The list box keeps no running state or clock of its own.
  g_element_list_box_table->slots[kTargetSlotKeyDown] = TARN_GUEST_ADDRESS(ElementListBoxOnKey);
  g_element_list_box_table->slots[kTargetSlotCommand] = TARN_GUEST_ADDRESS(ElementListBoxOnCommand);
  g_element_list_box_table->slots[kTargetSlotPress] = TARN_GUEST_ADDRESS(ElementListBoxOnPress);
  g_element_list_box_table->slots[kTargetSlotRelease] = TARN_GUEST_ADDRESS(ElementListBoxOnRelease);
  g_element_list_box_table->slots[kTargetSlotMove] = TARN_GUEST_ADDRESS(ElementListBoxOnMove);
  g_element_list_box_table->slots[kTargetSlotLeave] = TARN_GUEST_ADDRESS(ElementListBoxOnLeave);
  g_element_list_box_table->slots[kTargetSlotFocusChange] = TARN_GUEST_ADDRESS(ElementListBoxOnFocusChange);
  // Every state change of the host (its focus among them) reaches the list box here: it takes the
  // host's focus bit, which its selected row's look follows.
  g_element_list_box_table->slots[kTargetSlotEnabledChanged] = TARN_GUEST_ADDRESS(ElementListBoxOnFocusChange);
  g_element_list_box_table->slots[kTargetSlotDraw] = TARN_GUEST_ADDRESS(ElementListBoxDraw);
  for (uint32_t slot : {kTargetSlotKeyUp, kTargetSlotRunning, kTargetSlotClock}) {
    g_element_list_box_table->slots[slot] = TARN_GUEST_ADDRESS(ElementListBoxNoOp);
  }
  g_element_placement_table->slots[kPlacementSlotPosition] = TARN_GUEST_ADDRESS(ElementPlacementGetPosition);
  // Functions in this table receive the address of the second base, so each has to step back by
  // kListBoxClientOffset to reach the box.
  g_element_list_client_table->slots[kClientSlotGetWord] = TARN_GUEST_ADDRESS(ElementListBoxGetWord);
  g_element_list_client_table->slots[kClientSlotSetWord] = TARN_GUEST_ADDRESS(ElementListBoxSetWord);
  g_element_list_client_table->slots[kClientSlotLinkRange] = TARN_GUEST_ADDRESS(ElementListBoxLinkRange);
  g_element_list_client_table->slots[kClientSlotUpdate] = TARN_GUEST_ADDRESS(ElementListBoxUpdateScrollRange);
}
TARN_GUEST_FUNCTION(ElementListBoxTablesStaticInit);

uint32_t ElementListRowCtor(uint32_t row, uint32_t text, uint32_t value) {
  ElementListRow& r = GuestRef<ElementListRow>(row);
  r.text.allocator = 0;
  // The text is the row's first member, so the row's address serves as the string's. It is made a
  // valid empty string before the assignment works on it.
  ElementStdWideStringEmpty(row);
  const ElementWideString& source = GuestRef<ElementStdWideString>(text).text;
  ElementWideStringAssign(row + uint32_t(offsetof(ElementStdWideString, text)), ElementStdWideStringText(text),
                          source.length);
  ElementListRow& built = GuestRef<ElementListRow>(row);
  built.value = value;
  built.cells = ElementStdVector{};
  built.clock = kElementNodeDefaultClock;
  built.running = 1;
  // The source string is consumed: it is left empty, and a text address the caller took from it
  // earlier may no longer be used.
  ElementStdWideStringRelease(text);
  return row;
}

// Cell texts go first, then the block holding the cells, then the row's own text. The row's own
// memory is left to its owner.
void ElementListRowDtor(uint32_t row) {
  ElementPtrVector& cells = GuestRef<ElementListRow>(row).cells.v;
  const uint32_t n = Count(cells, sizeof(ElementListCell));
  for (uint32_t i = 0; i < n; ++i) CellDtor(cells.begin + i * uint32_t(sizeof(ElementListCell)));
  VectorFree(GuestRef<ElementListRow>(row).cells.v);
  ElementStdWideStringRelease(row);
}

uint32_t ElementListRowCount(uint32_t box) { return Count(Box(box).rows.v, sizeof(ElementListRow)); }
uint32_t ElementListColumnCount(uint32_t box) { return Count(Box(box).columns.v, 4); }
// Gives 0 for an index outside the rows. A negative index converted to unsigned becomes huge and
// fails the same test. The address holds only until the row vector grows.
uint32_t ElementListRowAt(uint32_t box, uint32_t index) {
  return index < ElementListRowCount(box) ? Box(box).rows.v.begin + index * uint32_t(sizeof(ElementListRow)) : 0;
}

bool ElementListRowsAppend(uint32_t box, uint32_t row) {
  const uint32_t vector = BoxField(box, offsetof(ElementListBox, rows) + offsetof(ElementStdVector, v));
  if (!ElementVectorGrow(vector, sizeof(ElementListRow), kListRowMaxCount, ElementListRowCount(box) + 1)) return false;
  ElementPtrVector& v = Box(box).rows.v;
  // The end is read after growing, as the block may have moved. A byte move is enough because a
  // string finds its in-place text from its own address. The source must not be destroyed
  // afterwards, or heap storage would be freed twice; on a false return the caller still owns it.
  orvix::console::GuestMemmove(v.end, row, sizeof(ElementListRow));
  v.end = v.end + uint32_t(sizeof(ElementListRow));
  return true;
}

// Does not look for an equal hash, so a caller wanting distinct columns has to search first.
bool ElementListColumnsAppend(uint32_t box, uint32_t hash) {
  const uint32_t vector = BoxField(box, offsetof(ElementListBox, columns) + offsetof(ElementStdVector, v));
  if (!ElementVectorGrow(vector, 4, kListWordMaxCount, ElementListColumnCount(box) + 1)) return false;
  ElementPtrVector& v = Box(box).columns.v;
  GuestRef<be<uint32_t>>(v.end) = hash;
  v.end = v.end + 4;
  return true;
}

// Never shrinks: a count at or below the present one changes nothing and returns true.
bool ElementListCellsResize(uint32_t row, uint32_t count) {
  const uint32_t vector = row + uint32_t(offsetof(ElementListRow, cells) + offsetof(ElementStdVector, v));
  if (!ElementVectorGrow(vector, sizeof(ElementListCell), kListCellMaxCount, count)) return false;
  ElementPtrVector& v = GuestRef<ElementPtrVector>(vector);
  // All the room is reserved above, so this loop cannot stop halfway. With 1 cell and count 3 it
  // builds cells 1 and 2 and leaves cell 0 as it was.
  for (uint32_t n = Count(v, sizeof(ElementListCell)); n < count; ++n) {
    const uint32_t cell = v.end;
    GuestRef<ElementListCell>(cell).text.allocator = 0;
    ElementStdWideStringEmpty(cell);
    GuestRef<ElementListCell>(cell).word28 = 0;
    v.end = v.end + uint32_t(sizeof(ElementListCell));
  }
  return true;
}

}  // namespace tarn::ui
