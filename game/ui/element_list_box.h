// The list box: the target of a kind-10 element. Rows of wide text with a value and a row of
// cells, the cells forming named columns; three named template nodes draw its rows, header and
// footer. Its second base (at +8) is its side as a client of a range element (a scroll bar).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_name_key.h"  // columns are keyed by name
#include "game/ui/element_named.h"
#include "game/ui/element_node.h"
#include "game/ui/element_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// The guest's standard wide string: an allocator word in front of the text record.
struct ElementStdWideString {
  be<uint32_t> allocator;
  ElementWideString text;
};
static_assert(offsetof(ElementStdWideString, text) == 4 && sizeof(ElementStdWideString) == 28);

// The guest's standard vector: an allocator word in front of the three pointers.
struct ElementStdVector {
  be<uint32_t> allocator;
  ElementPtrVector v;
};
static_assert(offsetof(ElementStdVector, v) == 4 && sizeof(ElementStdVector) == 16);

struct ElementListCell {
  ElementStdWideString text;
  be<uint32_t> word28;
};
static_assert(sizeof(ElementListCell) == 32);

struct ElementListRow {
  ElementStdWideString text;
  be<uint32_t> value;
  ElementStdVector cells;  // ElementListCell
  be<float> clock;
  uint8_t running;
  uint8_t padding[3];
};
static_assert(offsetof(ElementListRow, value) == 28 && offsetof(ElementListRow, cells) == 32);
static_assert(offsetof(ElementListRow, clock) == 48 && offsetof(ElementListRow, running) == 52);
static_assert(sizeof(ElementListRow) == 56);

struct ElementListBoxFlags {
  static constexpr uint8_t kColumnMovesDisabled = 0x01;
  static constexpr uint8_t kLayoutDirty = 0x02;
  static constexpr uint8_t kHostFocused = 0x04;
  static constexpr uint8_t kCentreSelection = 0x08;  // option a
  static constexpr uint8_t kHighlightC = 0x10;       // option c
  static constexpr uint8_t kHighlightB = 0x20;       // option b
  static constexpr uint8_t kActive = 0x40;
  static constexpr uint8_t kWrap = 0x80;
};
// Pressed and hover targets: a row index, or these.
inline constexpr int16_t kListTargetNone = -1;
inline constexpr int16_t kListTargetUpMark = -2;
inline constexpr int16_t kListTargetDownMark = -3;
inline constexpr uint8_t kListColumnCursorNone = 0xFF;
inline constexpr uint32_t kListBoxKind = 10;

