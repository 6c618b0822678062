/*
 * Keeps the shared drawing state and turns image and box elements into screen quads. The state
 * holds three bounded stacks, for placement records, mode levels and colours, which containers
 * push and pop around their children; a refused push is counted so that its pop stays matched. To
 * draw, an element copies its part into a working part on the guest stack, moves that by the top
 * placement record, and takes its depth and layer colour from the state. Images go to the
 * interface batch and boxes to the overlay quads, and each side draws what the other has waiting
 * first, which keeps the drawing order.
 */
#include "game/ui/element_draw_state.h"

#include "game/ui/element_create.h"

#include <atomic>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/trig.h"
#include "game/render/material_set.h"
#include "game/render/texture_slot.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_colour.h"
#include "game/ui/element_create.h"
#include "game/ui/element_parts.h"
#include "game/ui/element_owner.h"
#include "game/ui/interface_image.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<be<uint32_t>> g_element_draw_state{"ui.element_draw_state"};

namespace {

struct ModeEntry {
  uint8_t pixel_shader;
  int16_t blend_value_1, blend_value_2;
};
constexpr uint32_t kDrawModeCount = 26;
// Indexed by an image's draw mode: mode 3, for example, gives pixel shader 10 with blend values 1
// and 7. The last four entries, 22 to 25, repeat entry 0.
constexpr ModeEntry kDrawModes[kDrawModeCount] = {
    {0, 6, 7}, {9, 6, 7}, {0, 1, 0}, {10, 1, 7}, {0, 0, 7}, {0, 5, 5}, {7, 5, 5}, {8, 5, 5}, {0, 8, 1},
    {7, 8, 1}, {8, 8, 1}, {0, 0, 5}, {7, 0, 5}, {8, 0, 5}, {0, 1, 5}, {7, 1, 5}, {8, 1, 5}, {0, 1, 1},
    {0, 4, 5}, {0, 9, 5}, {0, 0, 4}, {0, 8, 4}, {0, 6, 7}, {0, 6, 7}, {0, 6, 7}, {0, 6, 7}};

// Addressing code to sampler value: 1 -> 1, 2 -> 2, 3 -> 6, any other -> 0.
int16_t SamplerValueOfCode(int32_t code) {
  switch (code) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 6;
    default: return 0;
  }
}

uint32_t DrawStateAddress() { return *g_element_draw_state; }

// Tests the top byte of the packed colour, so 0x00FFFFFF counts as invisible whatever its other
// channels hold.
bool HasAlpha(uint32_t argb) { return (argb >> 24) != 0; }

// The screen rectangle and the rotation of one working part.
struct ScreenQuad {
  float left, right, top, bottom;
  bool rotated;
  // Filled in only for a rotated part and 0 otherwise, so QuadWrite reads them in its rotated
  // branch alone.
  float s1, s2, cx, cy;
};

ScreenQuad ScreenQuadOf(const ElementRect16& rect, float angle, const InterfaceDrawState& r) {
  ScreenQuad q{};
  // Scaling comes before the rotation and without the screen offset, which QuadWrite adds. With a
  // scale of 1.5, a left edge of 100 becomes 150.
  q.left = float(int16_t(rect.left)) * float(r.scale_x);
  q.right = float(int16_t(rect.right)) * float(r.scale_x);
  q.top = float(int16_t(rect.top)) * float(r.scale_y);
  q.bottom = float(int16_t(rect.bottom)) * float(r.scale_y);
  q.rotated = angle != kInterfaceZero;
  if (q.rotated) {
    const math::SinCos sc = math::SinCosValues(angle * kInterfaceAngleFactor);
    q.s1 = sc.sin;
    q.s2 = sc.cos;
    q.cx = (q.left + q.right) * kInterfaceHalf;
    q.cy = (q.top + q.bottom) * kInterfaceHalf;
  }
  return q;
}

// Texture coordinates of a quad's corners, already in vertex units.
struct QuadCoords {
  int16_t u_min, v_min, u_max, v_max;
};

