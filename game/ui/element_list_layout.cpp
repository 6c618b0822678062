// The list box's layout: header, rows area and footer placed from the origin along the stacking
// axis, the rows shown, the first visible row kept in range, and the two queries built on it.
#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_range.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

constexpr uint32_t kStackVertical = 0;
constexpr uint32_t kStackHorizontal = 1;
constexpr uint32_t kMaxRowsShown = 255;

ElementListBox& Box(uint32_t box) { return GuestRef<ElementListBox>(box); }
uint32_t Field(uint32_t box, size_t offset) { return box + uint32_t(offset); }

// A rectangle of no size at p, so that a section without a template still has a position.
ElementRect16 At(const ElementPoint16& p) { return ElementRect16{p.x, p.x, p.y, p.y}; }

// The section is its node's children's union placed at p.
void Place(uint32_t node, uint32_t rect, const ElementPoint16& p) {
  // The bounds come in the node's own coordinates; the move changes the position and keeps the
  // size.
  ElementNodeChildBounds(node, rect);
  ElementRect16MoveTo(rect, p.x, p.y);
}

// p moves past the rectangle along the stacking axis.
void Advance(ElementPoint16& p, const ElementRect16& r, uint32_t stacking) {
  // Any other stacking value leaves p unmoved, so the sections would all start at the same point.
  if (stacking == kStackVertical) p.y = int16_t(p.y + (r.bottom - r.top));
  if (stacking == kStackHorizontal) p.x = int16_t(p.x + (r.right - r.left));
}

}  // namespace

// The sections are placed in stacking order, since each starts where the one before it ended. A
// pass can also change rows_shown and first_visible, so it is more than a measurement.
void ElementElementLayout(uint32_t box) {
  bridge::GuestStackFrame frame;
  const auto origin = frame.Local<ElementPoint16>();
  *origin = ElementPoint16{};
  ElementCallSlot(Box(box).placement_address, kPlacementSlotPosition, origin.address());
  ElementPoint16 p = *origin;
  const uint32_t stacking = Box(box).stacking;

  const uint32_t header_rect = Field(box, offsetof(ElementListBox, header_area));
  if (const uint32_t header = Box(box).header_template.target; header != 0) {
    Place(header, header_rect, p);
    Advance(p, Box(box).header_area, stacking);
  } else {
    Box(box).header_area = At(p);
  }

  const uint32_t rows_rect = Field(box, offsetof(ElementListBox, rows_area));
  if (const uint32_t rows = Box(box).rows_template.target; rows == 0) {
    Box(box).rows_shown = 0;
    // The range is told before first_visible is cleared below, and only if the window was not at
    // the top already.
    if (const uint32_t range = Box(box).range; range != 0 && Box(box).first_visible != 0) {
      ElementRangeSetPosition(GuestRef<ElementChildLink>(range).target, 0);
    }
    Box(box).first_visible = 0;
    Box(box).rows_area = At(p);
  } else {
    // The rows shown are a byte: a count of 256 or more shows the maximum, never none.
    const uint32_t count = std::min(ElementListRowCount(box), kMaxRowsShown);
    // With max_visible 8, a list of 5 rows shows 5 and a list of 300 shows 8. It must be set
    // before the scroll below, which uses it as the window's height.
    Box(box).rows_shown = uint8_t(std::min<uint32_t>(Box(box).max_visible, count));
    if ((Box(box).flags & ElementListBoxFlags::kCentreSelection) != 0 || Box(box).range == 0u) {
      ElementListBoxScrollToSelection(box);
    }
    const int32_t first = Box(box).first_visible;
    // The window would run past the last row. With first 5, 4 rows shown and 8 rows in all, 9
    // exceeds 8, so the window steps back to row 4 and ends exactly at the last row.
    if (first + int32_t(Box(box).rows_shown) > int32_t(ElementListRowCount(box))) {
      ElementListBoxSetFirstRow(box, int16_t(std::max(first - 1, 0)));
    }
    Place(rows, rows_rect, p);
    ElementRect16& area = Box(box).rows_area;
    const int32_t m = Box(box).max_visible, h = area.bottom - area.top, s = Box(box).row_spacing;
    // The height is reckoned from max_visible, not from rows_shown, so the footer does not move as
    // rows are added. With 4 rows of height 20 and a spacing of 2, it is 4 * 20 + 3 * 2 = 86.
    area.bottom = int16_t(area.top + m * h + (m - 1) * s);
    Advance(p, area, stacking);
  }

  const uint32_t footer_rect = Field(box, offsetof(ElementListBox, footer_area));
  if (const uint32_t footer = Box(box).footer_template.target; footer != 0) {
    Place(footer, footer_rect, p);
    ElementListBoxAlignSection(box, footer_rect);
  } else {
    Box(box).footer_area = At(p);
  }
  // The header is aligned only now because the alignment compares it with rows_area, which was not
  // yet known when the header was placed.
  if (Box(box).header_template.target != 0u) ElementListBoxAlignSection(box, header_rect);
}

// Lays the box out first so that the three areas are current, which means that asking for the
// bounds can also move the first visible row. The result rectangle then grows in place from the
// header's area.
uint32_t ElementListBoxBounds(uint32_t result, uint32_t box) {
  ElementElementLayout(box);
  GuestRef<ElementRect16>(result) = Box(box).header_area;
  ElementRect16Union(result, result, Field(box, offsetof(ElementListBox, rows_area)));
  ElementRect16Union(result, result, Field(box, offsetof(ElementListBox, footer_area)));
  return result;
}

void ElementListBoxTargetBounds(uint32_t box, uint32_t rect) { ElementListBoxBounds(rect, box); }
TARN_GUEST_FUNCTION(ElementListBoxTargetBounds);

// The point is in the middle horizontally and a quarter of the height above the bottom. A
// rectangle from 10 to 110 across and 20 to 60 down gives x = 10 + 50 = 60 and y = 60 - 10 = 50.
uint32_t ElementBaseAnchorPoint(uint32_t result, uint32_t element) {
  bridge::GuestStackFrame frame;
  const auto r = frame.Local<ElementRect16>();
  *r = ElementRect16{};
  TargetBounds(element, r.address());
  ElementPoint16& p = GuestRef<ElementPoint16>(result);
  p.x = int16_t(r->left + (r->right - r->left) / 2);
  p.y = int16_t(r->bottom - (r->bottom - r->top) / 4);
  return result;
}

uint32_t ElementListBoxSelectionPoint(uint32_t result, uint32_t box) {
  ElementElementLayout(box);
  const uint32_t rows = Box(box).rows_template.target;
  // Without a row to point at, the anchor of the whole list box is used.
  if (rows == 0 || Box(box).selected == -1) return ElementBaseAnchorPoint(result, box);
  bridge::GuestStackFrame frame;
  const auto b = frame.Local<ElementRect16>();
  // The template is measured into a local rectangle, so rows_area, which spans all the visible
  // rows, keeps its size.
  Place(rows, b.address(), ElementPoint16{Box(box).rows_area.left, Box(box).rows_area.top});
  const int32_t h = b->bottom - b->top;
  const int32_t d = h * (Box(box).selected - Box(box).first_visible);
  ElementPoint16& p = GuestRef<ElementPoint16>(result);
  p.x = int16_t(b->left + (b->right - b->left) / 2);
  p.y = int16_t((b->bottom + d) - h / 4);
  return result;
}

uint32_t ElementListBoxNoOp(uint32_t) { return 0; }
TARN_GUEST_FUNCTION(ElementListBoxNoOp);

}  // namespace tarn::ui
