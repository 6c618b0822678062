// Filling the list box: rows added and cleared with the selection, marks, layout and range kept
// in step, columns declared by name, cell texts, and the link to a range element.
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_range.h"
#include "orvix/console/heaps.h"
#include "orvix/console/string_routines.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

constexpr uint32_t kNoIndex = 0xFFFFFFFF;
// Script texts are bounded well below this; a longer run has no terminator.

ElementListBox& Box(uint32_t box) { return GuestRef<ElementListBox>(box); }
uint32_t Client(uint32_t box) { return box + kListBoxClientOffset; }
void ClientUpdate(uint32_t box) { ElementCallSlot(Client(box), kClientSlotUpdate); }

// The range target of a range element, or 0.
uint32_t RangeOf(uint32_t element) { return element != 0 ? uint32_t(GuestRef<ElementChildLink>(element).target) : 0; }

// A wide string of the zero-terminated text in the frame; false when its storage cannot be had.
bool WideFromText(uint32_t string, uint32_t text) {
  GuestRef<ElementStdWideString>(string).allocator = 0;
  ElementStdWideStringEmpty(string);
  return ElementWideStringAssign(string + 4, text, orvix::console::GuestWcslen(text));
}

}  // namespace

uint32_t ElementListBoxAddRow(uint32_t box, uint32_t wide_text, uint32_t value) {
  bridge::GuestStackFrame frame;
  const auto text = frame.Local<ElementStdWideString>();
  const auto row = frame.Local<ElementListRow>();
  if (!WideFromText(text.address(), wide_text)) return kNoIndex;
  ElementListRowCtor(row.address(), text.address(), value);
  if (!ElementListRowsAppend(box, row.address())) {
    ElementListRowDtor(row.address());
    return kNoIndex;
  }
  const uint32_t n = ElementListRowCount(box);
  if (n == 1) {
    const uint32_t start = ElementCallSlot<uint32_t>(Box(box).rows_template.handler, kHandlerSlotStartFlag);
    if ((start & 0xFF) != 0 && (Box(box).flags & ElementListBoxFlags::kHostFocused) == 0) {
      Box(box).flags = uint8_t(Box(box).flags | ElementListBoxFlags::kHostFocused);
      ElementListBoxSetSelection(box, 0, 0, 0);
      Box(box).flags = uint8_t(Box(box).flags & ~ElementListBoxFlags::kHostFocused);
    } else {
      ElementListBoxSetSelection(box, 0, 0, 0);
    }
    if ((Box(box).flags & ElementListBoxFlags::kColumnMovesDisabled) == 0) Box(box).column_cursor = 0;
  } else if (n == 2) {
    ElementListBoxRefreshDownMark(box);
  }
  ElementElementLayout(box);
  ClientUpdate(box);
  return n - 1;
}

void ElementListBoxClearRows(uint32_t box) {
  ElementPtrVector& rows = Box(box).rows.v;
  for (uint32_t i = 0, n = ElementListRowCount(box); i < n; ++i) {
    ElementListRowDtor(rows.begin + i * uint32_t(sizeof(ElementListRow)));
  }
  if (rows.begin != 0u) rows.end = rows.begin;
  ElementListBoxSetSelection(box, kListTargetNone, 0, 0);
  // A pointer target naming a row that is gone would make a later row look pressed or hovered, and
  // a release on it click without a press.
  ElementListBoxSetPressed(box, kListTargetNone);
  ElementListBoxSetHover(box, kListTargetNone);
  Box(box).first_visible = 0;
  Box(box).rows_shown = 0;
  ElementElementLayout(box);
  ClientUpdate(box);
}

uint32_t ElementListBoxColumnIndex(uint32_t box, uint32_t hash) {
  const uint32_t n = ElementListColumnCount(box);
  for (uint32_t i = 0; i < n; ++i) {
    if (GuestRef<be<uint32_t>>(Box(box).columns.v.begin + 4 * i) == hash) return i;
  }
  return ElementListColumnsAppend(box, hash) ? n : kNoIndex;
}

uint32_t ElementListBoxColumnIndexByName(uint32_t box, uint32_t name) {
  bridge::GuestStackFrame frame;
  const auto hash = frame.Local<be<uint32_t>>();
  ElementNameCrc32(hash.address(), name);
  return ElementListBoxColumnIndex(box, *hash);
}

void ElementListBoxSetCellText(uint32_t box, int16_t row, int8_t column, uint32_t wide_string) {
  const uint32_t r = uint16_t(row), c = uint8_t(column);
  // Negative indices are large unsigned ones and fail these checks.
  if (row < 0 || r >= ElementListRowCount(box)) return;
  const uint32_t at = ElementListRowAt(box, r);
  const ElementPtrVector& cells = GuestRef<ElementListRow>(at).cells.v;
  const uint32_t k = cells.begin != 0u ? (cells.end - cells.begin) / uint32_t(sizeof(ElementListCell)) : 0;
  const uint32_t m = ElementListColumnCount(box);
  if (k < m && !ElementListCellsResize(at, m)) return;
  const ElementPtrVector& grown = GuestRef<ElementListRow>(at).cells.v;
  if (column < 0 || grown.begin == 0u || c >= (grown.end - grown.begin) / uint32_t(sizeof(ElementListCell))) return;
  const uint32_t cell = grown.begin + c * uint32_t(sizeof(ElementListCell));
  const ElementWideString& s = GuestRef<ElementStdWideString>(wide_string).text;
  ElementWideStringAssign(cell + 4, ElementStdWideStringText(wide_string), s.length);
}

void ElementListBoxSetCellTextW(uint32_t box, int16_t row, int8_t column, uint32_t wide_text) {
  bridge::GuestStackFrame frame;
  const auto text = frame.Local<ElementStdWideString>();
  if (!WideFromText(text.address(), wide_text)) return;
  ElementListBoxSetCellText(box, row, column, text.address());
  ElementStdWideStringRelease(text.address());
}

void ElementListBoxLinkRange(uint32_t client, uint32_t range_element) {
  const uint32_t box = client - kListBoxClientOffset;
  // The old range would otherwise keep calling a list box that moved on or went away.
  if (const uint32_t old = RangeOf(Box(box).range); old != 0) ElementRangeClientRemove(old, client);
  Box(box).range = range_element;
  const uint32_t range = RangeOf(range_element);
  if (range == 0) return;
  if (!ElementRangeClientAdd(range, client)) {
    Box(box).range = 0;
    return;
  }
  ClientUpdate(box);
}
TARN_GUEST_FUNCTION(ElementListBoxLinkRange);

}  // namespace tarn::ui