// Writes the four corners (top-left, bottom-left, bottom-right, top-right) of the rectangle
// l, r, t, b, placed as q says (axis-aligned or rotated about its centre).
void QuadWrite(uint32_t at, const ScreenQuad& q, float l, float rt, float t, float b, const InterfaceDrawState& r,
               float z, const uint32_t (&colours)[4], const QuadCoords& uv) {
  // The caller must have reserved room for a whole quad at the address. The corners may be those
  // of a sub-rectangle of q, such as one strip of an outline, yet they still turn about q's own
  // centre.
  const float ox = r.offset_x, oy = r.offset_y;
  const float xs[4] = {l, l, rt, rt};
  const float ys[4] = {t, b, b, t};
  const int16_t us[4] = {uv.u_min, uv.u_min, uv.u_max, uv.u_max};
  const int16_t vs[4] = {uv.v_min, uv.v_max, uv.v_max, uv.v_min};
  for (uint32_t i = 0; i < kInterfaceQuadVertices; ++i) {
    int16_t x, y, z16;
    if (!q.rotated) {
      x = InterfaceToInt16(xs[i] + ox);
      y = InterfaceToInt16(ys[i] + oy);
      z16 = InterfaceToInt16(z * kInterfaceDepthToInt);
    } else {
      const float dx = xs[i] - q.cx, dy = ys[i] - q.cy;
      // The offset joins the centre only, because dx and dy are distances from it. The float casts
      // fix where sums are rounded to single precision, so regrouping the terms can shift a corner
      // by a unit.
      const float fx = float(float(q.cx + ox) + dx * q.s1) - dy * q.s2;
      const float fy = float(float(q.cy + oy) + dx * q.s2) + dy * q.s1;
      x = InterfaceToLow16(fx);
      y = InterfaceToLow16(fy);
      z16 = InterfaceToLow16(z * kInterfaceDepthToInt);
    }
    GuestRef<InterfaceVertex>(at + i * uint32_t(sizeof(InterfaceVertex))) =
        InterfaceVertexMake(x, y, z16, colours[i], us[i], vs[i]);
  }
}

// The texture the image source's engine object supplies through its last material's last stage,
// or 0 when it has none.
uint32_t EngineObjectTexture(uint32_t object) {
  if (object == 0) return 0;
  const render::MaterialSet& set = GuestRef<render::MaterialSet>(object);
  if (set.record_count == 0) return 0;
  const uint32_t material = render::MaterialSetRecord(object, set.record_count - 1u);
  const render::MaterialRecord& m = GuestRef<render::MaterialRecord>(material);
  if (m.stage_count == 0 || m.stages == 0) return 0;
  // Stages lie one after another, so with three stages this is the one at index 2.
  const uint32_t stage = m.stages + (m.stage_count - 1u) * uint32_t(sizeof(render::MaterialStage));
  const uint32_t slot = stage + uint32_t(offsetof(render::MaterialStage, slot));
  render::TextureSlot& s = GuestRef<render::TextureSlot>(slot);
  // A fallback wins at once, and the bound texture is then not resolved at all.
  if (s.fallback != 0) return s.fallback;
  render::ResolveBoundTexture(slot);
  // Read again because the call above fills the slot. The result may still be 0, which
  // ImageElementDraw takes as no replacement.
  return GuestRef<render::TextureSlot>(slot).resolved;
}

void OverrideFlagsApply(const ImageElement& e, ElementPartFields& w) {
  const uint32_t f = e.override_flags;
  if (f & ImageOverrideFlags::kUScale) w.param1 = float(e.u_scale);
  if (f & ImageOverrideFlags::kVScale) w.param2 = float(e.v_scale);
  if (f & ImageOverrideFlags::kUOffset) w.param3 = float(e.u_offset);
  if (f & ImageOverrideFlags::kVOffset) w.param4 = float(e.v_offset);
  if (f & ImageOverrideFlags::kPosition) {
    // The size is taken before the left and top edges change, so a new position moves the
    // rectangle without resizing it.
    const int16_t width = int16_t(w.rect.right - w.rect.left), height = int16_t(w.rect.bottom - w.rect.top);
    w.rect.left = int16_t(int32_t(e.position_x));
    w.rect.top = int16_t(int32_t(e.position_y));
    w.rect.right = int16_t(w.rect.left + width);
    w.rect.bottom = int16_t(w.rect.top + height);
  }
  if (f & ImageOverrideFlags::kAngle) w.param5 = float(e.angle);
  // Size overrides come after the position because they measure from the new left and top. A
  // rectangle from 10 to 60 with position 100 and width 20 goes first to 100..150, then to
  // 100..120. Fractions are cut off toward zero.
  if (f & ImageOverrideFlags::kWidth) w.rect.right = int16_t(w.rect.left + int16_t(int32_t(e.width)));
  if (f & ImageOverrideFlags::kHeight) w.rect.bottom = int16_t(w.rect.top + int16_t(int32_t(e.height)));
}

