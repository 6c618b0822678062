// Any bytes as a run of list box operations through its host control: rows added, cleared, cells
// and columns set, keys, commands, pointer presses, moves, releases and leaves, focus changes and
// layouts each followed by a drawing pass (after which the drawing state's stacks are back where they were and
// no text is published). Checked after every operation: the selection is -1 or a row, the first visible row is
// never negative, the rows shown never pass the row count, the pointer targets are a row, a mark
// or none, and no row has more cells than there are columns.
//
// Layout: flags (bit 0 wrap, bit 1 centring, bit 2 columns navigable, bit 3 header and footer
// templates, bit 4 a linked range), maximum visible rows, signed row spacing, then operations of
// two bytes each {op, argument} to the end. Missing bytes read as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_range.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::test {

inline constexpr size_t kListBoxInputLimit = 1u << 14;
inline constexpr uint32_t kListBoxFuzzRowLimit = 600;  // past 255 and 256 rows

// Every template row is 100 x 10: the bounds of the fuzz targets' one child (class slot 4).
inline void ListBoxFuzzRowBounds(uint32_t, uint32_t rect) {
  core::GuestRef<ui::ElementRect16>(rect) = ui::ElementRect16{0, 99, 0, 9};
}

inline void ListBoxFuzzCheck(bool ok) {
  if (!ok) std::abort();
}

// The invariants the scrolling, layout and drawing rely on.
inline void ListBoxInvariants(uint32_t box) {
  const ui::ElementListBox& l = core::GuestRef<ui::ElementListBox>(box);
  const int32_t count = int32_t(ui::ElementListRowCount(box));
  ListBoxFuzzCheck(l.selected == -1 || (l.selected >= 0 && l.selected < count));
  ListBoxFuzzCheck(l.first_visible >= 0);
  ListBoxFuzzCheck(int32_t(l.rows_shown) <= count);
  for (int16_t t : {l.pressed.get(), l.hover.get()}) ListBoxFuzzCheck(t >= -3 && t < count);
  for (int32_t i = 0; i < count; ++i) {
    const ui::ElementPtrVector& cells = core::GuestRef<ui::ElementListRow>(ui::ElementListRowAt(box, i)).cells.v;
    const uint32_t n = cells.begin != 0u ? (cells.end - cells.begin) / 32 : 0;
    ListBoxFuzzCheck(n <= ui::ElementListColumnCount(box));
  }
}

// A drawing pass leaves the drawing state's stacks as it found them, with no text published.
inline void ListBoxFuzzDraw(uint32_t box, uint32_t draw_state) {
  ui::ElementListBoxDraw(box);
  const ui::ElementDrawState& s = core::GuestRef<ui::ElementDrawState>(draw_state);
  ListBoxFuzzCheck(s.record_count == 0 && s.color_depth == 0 && s.state_depth == 0 && s.override_text == 0);
}

