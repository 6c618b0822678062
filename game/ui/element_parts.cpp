/*
 * Computes the in-between states of interface parts during a tween. The tween record names a from
 * part and a to part, and each function writes the eased mix of the two into a third, the part
 * being shown. The functions build on one another: the colour comes first, then the rectangle
 * where the part has one, then the fields of the particular kind. Single numbers go through the
 * global ease table, and colours through the shared colour blend.
 */
#include "game/ui/element_parts.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/ui/element_colour.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_ease.h"
#include "game/ui/element_records.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

const ElementTweenRecord& Tween(uint32_t tween) { return GuestRef<ElementTweenRecord>(tween); }
// The eased value, the table read from its global at each call.
float Ease(float from, float to, uint32_t tween) { return ElementEaseValue(*g_element_ease_table, tween, from, to); }
// The fraction is cut off, not rounded: 12.5 becomes 12 and -12.5 becomes -12. The saturation is
// that of 32 bits, so an eased value of 32768 still wraps to -32768 in the last cast.
int16_t EaseInt16(int16_t from, int16_t to, uint32_t tween) {
  return int16_t(math::TruncateToInt32Saturated(double(Ease(float(from), float(to), tween))));
}

}  // namespace

// Copies the colour alone; the rectangle version adds its own field on top, and all other fields
// of the part stay as they were.
void ElementPartAssign(uint32_t part, uint32_t other) {
  GuestRef<ElementPart>(part).colour = GuestRef<ElementPart>(other).colour;
}

void ElementPartRectAssign(uint32_t part, uint32_t other) {
  ElementPartAssign(part, other);
  GuestRef<ElementPartRect>(part).rect = GuestRef<ElementPartRect>(other).rect;
}
TARN_GUEST_FUNCTION(ElementPartRectAssign);

// The blend writes its result to a guest address, so a local in a guest stack frame receives it
// before it is copied into the part.
void ElementPartInterpolateColor(uint32_t part, uint32_t tween) {
  const ElementTweenRecord& t = Tween(tween);
  bridge::GuestStackFrame frame;
  const uint32_t colour = frame.Local<be<uint32_t>>().address();
  ElementColorBlendEased(colour, GuestRef<ElementPart>(t.from).colour, GuestRef<ElementPart>(t.to).colour, tween);
  GuestRef<ElementPart>(part).colour = uint32_t(GuestRef<be<uint32_t>>(colour));
}

void ElementPartRectInterpolate(uint32_t part, uint32_t tween, uint32_t /*count*/) {
  ElementPartInterpolateColor(part, tween);
  const ElementRect16 from = GuestRef<ElementDrawable>(Tween(tween).from).rect;
  const ElementRect16 to = GuestRef<ElementDrawable>(Tween(tween).to).rect;
  // The rectangle is reached through ElementDrawable, so each part kind sent here must keep it at
  // that place.
  ElementRect16& r = GuestRef<ElementDrawable>(part).rect;
  // Each edge is eased and cut on its own, so a moving part can change width by one: left from -5
  // to 0 and right from 5 to 10 give -2 and 7 at the linear middle, 9 wide instead of 10.
  r.left = EaseInt16(from.left, to.left, tween);
  r.right = EaseInt16(from.right, to.right, tween);
  r.top = EaseInt16(from.top, to.top, tween);
  r.bottom = EaseInt16(from.bottom, to.bottom, tween);
}
TARN_GUEST_FUNCTION(ElementPartRectInterpolate);

void ElementPartImageTween(uint32_t part, uint32_t tween, uint32_t count) {
  ElementPartRectInterpolate(part, tween, count);
  const uint32_t from = Tween(tween).from, to = Tween(tween).to;
  // A float field joins the image tween by being listed here. These values keep their fractions,
  // unlike the rectangle's edges.
  be<float> ElementDrawable::*const values[] = {&ElementDrawable::param5, &ElementDrawable::param1,
                                                &ElementDrawable::param2, &ElementDrawable::param3,
                                                &ElementDrawable::param4};
  for (auto value : values) {
    GuestRef<ElementDrawable>(part).*value =
        Ease(GuestRef<ElementDrawable>(from).*value, GuestRef<ElementDrawable>(to).*value, tween);
  }
  bridge::GuestStackFrame frame;
  const uint32_t colour = frame.Local<be<uint32_t>>().address();
  // Each corner is blended on its own, and the one guest local is reused because its value is
  // copied out before the next pass.
  for (uint32_t i = 0; i < kCornerColours; ++i) {
    ElementColorBlendEased(colour, GuestRef<ElementDrawable>(from).corner_colours[i], GuestRef<ElementDrawable>(to).corner_colours[i],
                       tween);
    GuestRef<ElementDrawable>(part).corner_colours[i] = uint32_t(GuestRef<be<uint32_t>>(colour));
  }
}
TARN_GUEST_FUNCTION(ElementPartImageTween);