// An image drawn in place of an element's: the override word when it holds an interface image (a
// list box publishes its row texts in the same word).
uint32_t OverrideImage(const ElementDrawState& s) {
  const uint32_t o = s.override_text;
  // An object's first word is its class table, which tells an image from row text; a nonzero
  // override word must therefore be a readable guest address.
  return o != 0 && GuestRef<be<uint32_t>>(o) == g_interface_image_table.address() ? o : 0;
}

}  // namespace

// The stack record's position moves the part's rectangle: class operation 4 of both part classes.
void ElementRect16MoveBy(ElementRect16& rect, uint32_t record) {
  const ElementPoint16& p = GuestRef<ElementPartOrigin>(record).origin;
  // Both edges of a pair get the same shift, so the size is kept; sums are cut to 16 bits.
  rect.left = int16_t(rect.left + p.x);
  rect.right = int16_t(rect.right + p.x);
  rect.top = int16_t(rect.top + p.y);
  rect.bottom = int16_t(rect.bottom + p.y);
}

// Class operations of the two part classes: the rectangle part's take-over, then their own fields;
// apply a record.
void ElementPartKind5Assign(uint32_t part, uint32_t source) {
  // The shared rectangle fields are handled by the base operation, and the lines below add what
  // this class has on top. A field added to the part must be copied here too, or working parts
  // will draw with its default.
  ElementPartRectAssign(part, source);
  ElementPartFields& p = GuestRef<ElementPartFields>(part);
  const ElementPartFields k = GuestRef<ElementPartFields>(source);
  p.param5 = k.param5;
  p.param1 = k.param1;
  p.param2 = k.param2;
  p.param3 = k.param3;
  p.param4 = k.param4;
  for (uint32_t i = 0; i < kCornerColours; ++i) p.corner_colours[i] = k.corner_colours[i];
}
TARN_GUEST_FUNCTION(ElementPartKind5Assign);
void ElementPartApply(uint32_t part, uint32_t record) { ElementRect16MoveBy(GuestRef<ElementPartFields>(part).rect, record); }
TARN_GUEST_FUNCTION(ElementPartApply);
void ElementBoxPartCopy(uint32_t part, uint32_t source) {
  ElementPartRectAssign(part, source);
  ElementBoxPart& p = GuestRef<ElementBoxPart>(part);
  const ElementBoxPart& k = GuestRef<ElementBoxPart>(source);
  p.angle = k.angle;
  p.outline_width = k.outline_width;
  p.fill_colour = k.fill_colour;
}
TARN_GUEST_FUNCTION(ElementBoxPartCopy);
void ElementBoxPartApply(uint32_t part, uint32_t record) { ElementRect16MoveBy(GuestRef<ElementBoxPart>(part).rect, record); }
TARN_GUEST_FUNCTION(ElementBoxPartApply);

// ElementStackApplyTop reaches the copy and apply operations through these slots, so they must be
// filled before the first image or box is drawn.
void ElementPartTablesStaticInit() {
  g_element_part_base_table->slots[kPartSlotCopy] = TARN_GUEST_ADDRESS(ElementPartKind5Assign);
  g_element_part_base_table->slots[kPartSlotApply] = TARN_GUEST_ADDRESS(ElementPartApply);
  g_element_part_base_table->slots[kPartSlotTween] = TARN_GUEST_ADDRESS(ElementPartImageTween);
  g_element_part_b_table->slots[kPartSlotCopy] = TARN_GUEST_ADDRESS(ElementBoxPartCopy);
  g_element_part_b_table->slots[kPartSlotApply] = TARN_GUEST_ADDRESS(ElementBoxPartApply);
  g_element_part_b_table->slots[kPartSlotTween] = TARN_GUEST_ADDRESS(ElementPartOverlayTween);
}
TARN_GUEST_FUNCTION(ElementPartTablesStaticInit);

uint32_t ElementDrawStateTypeWord(const ElementDrawState& s) {
  // The mode of the current level; a depth outside the stack reads as mode 0.
  return s.state_depth < kElementDrawStackEntries ? uint32_t(s.modes[s.state_depth]) : 0;
}

const InterfaceColourVector& ElementDrawStateLayerColour(const ElementDrawState& s) {
  // A depth outside the stack reads the last level instead of memory behind the array.
  return s.colors[s.color_depth < kElementDrawStackEntries ? s.color_depth : kElementDrawStackEntries - 1];
}

