/*
 * Keeps a rectangle in 16-bit pixels and lets callers read and write it as fractions of a
 * reference size. Reads divide an edge, or the difference of two edges, by the reference width or
 * height; writes go back to pixels through Pixels. Width and height are measured from left and
 * top, so setting them changes just right or bottom, while setting x or y shifts the rectangle.
 * The constructor leaves the reference size at 0, so it must be filled in before the fractions
 * mean anything.
 */
#include "game/ui/element_placement.h"

#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/ui/element_draw_state.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_placement_rect_table{"ui.placement_rect_table"};

namespace {

ElementPlacement& P(uint32_t placement) { return GuestRef<ElementPlacement>(placement); }

float Fraction(int32_t pixels, uint16_t reference) { return float(pixels) / float(reference); }

// The reference size times f in whole pixels, as the vector unit's scalar conversion gives it.
int32_t Pixels(uint16_t reference, float f) { return math::TruncateToInt32Saturated(double(float(reference) * f)); }

uint32_t RectOf(uint32_t placement) { return placement + uint32_t(offsetof(ElementPlacement, rect)); }

}  // namespace

void ElementPlacementTablesStaticInit() {
  *g_placement_rect_table = {};
  g_placement_rect_table->slots[0] = TARN_GUEST_ADDRESS(ElementPlacementDeletingDtor);
}
TARN_GUEST_FUNCTION(ElementPlacementTablesStaticInit);

uint32_t ElementPlacementCtor(uint32_t placement) {
  P(placement) = ElementPlacement{g_placement_rect_table.address(), 0, {}, 0, 0};
  return placement;
}

uint32_t ElementPlacementDeletingDtor(uint32_t placement, uint32_t flags) {
  // The object goes back to its base class table before the storage may be freed; the returned
  // address is then no longer usable.
  P(placement).class_table = g_scripted_object_base_table.address();
  if ((flags & 1) != 0) orvix::console::GuestOperatorDelete(placement);
  return placement;
}
TARN_GUEST_FUNCTION(ElementPlacementDeletingDtor);

float ElementPlacementWidth(uint32_t placement) {
  const ElementPlacement& p = P(placement);
  return Fraction(int32_t(p.rect.right.get()) - p.rect.left.get(), p.reference_width);
}
float ElementPlacementHeight(uint32_t placement) {
  const ElementPlacement& p = P(placement);
  return Fraction(int32_t(p.rect.bottom.get()) - p.rect.top.get(), p.reference_height);
}
float ElementPlacementX(uint32_t placement) { return Fraction(P(placement).rect.left.get(), P(placement).reference_width); }
float ElementPlacementY(uint32_t placement) { return Fraction(P(placement).rect.top.get(), P(placement).reference_height); }

void ElementPlacementSetWidth(uint32_t placement, float f) {
  ElementPlacement& p = P(placement);
  // With a reference width of 1280, left at 100 and f at 0.25, Pixels gives 320 and right becomes
  // 420. The sum is unsigned so that a saturated pixel count wraps instead of overflowing a signed
  // integer.
  p.rect.right = int16_t(uint16_t(uint32_t(int32_t(p.rect.left.get())) + uint32_t(Pixels(p.reference_width, f))));
}
void ElementPlacementSetHeight(uint32_t placement, float f) {
  ElementPlacement& p = P(placement);
  p.rect.bottom = int16_t(uint16_t(uint32_t(int32_t(p.rect.top.get())) + uint32_t(Pixels(p.reference_height, f))));
}
void ElementPlacementSetX(uint32_t placement, float f) {
  const ElementPlacement& p = P(placement);
  ElementRect16MoveTo(RectOf(placement), int16_t(uint16_t(uint32_t(Pixels(p.reference_width, f)))), p.rect.top);
}
void ElementPlacementSetY(uint32_t placement, float f) {
  const ElementPlacement& p = P(placement);
  ElementRect16MoveTo(RectOf(placement), p.rect.left, int16_t(uint16_t(uint32_t(Pixels(p.reference_height, f)))));
}

}  // namespace tarn::ui