void ElementTextStyleInterpolate(uint32_t part, uint32_t tween, uint32_t count) {
  ElementPartRectInterpolate(part, tween, count);
  const ElementPartText from = GuestRef<ElementPartText>(Tween(tween).from);
  const ElementPartText to = GuestRef<ElementPartText>(Tween(tween).to);
  ElementPartText& p = GuestRef<ElementPartText>(part);
  // The kept bits come from the part's own colour, which the rectangle step above has just
  // blended, so that step has to run first.
  uint32_t shadow = uint32_t(GuestRef<ElementPart>(part).colour) & kColourKeptMask;
  // Shifts 0, 8 and 16 ease the three low bytes separately, so no carry passes between them. At
  // shift 8, a byte going from 0x40 to 0x80 with an eased value of 96 adds 0x6000.
  for (uint32_t shift = 0; shift < 24; shift += 8) {
    const float v = Ease(float((uint32_t(from.effect_colour) >> shift) & 0xFF), float((uint32_t(to.effect_colour) >> shift) & 0xFF), tween);
    shadow |= (uint32_t(math::TruncateToInt64Saturated(double(v))) & 0xFF) << shift;
  }
  p.effect_colour = shadow;
  for (uint32_t i = 0; i < 2; ++i) {
    const float v = Ease(float(int8_t(from.effect_switches[i])), float(int8_t(to.effect_switches[i])), tween);
    // Truncation makes a switch going from 0 to 1 stay 0 until the eased value reaches 1, while
    // one going from 1 to 0 drops as soon as the value falls below 1.
    p.effect_switches[i] = uint8_t(math::TruncateToInt32Saturated(double(v)));
  }
  // The size is stored unsigned but eased as a signed 16-bit number, so 0xFFFF counts as -1.
  const float size = Ease(float(int16_t(uint16_t(from.size))), float(int16_t(uint16_t(to.size))), tween);
  p.size = uint16_t(math::TruncateToInt64Saturated(double(size)));
  p.scroll = Ease(from.scroll, to.scroll, tween);
  p.vertical_offset = EaseInt16(from.vertical_offset, to.vertical_offset, tween);
  p.line_spacing = EaseInt16(from.line_spacing, to.line_spacing, tween);
  p.letter_spacing = EaseInt16(from.letter_spacing, to.letter_spacing, tween);
}
TARN_GUEST_FUNCTION(ElementTextStyleInterpolate);

// Parts with an origin have only the colour step in common with the others; the rectangle step is
// left out and two coordinates are eased instead.
void ElementPartOriginTween(uint32_t part, uint32_t tween, uint32_t /*count*/) {
  ElementPartInterpolateColor(part, tween);
  const ElementPoint16 from = GuestRef<ElementPartOrigin>(Tween(tween).from).origin;
  const ElementPoint16 to = GuestRef<ElementPartOrigin>(Tween(tween).to).origin;
  GuestRef<ElementPartOrigin>(part).origin.x = EaseInt16(from.x, to.x, tween);
  GuestRef<ElementPartOrigin>(part).origin.y = EaseInt16(from.y, to.y, tween);
}
TARN_GUEST_FUNCTION(ElementPartOriginTween);

void ElementPartOverlayTween(uint32_t part, uint32_t tween, uint32_t count) {
  ElementPartRectInterpolate(part, tween, count);
  const ElementBoxPart from = GuestRef<ElementBoxPart>(Tween(tween).from);
  const ElementBoxPart to = GuestRef<ElementBoxPart>(Tween(tween).to);
  // The angle is eased as a plain number, with no wrapping here to find the shorter way round.
  GuestRef<ElementBoxPart>(part).angle = Ease(from.angle, to.angle, tween);
  const float flag = Ease(float(from.outline_width), float(to.outline_width), tween);
  // The width keeps whole steps only: an eased 2.5 between 1 and 4 is stored as 2.
  GuestRef<ElementBoxPart>(part).outline_width = uint8_t(math::TruncateToInt64Saturated(double(flag)));
  bridge::GuestStackFrame frame;
  const uint32_t colour = frame.Local<be<uint32_t>>().address();
  // The fill is blended separately from the part's own colour, which the rectangle step has
  // already written.
  ElementColorBlendEased(colour, from.fill_colour, to.fill_colour, tween);
  GuestRef<ElementBoxPart>(part).fill_colour = uint32_t(GuestRef<be<uint32_t>>(colour));
}
TARN_GUEST_FUNCTION(ElementPartOverlayTween);

}  // namespace tarn::ui