float ElementDrawStateDepth(const ElementDrawState& s) {
  // The mode is compared as an unsigned word, so a negative mode becomes a very large one and
  // falls to the previous value. Modes under the limit use the current value.
  const float d = ElementDrawStateTypeWord(s) < kElementTypeCurrentDepthLimit ? float(s.value)
                                                                                : float(s.previous_value);
  return (kInterfaceDepthBase - d) * kInterfaceDepthScale;
}

namespace {
std::atomic<uint32_t> g_stack_refusals{0};
// Counts a refused push in the stack's refusal byte; its matching pop then only uncounts it.
void Refuse(const char* stack, uint32_t state, uint8_t& refused) {
  refused = uint8_t(refused + 1);
  // fetch_add returns the count before this refusal, so only the first one is logged while the
  // total keeps growing. Relaxed order is enough because no other data depends on the counter.
  if (g_stack_refusals.fetch_add(1, std::memory_order_relaxed) == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                            "Drawing state {:08X}: the {} stack is full; deeper entries draw with the outer one", state,
                            stack);
  }
}
// True when the pop matches a refused push (which it uncounts) or finds the stack empty.
bool PopsNothing(uint8_t& refused, uint8_t depth) {
  // Refused pushes are always the innermost ones, so they unwind first. After one accepted and two
  // refused pushes, the first two pops only lower the refusal count and the third removes the real
  // entry.
  if (refused != 0) {
    refused = uint8_t(refused - 1);
    return true;
  }
  return depth == 0;
}
}  // namespace

uint32_t ElementDrawStackRefusals() { return g_stack_refusals.load(std::memory_order_relaxed); }

// Resets the depth values and the mode of the current level, but leaves the stack depths, records
// and colours alone. Pushes and pops must therefore balance by themselves across passes.
void ElementDrawPassBegin(uint32_t state) {
  ElementDrawState& s = GuestRef<ElementDrawState>(state);
  s.value = kElementFullIntensity;
  s.previous_value = kElementFullIntensity;
  s.step = kElementInitialStep;
  if (s.state_depth < kElementDrawStackEntries) {
    s.modes[s.state_depth] = 0;
    s.previous_modes[s.state_depth] = 0;
  }
  s.dirty = 1;
  // -1 marks that no picture has set a mode or addressing in this pass yet.
  s.current_mode = -1;
  s.addressing[0] = -1;
  s.addressing[1] = -1;
}

uint32_t ElementDrawStateInit(uint32_t state) {
  // The whole block is cleared before the record constructors run, since clearing it later would
  // wipe what they set up.
  GuestRef<ElementDrawState>(state) = ElementDrawState{};
  const uint32_t records = state + uint32_t(offsetof(ElementDrawState, records));
  for (uint32_t i = 0; i < kElementDrawStackEntries; ++i) ElementPartOriginCtor(records + i * uint32_t(sizeof(ElementPartOrigin)));
  ElementDrawState& s = GuestRef<ElementDrawState>(state);
  s.screen_width = kElementDrawReferenceWidth;
  s.screen_height = kElementDrawReferenceHeight;
  // Level 0 is what the first pushed colour is multiplied with, so the levels must not stay at
  // zero.
  for (InterfaceColourVector& c : s.colors) {
    for (uint32_t i = 0; i < 4; ++i) c.v[i] = kElementFullIntensity;
  }
  ElementDrawPassBegin(state);
  return state;
}

void ElementDrawStateCreate() {
  const uint32_t state = MallocThunk(sizeof(ElementDrawState));
  // On a failed allocation the global becomes 0 and the draw functions do nothing. A state that is
  // already there is not released here, so destroy it first.
  if (state != 0) ElementDrawStateInit(state);
  *g_element_draw_state = state;
}

// Afterwards the global is 0, which ElementDraw, ImageElementDraw and BoxElementDraw check before
// using it, so elements may outlive the state.
void ElementDrawStateDestroy() {
  if (const uint32_t state = *g_element_draw_state; state != 0) {
    const uint32_t records = state + uint32_t(offsetof(ElementDrawState, records));
    for (uint32_t i = 0; i < kElementDrawStackEntries; ++i) ElementBaseInit(records + i * uint32_t(sizeof(ElementPartOrigin)));
    orvix::console::GuestOperatorDelete(state);
  }
  *g_element_draw_state = 0;
}