struct ElementListBox {
  be<uint32_t> class_table;
  be<uint32_t> placement_address;  // of placement
  be<uint32_t> client_table;       // the range-client base
  ElementPartOrigin placement;
  be<float> header_clock;
  be<float> footer_clock;
  uint8_t header_running;
  uint8_t footer_running;
  uint8_t padding34[2];
  ElementNamed rows_template;
  ElementNamed header_template;
  ElementNamed footer_template;
  be<uint32_t> client_word;
  be<uint32_t> range;          // linked ElementRange, or 0
  ElementStdVector rows;       // ElementListRow
  ElementStdVector columns;    // column-name CRC-32s
  ElementRect16 header_area;
  ElementRect16 rows_area;
  ElementRect16 footer_area;
  uint8_t rows_shown;
  uint8_t padding161;
  be<int16_t> first_visible;
  int8_t row_spacing;
  uint8_t padding165;
  uint8_t max_visible;
  uint8_t padding167;
  be<int16_t> selected;
  be<int16_t> pressed;
  be<int16_t> hover;
  uint8_t padding174[2];
  be<uint32_t> stacking;  // 0 vertical, 1 horizontal
  uint8_t flags;          // ElementListBoxFlags
  uint8_t column_cursor;
  be<int16_t> drawn_row;
};
static_assert(offsetof(ElementListBox, client_table) == 8 && offsetof(ElementListBox, placement) == 12);
static_assert(offsetof(ElementListBox, header_clock) == 24 && offsetof(ElementListBox, header_running) == 32);
static_assert(offsetof(ElementListBox, rows_template) == 36 && offsetof(ElementListBox, header_template) == 56);
static_assert(offsetof(ElementListBox, footer_template) == 76 && offsetof(ElementListBox, client_word) == 96);
static_assert(offsetof(ElementListBox, range) == 100 && offsetof(ElementListBox, rows) == 104);
static_assert(offsetof(ElementListBox, columns) == 120 && offsetof(ElementListBox, header_area) == 136);
static_assert(offsetof(ElementListBox, rows_area) == 144 && offsetof(ElementListBox, footer_area) == 152);
static_assert(offsetof(ElementListBox, rows_shown) == 160 && offsetof(ElementListBox, first_visible) == 162);
static_assert(offsetof(ElementListBox, row_spacing) == 164 && offsetof(ElementListBox, max_visible) == 166);
static_assert(offsetof(ElementListBox, selected) == 168 && offsetof(ElementListBox, pressed) == 170);
static_assert(offsetof(ElementListBox, hover) == 172 && offsetof(ElementListBox, stacking) == 176);
static_assert(offsetof(ElementListBox, flags) == 180 && offsetof(ElementListBox, column_cursor) == 181);
static_assert(offsetof(ElementListBox, drawn_row) == 182 && sizeof(ElementListBox) == 184);

inline constexpr uint32_t kListBoxClientOffset = offsetof(ElementListBox, client_table);
// The vectors' maximum element counts.
inline constexpr uint32_t kListRowMaxCount = 0x4924924;
inline constexpr uint32_t kListCellMaxCount = 0x7FFFFFF;
inline constexpr uint32_t kListWordMaxCount = 0x3FFFFFFF;
// The placement member's colour and position globals of the title's data.
inline constexpr uint32_t kListPlacementColour = 0xFFFFFFFF;
inline constexpr uint32_t kListPlacementPosition = 0;

// The list box's class, its second base's and its placement member's.
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_list_box_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_list_client_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_list_client_base_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_placement_table;
// The list box answers its class slots as every element target does (ElementTargetSlot).
enum ElementListClientSlot : uint32_t { kClientSlotGetWord = 1, kClientSlotSetWord = 2, kClientSlotLinkRange = 3 };
void ElementListBoxTablesStaticInit();

uint32_t ElementListBoxCtor(uint32_t box, uint32_t a, uint32_t b, uint32_t c);
void ElementListBoxDtor(uint32_t box);
uint32_t ElementListBoxDelete(uint32_t box, uint32_t flags);
uint32_t ElementListBoxKind(uint32_t box);
uint32_t ElementListBoxGetWord(uint32_t result, uint32_t client);
void ElementListBoxSetWord(uint32_t client, uint32_t value);

// Builds the row from the wide string at text (taken by value: destroyed before the return);
// a text whose storage cannot be had leaves the row's text empty.
uint32_t ElementListRowCtor(uint32_t row, uint32_t text, uint32_t value);
void ElementListRowDtor(uint32_t row);
uint32_t ElementListRowCount(uint32_t box);
uint32_t ElementListColumnCount(uint32_t box);
uint32_t ElementListRowAt(uint32_t box, uint32_t index);

// Room for needed elements of size bytes in the vector (+0 first, +4 end, +8 reserved): capacity +
// capacity / 2 (0 past max), raised to needed; the elements move with their bytes. False (the
// vector unchanged) past max (the length error) or when the storage cannot be had.
bool ElementVectorGrow(uint32_t vector, uint32_t size, uint32_t max, uint32_t needed);
// Takes the row over into the row vector (its storage moves with it); false (nothing taken) when
// the vector cannot grow.
bool ElementListRowsAppend(uint32_t box, uint32_t row);
// Appends a column hash; false (unchanged) when the vector cannot grow.
bool ElementListColumnsAppend(uint32_t box, uint32_t hash);
// Grows the row's cells to count empty cells; false (unchanged) when they cannot be had.
bool ElementListCellsResize(uint32_t row, uint32_t count);