// Runs the operations; the program's routines (ListBoxFuzzRowBounds among them, registered by the
// including unit as row_bounds) and the framework's tables must be set up.
inline void ListBoxFuzzRun(const uint8_t* data, size_t size, uint32_t row_bounds) {
  using core::GuestRef;
  if (size > kListBoxInputLimit) return;
  size_t at = 0;
  auto u8 = [&] { return at < size ? data[at++] : uint8_t{0}; };
  const uint8_t flags = u8();
  const uint8_t max_visible = u8();
  const int8_t spacing = int8_t(u8());

  ui::ElementNodeTablesStaticInit();
  ui::ElementNamedTablesStaticInit();
  ui::ElementListBoxTablesStaticInit();
  ui::ElementControlTablesStaticInit();
  ui::ElementObjectRegistryCreate();
  const uint32_t host = ui::ElementCreateByKind(0, ui::kElementKindTextBlock);
  if (host == 0) return;
  const uint32_t box = GuestRef<ui::ElementChildLink>(host).target;
  if (box == 0) {
    ui::ElementCallSlot(host, ui::kLinkSlotDelete, uint32_t{1});
    return;
  }
  const uint32_t scratch = orvix::console::GuestMalloc(64);
  const uint32_t table = orvix::console::GuestMalloc(4 * ui::kElementClassSlotCount);
  const uint32_t range = orvix::console::GuestMalloc(sizeof(ui::ElementRange));
  const uint32_t range_element = orvix::console::GuestMalloc(sizeof(ui::ElementChildLink));
  const uint32_t draw_state = orvix::console::GuestMalloc(sizeof(ui::ElementDrawState));
  uint32_t nodes[3] = {};
  uint32_t children[3] = {};
  if (scratch == 0 || table == 0 || range == 0 || range_element == 0 || draw_state == 0) std::abort();
  orvix::console::GuestMemset(draw_state, 0, sizeof(ui::ElementDrawState));
  const uint32_t draw_state_before = *ui::g_element_draw_state;
  *ui::g_element_draw_state = draw_state;
  orvix::console::GuestMemset(table, 0, 4 * ui::kElementClassSlotCount);
  GuestRef<ui::ElementClassTable>(table).slots[ui::kTargetSlotBounds] = row_bounds;
  GuestRef<ui::be<uint32_t>>(scratch + 48) = table;  // the templates' children's target: its class alone
  ui::ElementRangeCtor(range);
  orvix::console::GuestMemset(range_element, 0, sizeof(ui::ElementChildLink));
  GuestRef<ui::ElementChildLink>(range_element).target = range;

  ui::ElementListBox& l = GuestRef<ui::ElementListBox>(box);
  l.flags = uint8_t(l.flags | ((flags & 1) ? ui::ElementListBoxFlags::kWrap : 0) |
                    ((flags & 2) ? ui::ElementListBoxFlags::kCentreSelection : 0));
  if (flags & 4) l.flags = uint8_t(l.flags & ~ui::ElementListBoxFlags::kColumnMovesDisabled);
  l.max_visible = max_visible;
  l.row_spacing = spacing;
  const uint32_t template_count = (flags & 8) ? 3 : 1;
  ui::ElementNamed* refs[3] = {&l.rows_template, &l.header_template, &l.footer_template};
  for (uint32_t i = 0; i < template_count; ++i) {
    nodes[i] = ui::ElementNodeCtor(orvix::console::GuestMalloc(sizeof(ui::ElementNode)));
    children[i] = orvix::console::GuestMalloc(sizeof(ui::ElementChildLink));
    orvix::console::GuestMemset(children[i], 0, sizeof(ui::ElementChildLink));
    GuestRef<ui::ElementChildLink>(children[i]).target = scratch + 48;
    if (!ui::ElementThunkThisPlus4B(nodes[i], children[i])) std::abort();
    GuestRef<ui::ElementNode>(nodes[i]).flags = uint8_t(GuestRef<ui::ElementNode>(nodes[i]).flags | ui::ElementNodeFlags::kActive);
    refs[i]->target = nodes[i];
  }
  if (flags & 16) ui::ElementListBoxLinkRange(box + ui::kListBoxClientOffset, range_element);

  const uint32_t event = scratch;
  const uint32_t text = scratch + 16;
  GuestRef<ui::be<uint16_t>>(text) = 'r';
  GuestRef<ui::be<uint16_t>>(text + 2) = 0;
  static constexpr uint32_t kKeys[] = {35, 36, 37, 38, 39, 40, 13, 27, 47, 48, 52, 0};
  while (at < size) {
    const uint8_t op = u8(), arg = u8();
    GuestRef<ui::ElementEventRecord>(event).code = kKeys[arg % (sizeof(kKeys) / sizeof(kKeys[0]))];
    GuestRef<ui::ElementEventRecord>(event).point = ui::ElementPoint16{int16_t(arg % 120 - 10), int16_t(arg * 3 - 40)};
    switch (op % 12) {
      case 0:
        if (ui::ElementListRowCount(box) < kListBoxFuzzRowLimit) ui::ElementListBoxAddRow(box, text, arg);
        break;
      case 1:
        for (uint32_t i = 0; i <= arg && ui::ElementListRowCount(box) < kListBoxFuzzRowLimit; ++i) {
          ui::ElementListBoxAddRow(box, text, i);
        }
        break;
      case 2: ui::ElementListBoxClearRows(box); break;
      case 3: ui::ElementCallSlot<uint32_t>(box, ui::kTargetSlotKeyDown, host, event); break;
      case 4: ui::ElementCallSlot<uint32_t>(box, ui::kTargetSlotCommand, host, event); break;
      case 5: ui::ElementCallSlot<uint32_t>(box, ui::kTargetSlotPress, host, event); break;
      case 6: ui::ElementCallSlot<uint32_t>(box, ui::kTargetSlotRelease, host, event); break;
      case 7: ui::ElementCallSlot<uint32_t>(box, ui::kTargetSlotMove, host, event); break;
      case 8: ui::ElementCallSlot<uint32_t>(box, ui::kTargetSlotLeave, host, event); break;
      case 9: {
        const uint32_t name = scratch + 32;
        GuestRef<uint8_t>(name) = uint8_t('a' + arg % 8);
        GuestRef<uint8_t>(name + 1) = 0;
        ui::ElementListBoxColumnIndexByName(box, name);
        break;
      }
      case 10: ui::ElementListBoxSetCellTextW(box, int16_t(int8_t(arg) / 4), int8_t(arg % 11 - 2), text); break;
      default:
        GuestRef<ui::ElementControl>(host).base.flags = uint8_t((arg & 1) ? ui::ElementLinkFlags::kFocused : 0);
        ui::ElementCallSlot(box, ui::kTargetSlotFocusChange, host);
        ui::ElementElementLayout(box);
        ListBoxFuzzDraw(box, draw_state);
        break;
    }
    ListBoxInvariants(box);
  }

  ui::ElementCallSlot(host, ui::kLinkSlotDelete, uint32_t{1});
  ListBoxFuzzCheck(ui::ElementRangeClientCount(range) == 0);
  for (uint32_t i = 0; i < template_count; ++i) {
    ui::ElementNode& n = GuestRef<ui::ElementNode>(nodes[i]);
    n.links.end = n.links.begin;  // the child is freed here, not through its class
    ui::ElementNodeDeletingDtor(nodes[i], 1);
    orvix::console::GuestFree(children[i]);
  }
  ui::ElementRangeDtor(range);
  *ui::g_element_draw_state = draw_state_before;
  for (uint32_t b : {scratch, table, range, range_element, draw_state}) orvix::console::GuestFree(b);
}

}  // namespace tarn::test