void ElementStateSetMode(uint32_t state, int32_t mode) {
  ElementDrawState& s = GuestRef<ElementDrawState>(state);
  const uint32_t d = s.state_depth;
  if (d >= kElementDrawStackEntries) return;
  const int32_t old = s.modes[d];
  // Setting the same mode again takes no further depth step, and mode 2 is ignored on a level
  // still in mode 0, as there is no earlier mode 1 value for it to go back to.
  if (old == mode || (mode == 2 && old == 0)) return;
  s.previous_modes[d] = old;
  s.modes[d] = mode;
  // Entering mode 1 keeps the old value and moves on by one step: from 0.8 with a step of 0.1, the
  // previous value becomes 0.8 and the value 0.7. Going from mode 1 to 2 leaves both as they are.
  if (mode == 1) {
    s.previous_value = float(s.value);
    s.value = float(s.value) - float(s.step);
  }
  s.dirty = 1;
}

void ElementSmallArrayAppend(uint32_t state, uint32_t placement) {
  ElementDrawState& s = GuestRef<ElementDrawState>(state);
  // Records have no base level, so all entries can be filled, whereas the state and colour stacks
  // keep level 0 for themselves and take one push fewer.
  if (s.refused_records != 0 || s.record_count >= kElementDrawStackEntries) return Refuse("record", state, s.refused_records);
  const ElementPartOrigin& from = GuestRef<ElementPartOrigin>(placement);
  ElementPartOrigin& to = s.records[s.record_count];
  // Only the colour and the origin are copied; the record keeps the class word its constructor
  // gave it.
  to.base.colour = uint32_t(from.base.colour);
  to.origin = from.origin;
  s.record_count = uint8_t(s.record_count + 1);
}

uint8_t ElementDrawStatePopRecord(uint32_t state) {
  ElementDrawState& s = GuestRef<ElementDrawState>(state);
  if (!PopsNothing(s.refused_records, s.record_count)) s.record_count = uint8_t(s.record_count - 1);
  // The number of records left, which is unchanged when the pop only matched a refused push.
  return s.record_count;
}

void ElementStatePush(uint32_t state) {
  ElementDrawState& s = GuestRef<ElementDrawState>(state);
  const uint32_t d = s.state_depth;
  // The new level sits at d + 1, so that index must still lie inside the arrays.
  if (s.refused_states != 0 || d + 1 >= kElementDrawStackEntries) return Refuse("state", state, s.refused_states);
  s.step = float(s.step) * kElementStatePushFactor;
  if (s.modes[d] == 0) {
    s.saved_values[d] = float(s.value);
  } else if (s.modes[d] == 2) {
    // Children of a mode 2 level start from the value kept when mode 1 was entered. With value 0.7
    // and previous value 0.8, 0.7 is saved here and the children begin at 0.8; ElementStatePop
    // brings the 0.7 back.
    s.saved_values[d] = float(s.value);
    s.value = float(s.previous_value);
  }
  // The new level inherits the mode, so a child that sets the same mode changes nothing.
  s.modes[d + 1] = int32_t(s.modes[d]);
  s.previous_modes[d + 1] = 0;
  s.state_depth = uint8_t(d + 1);
  s.dirty = 1;
}

void ElementStatePop(uint32_t state) {
  ElementDrawState& s = GuestRef<ElementDrawState>(state);
  // A pop that matches a refused push must leave before the step is scaled, because that push
  // never scaled it.
  if (PopsNothing(s.refused_states, s.state_depth)) return;
  s.step = float(s.step) * kElementStatePopFactor;
  s.state_depth = uint8_t(s.state_depth - 1);
  const uint32_t d = s.state_depth;
  // ElementStateSetMode changes the current level only, so this level still has the mode it had at
  // the push and the branch taken here matches the one taken there. A mode 1 level saved nothing
  // and restores nothing.
  if (s.modes[d] == 0) {
    s.previous_value = float(s.value);
  } else if (s.modes[d] == 2) {
    s.previous_value = float(s.value);
    s.value = float(s.saved_values[d]);
  }
  s.dirty = 1;
}

void ElementColourPush(uint32_t state, uint32_t colour) {
  ElementDrawState& s = GuestRef<ElementDrawState>(state);
  const uint32_t d = s.color_depth;
  if (s.refused_colours != 0 || d + 1 >= kElementDrawStackEntries) return Refuse("colour", state, s.refused_colours);
  bridge::GuestStackFrame frame;
  // The conversion writes through a guest address, so the result needs a place on the guest stack.
  const uint32_t tint = frame.Local<InterfaceColourVector>().address();
  ElementColorToFloat4(tint, colour);
  const InterfaceColourVector& t = GuestRef<InterfaceColourVector>(tint);
  s.color_depth = uint8_t(d + 1);
  // Each level holds the product of all colours below it, so drawing reads just the top one: 0.5
  // pushed over 0.5 gives 0.25. Popping needs no division, as the outer level is still intact.
  for (uint32_t i = 0; i < 4; ++i) s.colors[d + 1].v[i] = float(s.colors[d].v[i]) * float(t.v[i]);
}