// The guest wide string's text address (in place or in the heap) and its release.
uint32_t ElementStdWideStringText(uint32_t string);
void ElementStdWideStringEmpty(uint32_t string);
void ElementStdWideStringRelease(uint32_t string);

}  // namespace tarn::ui

namespace tarn::ui {

// Visual states: the index into a template node's step table.
enum ElementListState : uint32_t {
  kListStateNormal = 0,
  kListStatePressed = 1,
  kListStateDisabled = 2,
  kListStateSelected = 3,
  kListStateHover = 4,
};

// The window of visible rows, kept with the linked range element (whose target is told of a new
// first row and of the scroll range).
void ElementListBoxSetFirstRow(uint32_t box, int16_t row);
void ElementListBoxScrollToSelection(uint32_t box);
void ElementListBoxSetFirstRowClamped(uint32_t client, int16_t row);
void ElementListBoxUpdateScrollRange(uint32_t client);
// Centres the shorter of the section and the rows area against the other on the stacking axis.
void ElementListBoxAlignSection(uint32_t box, uint32_t section);
// The row under the ElementPoint16 at point, or -1; the hit target (row, -1, -2 up, -3 down).
int16_t ElementListBoxRowAt(uint32_t box, uint32_t point);
int16_t ElementListBoxTargetAt(uint32_t box, uint32_t point);
uint32_t ElementListBoxIsEmpty(uint32_t box);
uint32_t ElementListBoxSelectionIsLast(uint32_t box);
uint32_t ElementListBoxColumnPrev(uint32_t box);
uint32_t ElementListBoxColumnNext(uint32_t box);
// Applies the visual state of the row (of the up or down mark) through its template node's step
// table and keeps the node's clock and running bit with the row (the mark).
void ElementListBoxRefreshRow(uint32_t box, int16_t row);
void ElementListBoxRefreshUpMark(uint32_t box);
void ElementListBoxRefreshDownMark(uint32_t box);
// Advances the template nodes on behalf of the marks and of every row.
void ElementListBoxAdvance(uint32_t box, float clock, float elapsed);
void ElementPlacementGetPosition(uint32_t placement, uint32_t point);
void ElementPlacementSetPosition(uint32_t placement, uint32_t point);

}  // namespace tarn::ui

namespace tarn::ui {

// The placement's slot 5 fills an ElementPoint16 with the list box's origin.
inline constexpr uint32_t kPlacementSlotPosition = 5;

// Lays the header, rows area and footer out from the origin, fixes the rows shown (the maximum
// visible rows, at most the row count and 255) and moves the first visible row back into range.
void ElementElementLayout(uint32_t box);
// Lays out, then the union of the three sections into result; result.
uint32_t ElementListBoxBounds(uint32_t result, uint32_t box);
// The list box's bounds as every target answers them (class slot 4): the object first.
void ElementListBoxTargetBounds(uint32_t box, uint32_t rect);
// Lays out, then the point where a marker attaches to the selected row into result; result.
uint32_t ElementListBoxSelectionPoint(uint32_t result, uint32_t box);
// result = (left + width / 2, bottom - height / 4) of the element's own rectangle (slot 4).
uint32_t ElementBaseAnchorPoint(uint32_t result, uint32_t element);
// The list box's table entry that does nothing.
uint32_t ElementListBoxNoOp(uint32_t box);

}  // namespace tarn::ui