void ElementColourPop(uint32_t state) {
  ElementDrawState& s = GuestRef<ElementDrawState>(state);
  if (!PopsNothing(s.refused_colours, s.color_depth)) s.color_depth = uint8_t(s.color_depth - 1);
}

void ElementRect16MoveTo(uint32_t rect, int16_t x, int16_t y) {
  ElementRect16& r = GuestRef<ElementRect16>(rect);
  // Size first, since the next lines overwrite the edges it comes from: 10..60 moved to 100
  // becomes 100..150.
  const int16_t width = int16_t(r.right - r.left), height = int16_t(r.bottom - r.top);
  r.left = x;
  r.top = y;
  r.right = int16_t(x + width);
  r.bottom = int16_t(y + height);
}

void ElementRect16MoveToPoint(uint32_t rect, uint32_t point) {
  const ElementPoint16& p = GuestRef<ElementPoint16>(point);
  ElementRect16MoveTo(rect, p.x, p.y);
}

void ElementStackApplyTop(uint32_t state, uint32_t part, uint32_t source) {
  // Both calls go through the part's class table, so the part must be constructed beforehand.
  ElementCallSlot(part, kPartSlotCopy, source);
  const uint32_t count = GuestRef<ElementDrawState>(state).record_count;
  // A count past the records names none of them.
  if (count == 0 || count > kElementDrawStackEntries) return;
  // Only the newest record is applied and those below it are not added up, so a pushed record must
  // already carry the full offset of its outer levels. A count of 3 uses index 2.
  const uint32_t top = state + uint32_t(offsetof(ElementDrawState, records)) + (count - 1) * uint32_t(sizeof(ElementPartOrigin));
  ElementCallSlot(part, kPartSlotApply, top);
}

void ElementPartCtorB(uint32_t part) {
  ElementBoxPart& p = GuestRef<ElementBoxPart>(part);
  p = ElementBoxPart{};
  // ElementStackApplyTop finds the box operations through this word, so a working part without it
  // cannot be filled.
  p.class_table = g_element_part_b_table.address();
  p.colour = *g_element_default_colour;
  p.rect = *g_element_default_rect;
  p.angle = kInterfaceZero;
  p.outline_width = kBoxPartOutlineWidth;
  p.fill_colour = *g_element_default_fill_colour;
}

void ImageElementMoveTo(uint32_t element, uint32_t point) {
  // The picture's rectangle is its part's.
  const uint32_t part = GuestRef<ImageElement>(element).holder.part_address;
  // This changes the element's own part and lasts, unlike a position override, which moves the
  // working copy for a single draw.
  if (part != 0) ElementRect16MoveToPoint(part + uint32_t(offsetof(ElementPartFields, rect)), point);
}
TARN_GUEST_FUNCTION(ImageElementMoveTo);

void ImageElementDraw(uint32_t element) {
  const uint32_t s_address = DrawStateAddress();
  const uint32_t state = g_interface_draw_state.address();
  ImageElement& e = GuestRef<ImageElement>(element);
  const uint32_t part_address = e.holder.part_address;
  if (s_address == 0 || part_address == 0) return;
  const ElementPartFields& part = GuestRef<ElementPartFields>(part_address);
  // Taken from the element's own part, as the record applied later moves only the rectangle. If
  // all four corners are invisible, the draw ends before any state is touched.
  const uint32_t colours_in[4] = {part.corner_colours[0], part.corner_colours[1], part.corner_colours[2],
                                  part.corner_colours[3]};
  if (!HasAlpha(colours_in[0]) && !HasAlpha(colours_in[1]) && !HasAlpha(colours_in[2]) && !HasAlpha(colours_in[3])) {
    return;
  }
  bridge::GuestStackFrame frame;
  const uint32_t working = frame.Local<ElementPartFields>().address();
  // Placement and overrides go into this copy, so the element's part is the same after the draw
  // and offsets do not pile up from frame to frame.
  ElementPartKind5Ctor(working);
  ElementStackApplyTop(s_address, working, part_address);
  ElementDrawState& s = GuestRef<ElementDrawState>(s_address);
  const uint32_t override_image = OverrideImage(s);
  const uint32_t source = override_image != 0 ? override_image : uint32_t(e.holder.target);
  if (source == 0) return;
  const uint32_t texture = ElementCallSlot<uint32_t>(source, kImageSlotTexture);
  if (texture == 0) return;
  ElementPartFields& w = GuestRef<ElementPartFields>(working);
  OverrideFlagsApply(e, w);
  // Overrides last for one draw. The early returns above come before this line, so a draw that
  // ended there keeps them for the next one.
  e.override_flags = 0;

  const uint32_t mode_word = ImageModeWord::Of(e.holder);
  const uint8_t mode = ImageModeWord::Mode(mode_word);
  s.current_mode = mode;
  // This is the mode of the current stack level, not the image's own draw mode, which goes into
  // desc.mode.
  const uint8_t blend = uint8_t(ElementDrawStateTypeWord(s));
  if (s.dirty != 0) s.dirty = 0;
  const int32_t code_h = ImageModeWord::Code(mode_word, ImageModeWord::kHorizontalShift);
  const int32_t code_v = ImageModeWord::Code(mode_word, ImageModeWord::kVerticalShift);
  s.addressing[0] = code_h;
  s.addressing[1] = code_v;
  // Modes past the table draw with pixel shader 0 and no blend values of their own.
  const ModeEntry m = mode < kDrawModeCount ? kDrawModes[mode] : ModeEntry{0, 0, 0};
  InterfaceBatchDesc desc{};
  desc.vertex_shader = kInterfaceQuadVertexShader;
  desc.pixel_shader = m.pixel_shader;
  desc.blend = blend;
  desc.mode = mode;
  desc.blend_value_1 = m.blend_value_1;
  desc.blend_value_2 = m.blend_value_2;
  desc.sampler_value_1 = SamplerValueOfCode(code_h);
  desc.sampler_value_2 = SamplerValueOfCode(code_v);
  desc.texture = texture;

  const InterfaceDrawState& r = *g_interface_draw_state;
  const ScreenQuad q = ScreenQuadOf(w.rect, w.param5, r);
  // Offsets shift the image's region and scales stretch its extent: a left ratio of 0.25 with
  // offset 0.1 and a width ratio of 0.5 with scale 2 cover 0.35 to 1.35.
  const float u_min = ElementRectLeftRatio(source) + float(w.param3);
  const float v_min = ElementRectTopRatio(source) + float(w.param4);
  const float u_ext = ElementRectWidthRatio(source) * float(w.param1);
  const float v_ext = ElementRectHeightRatio(source) * float(w.param2);
  // The engine object's texture replaces the one from the class call, but that call must still
  // have given a nonzero texture to get this far.
  if (const uint32_t t = EngineObjectTexture(GuestRef<InterfaceImage>(source).object); t != 0) desc.texture = t;
  const float z = ElementDrawStateDepth(s);

  // Boxes already waiting in the overlay were drawn earlier and must stay beneath this image.
  if (r.overlay_quad_count != 0) OverlayDraw(state);
  InterfaceBatchUseDesc(state, 0, desc);

  const InterfaceColourVector& layer = ElementDrawStateLayerColour(s);
  uint32_t colours[4];
  for (uint32_t i = 0; i < 4; ++i) colours[i] = InterfaceColourConvert(colours_in[i], layer);
  QuadCoords uv;
  if (!q.rotated) {
    uv = {InterfaceToInt16(u_min * kInterfaceCoordToInt), InterfaceToInt16(v_min * kInterfaceCoordToInt),
          InterfaceToInt16((u_min + u_ext) * kInterfaceCoordToInt), InterfaceToInt16((v_min + v_ext) * kInterfaceCoordToInt)};
  } else {
    // Here the start and the extent are converted separately and added as 16-bit values, so the
    // far edge can differ by a unit from the unrotated path.
    const int16_t umin = InterfaceToLow16(u_min * kInterfaceCoordToInt), vmin = InterfaceToLow16(v_min * kInterfaceCoordToInt);
    const int16_t uext = InterfaceToLow16(u_ext * kInterfaceCoordToInt), vext = InterfaceToLow16(v_ext * kInterfaceCoordToInt);
    uv = {umin, vmin, int16_t(umin + uext), int16_t(vmin + vext)};
  }
  // Reserve, write, then report: the quad counts only once InterfaceBatchQuadsAdded is called, so
  // leaving on 0 adds nothing.
  const uint32_t at = InterfaceBatchQuadsAt(state, 0, 1);
  if (at == 0) return;
  QuadWrite(at, q, q.left, q.right, q.top, q.bottom, r, z, colours, uv);
  InterfaceBatchQuadsAdded(state, 0, 1);
}
TARN_GUEST_FUNCTION(ImageElementDraw);