namespace tarn::ui {

// Key codes the list box answers.
struct ElementListKey {
  static constexpr uint32_t kEnd = 35, kHome = 36, kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
  static constexpr uint32_t kEnter = 13, kSelect = 47, kEscape = 27, kBack = 48, kCancel = 52;
};
// The event record the host hands on: a code, then the pointer position.
struct ElementEventRecord {
  be<uint32_t> code;
  ElementPoint16 point;
};
static_assert(offsetof(ElementEventRecord, point) == 4 && sizeof(ElementEventRecord) == 8);

void ElementListBoxSetSelection(uint32_t box, int16_t row, uint8_t force_refresh, uint8_t scroll_into_view);
// Each returns 1 when the selection moved (or wrapped through the other end).
uint32_t ElementListBoxSelectFirst(uint32_t box);
uint32_t ElementListBoxSelectLast(uint32_t box);
uint32_t ElementListBoxSelectPrevious(uint32_t box);
uint32_t ElementListBoxSelectNext(uint32_t box);
void ElementListBoxSetHover(uint32_t box, int16_t target);
void ElementListBoxSetPressed(uint32_t box, int16_t target);
// The host's events: each is offered to the host's handler stack first, then acted on while the
// list box is active.
uint32_t ElementListBoxOnKey(uint32_t box, uint32_t host, uint32_t event);
uint32_t ElementListBoxOnCommand(uint32_t box, uint32_t host, uint32_t event);
uint32_t ElementListBoxOnPress(uint32_t box, uint32_t host, uint32_t event);
uint32_t ElementListBoxOnRelease(uint32_t box, uint32_t host, uint32_t event);
uint32_t ElementListBoxOnMove(uint32_t box, uint32_t host, uint32_t event);
uint32_t ElementListBoxOnLeave(uint32_t box, uint32_t host, uint32_t event);
void ElementListBoxOnFocusChange(uint32_t box, uint32_t host);

}  // namespace tarn::ui

namespace tarn::ui {

// The second base's range-client update (slot 5): the linked range's scroll range.
inline constexpr uint32_t kClientSlotUpdate = 5;

// Appends a row of the zero-terminated wide text and value: the first row is selected, the second
// refreshes the down mark; then layout and the range client's update. The new row's index, or
// 0xFFFFFFFF when the row could not be stored (nothing changed).
uint32_t ElementListBoxAddRow(uint32_t box, uint32_t wide_text, uint32_t value);
// Removes every row (the storage stays), selects none, lays out and updates the range client.
void ElementListBoxClearRows(uint32_t box);
// The index of the column of the name's CRC-32 (of the hash), appended when absent; 0xFFFFFFFF
// when it cannot be appended.
uint32_t ElementListBoxColumnIndexByName(uint32_t box, uint32_t name);
uint32_t ElementListBoxColumnIndex(uint32_t box, uint32_t hash);
// Replaces the text of the cell (row, column); rows gain cells up to the column count first. A
// row or column outside the vectors (negative ones included) touches nothing.
void ElementListBoxSetCellText(uint32_t box, int16_t row, int8_t column, uint32_t wide_string);
void ElementListBoxSetCellTextW(uint32_t box, int16_t row, int8_t column, uint32_t wide_text);
// Links the range element (or none): the list box leaves the old range's clients and joins the new
// one's.
void ElementListBoxLinkRange(uint32_t client, uint32_t range_element);

}  // namespace tarn::ui

namespace tarn::ui {

// The visual step of child j of the rows template for the cell (row, column): 3 for the cursor
// cell of the selected row while highlighting shows, else 0; a stepped template's child advances
// to it.
void ElementListBoxCellState(uint32_t box, int16_t row, int8_t column, uint32_t child_index);

// The list box's draw (target slot 15): relayout when dirty, its tint pushed on the colour stack,
// then inside the owner's text lock the header and the visible rows, then the footer.
void ElementListBoxDraw(uint32_t box);
// Draws one row at the placement's position: the rows template once with the row's text, or each
// of its children with the text and value of its column's cell. A row outside 0..count - 1 draws
// nothing.
void ElementListBoxDrawRow(uint32_t box, int16_t row, uint32_t placement);

}  // namespace tarn::ui