void BoxElementDraw(uint32_t element) {
  const uint32_t s_address = DrawStateAddress();
  const uint32_t state = g_interface_draw_state.address();
  const BoxElement& e = GuestRef<BoxElement>(element);
  if (s_address == 0 || e.part == 0) return;
  const ElementBoxPart& part = GuestRef<ElementBoxPart>(e.part);
  const uint8_t style = e.style;
  const uint32_t fill = part.fill_colour, outline = part.colour;
  // A part needs both its style bit and a visible colour to be worth drawing, and one such part is
  // enough to go on.
  const bool fill_wanted = (style & BoxStyle::kFill) != 0 && HasAlpha(fill);
  const bool outline_wanted = (style & BoxStyle::kOutline) != 0 && HasAlpha(outline);
  if (!fill_wanted && !outline_wanted) return;
  bridge::GuestStackFrame frame;
  const uint32_t working = frame.Local<ElementBoxPart>().address();
  ElementPartCtorB(working);
  ElementStackApplyTop(s_address, working, e.part);
  ElementDrawState& s = GuestRef<ElementDrawState>(s_address);
  s.current_mode = 0;
  if (s.dirty != 0) s.dirty = 0;
  const uint32_t blend = ElementDrawStateTypeWord(s);
  const ElementBoxPart& w = GuestRef<ElementBoxPart>(working);
  InterfaceDrawState& r = *g_interface_draw_state;
  const ScreenQuad q = ScreenQuadOf(w.rect, w.angle, r);
  const float z = ElementDrawStateDepth(s);
  // Counted by style bits alone, one quad for the fill and four for the outline, so both together
  // make 5. The writes below test the same bits; if the two ever differ, the reported count no
  // longer fits the quads written.
  const uint32_t n = ((style & BoxStyle::kFill) ? 1u : 0u) + ((style & BoxStyle::kOutline) ? 4u : 0u);

  // Images still waiting in the batch came earlier, so they are drawn before this box joins the
  // overlay.
  InterfaceBatchFlushAll(state);
  if (blend != r.overlay_blend || r.overlay_mode != 0u) {
    // Waiting quads share one blend and mode, so they must be drawn under the old pair before it
    // is replaced.
    if (r.overlay_quad_count != 0) OverlayDraw(state);
    r.overlay_blend = blend;
    r.overlay_mode = 0u;
  }
  const InterfaceColourVector& layer = ElementDrawStateLayerColour(s);
  const uint32_t fill_c = InterfaceColourConvert(fill, layer), outline_c = InterfaceColourConvert(outline, layer);
  const float wx = float(w.outline_width) * float(r.extent_x);
  const float wy = float(w.outline_width) * float(r.extent_y);
  const uint32_t at = OverlayQuadsAt(state, n);
  if (at == 0) return;
  // A box samples no picture, so its corners all carry zero coordinates.
  const QuadCoords uv{};
  uint32_t quad = at;
  const float L = q.left, R = q.right, T = q.top, B = q.bottom;
  if (style & BoxStyle::kFill) {
    QuadWrite(quad, q, L, R, T, B, r, z, {fill_c, fill_c, fill_c, fill_c}, uv);
    quad += kInterfaceQuadBytes;
  }
  if (style & BoxStyle::kOutline) {
    const uint32_t c[4] = {outline_c, outline_c, outline_c, outline_c};
    // One row per strip, as left, right, top and bottom. The upright strips lie inside the box:
    // with L 100, R 200 and wx 2 they cover 100..102 and 198..200.
    const float edges[4][4] = {{L, R, T, T - wy}, {L, L + wx, T, B}, {L, R, B + wy, B}, {R - wx, R, T, B}};
    for (const auto& edge : edges) {
      QuadWrite(quad, q, edge[0], edge[1], edge[2], edge[3], r, z, c, uv);
      quad += kInterfaceQuadBytes;
    }
  }
  OverlayQuadsAdded(state, n);
}
TARN_GUEST_FUNCTION(BoxElementDraw);

}  // namespace tarn::ui
