/*
 * Changes and reads back how interface items look, for ids that scripts pass in. Most setters
 * share one path: the id is resolved through the element owner, the target's kind is tested where
 * the property belongs to one kind, and the child id then decides where the value lands. Addressed
 * to the target itself, a value is stored there together with a mark that it was set; addressed to
 * children, it goes straight into their drawables and leaves no such mark. The two getters measure
 * the target's bounds into a stack rectangle and hand the script three floats.
 */
#include "game/ui/natives/interface_item_properties.h"

#include <cmath>
#include <limits>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_records.h"
#include "game/ui/element_text.h"
#include "orvix/console/guest_range.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

// Without an owner the result is 0 as well, so callers need one test for both a missing owner and
// a missing item.
uint32_t ResolveItem(uint32_t item_id) {
  const uint32_t owner = *render::g_element_owner;
  return owner != 0 ? PtrVectorAtChecked(owner, item_id) : 0;
}

// The item must not be 0, since its record is read untested. The result can be 0, which has to be
// ruled out before the target is used.
uint32_t TargetOf(uint32_t item) { return GuestRef<ElementChildLink>(item).target; }

// An item without a target matches no kind, so a setter that has passed this test may use
// TargetOf's result directly.
bool TargetIs(uint32_t item, uint32_t kind) {
  const uint32_t target = TargetOf(item);
  return target != 0 && TargetKind(target) == kind;
}

ElementDrawable& Drawable(uint32_t drawable) { return GuestRef<ElementDrawable>(drawable); }

// Applies f to the drawables the child id addresses (-2 all of them, in order; else the child of
// that id); false when that child is missing.
template <typename F>
bool ForAddressedDrawables(uint32_t item, int32_t child_id, F f) {
  // Addressing all children succeeds even when the item has no entry list or some entries have no
  // drawable; only a single child that cannot be found gives false.
  if (child_id == kAllChildren) {
    const uint32_t entries = GuestRef<ElementChildLink>(item).entries;
    if (entries == 0) return true;
    // Size and storage address are read once, before the loop, so f must not add or remove entries
    // of this list.
    const uint32_t n = PtrVectorSize(entries);
    const uint32_t begin = GuestRef<ElementPtrVector>(entries).begin;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t entry = GuestRef<be<uint32_t>>(begin + 4 * i);
      const uint32_t drawable = entry != 0 ? uint32_t(GuestRef<ElementChildEntry>(entry).drawable) : 0;
      if (drawable != 0) f(drawable);
    }
    return true;
  }
  const uint32_t entry = ElementFindChildById(item, child_id);
  if (entry == 0) return false;
  const uint32_t drawable = GuestRef<ElementChildEntry>(entry).drawable;
  if (drawable != 0) f(drawable);
  return true;
}

// The drawable moves to (x, y), cut to 16 bits each.
void MoveDrawable(uint32_t drawable, int32_t x, int32_t y) {
  // DrawableMoveTo takes a guest address, so the point has to live in guest stack memory, and the
  // frame has to last until the call returns.
  bridge::GuestStackFrame frame;
  const auto point = frame.Local<ElementPoint16>();
  // The cut wraps instead of clamping: an x of 70000 arrives as 4464.
  point->x = int16_t(x);
  point->y = int16_t(y);
  DrawableMoveTo(drawable, point.address());
}

using OverrideField = be<float> ImageElement::*;
using DrawableField = be<float> ElementDrawable::*;

// The two member pointers and the flag describe one parameter in its two homes, the target and a
// drawable, so callers must pass three that belong together.
int32_t SetParam(uint32_t item_id, float value, int32_t child_id, OverrideField field, uint32_t flag,
                 DrawableField drawable_field) {
  const uint32_t item = ResolveItem(item_id);
  if (item == 0 || !TargetIs(item, kElementKindPictureShape)) return 0;
  if (child_id == kTargetItself) {
    ImageElement& t = GuestRef<ImageElement>(TargetOf(item));
    t.*field = value;
    // The flag is merged into the word, so parameters overridden by earlier calls stay overridden.
    t.override_flags = t.override_flags | flag;
    return 1;
  }
  return ForAddressedDrawables(item, child_id, [&](uint32_t d) { Drawable(d).*drawable_field = value; }) ? 1 : 0;
}

// The target's bounds, from a cleared rectangle.
ElementRect16 Bounds(uint32_t item) {
  bridge::GuestStackFrame frame;
  const auto rect = frame.Local<ElementRect16>();
  TargetBounds(TargetOf(item), rect.address());
  // The rectangle is returned by value because its guest stack storage ends with the frame.
  return *rect;
}

// A script's result address that cannot take the three floats gets nothing.
void StoreOut(uint32_t out, int32_t a, int32_t b) {
  // All 12 bytes are tested as one range before the first store, so a script gets three floats or
  // none. The getters return 1 either way.
  if (!orvix::console::GuestRangeOk(*orvix::memory::Memory::active(), out, 12, orvix::memory::kProtectReadWrite)) return;
  GuestRef<be<float>>(out) = float(a);
  GuestRef<be<float>>(out + 4) = float(b);
  GuestRef<be<float>>(out + 8) = kInterfaceZero;
}

}  // namespace

// Values outside 0 to 1 wrap, because only the low byte is kept: 1.0 gives 255, 0.5 gives 127
// (from 127.5), 1.5 gives 382 and so 126, and -1.0 gives -255 and so 1.
uint32_t InterfaceColourByte(float value) {
  const float scaled = value * kInterfaceColourScale;
  int64_t whole = 0;
  // Converting a NaN or an out-of-range float to an integer is undefined in C++, so these cases
  // are settled before the cast. The bound is 2^63, the first float too large for int64_t.
  if (std::isnan(scaled)) {
    whole = 0;
  } else if (scaled >= 9.2233720368547758e18f) {
    whole = std::numeric_limits<int64_t>::max();
  } else if (scaled <= -9.2233720368547758e18f) {
    whole = std::numeric_limits<int64_t>::min();
  } else {
    whole = int64_t(scaled);
  }
  return uint32_t(uint64_t(whole) & 0xFF);
}

int32_t InterfaceItemSetParam1(uint32_t item_id, float value, int32_t child_id) {
  return SetParam(item_id, value, child_id, &ImageElement::u_scale, PictureOverrideFlags::kParam1,
                  &ElementDrawable::param1);
}
int32_t InterfaceItemSetParam2(uint32_t item_id, float value, int32_t child_id) {
  return SetParam(item_id, value, child_id, &ImageElement::v_scale, PictureOverrideFlags::kParam2,
                  &ElementDrawable::param2);
}
int32_t InterfaceItemSetParam3(uint32_t item_id, float value, int32_t child_id) {
  return SetParam(item_id, value, child_id, &ImageElement::u_offset, PictureOverrideFlags::kParam3,
                  &ElementDrawable::param3);
}
int32_t InterfaceItemSetParam4(uint32_t item_id, float value, int32_t child_id) {
  return SetParam(item_id, value, child_id, &ImageElement::v_offset, PictureOverrideFlags::kParam4,
                  &ElementDrawable::param4);
}
int32_t InterfaceItemSetParam5(uint32_t item_id, float value, int32_t child_id) {
  return SetParam(item_id, value, child_id, &ImageElement::angle, PictureOverrideFlags::kParam5,
                  &ElementDrawable::param5);
}

int32_t InterfaceItemSetPosition(uint32_t item_id, int32_t x, int32_t y, int32_t child_id) {
  const uint32_t item = ResolveItem(item_id);
  if (item == 0 || !TargetIs(item, kElementKindPictureShape)) return 0;
  if (child_id == kTargetItself) {
    ImageElement& t = GuestRef<ImageElement>(TargetOf(item));
    t.position_x = x;
    t.position_y = y;
    // Storing on the target moves no drawable here; the flag records that the stored position is
    // set.
    t.override_flags = t.override_flags | PictureOverrideFlags::kPosition;
    return 1;
  }
  return ForAddressedDrawables(item, child_id, [&](uint32_t d) { MoveDrawable(d, x, y); }) ? 1 : 0;
}

int32_t InterfaceItemSetSize(uint32_t item_id, int32_t width, int32_t height, int32_t child_id) {
  const uint32_t item = ResolveItem(item_id);
  if (item == 0 || !TargetIs(item, kElementKindPictureShape)) return 0;
  if (child_id == kTargetItself) {
    ImageElement& t = GuestRef<ImageElement>(TargetOf(item));
    t.width = width;
    t.height = height;
    t.override_flags = t.override_flags | PictureOverrideFlags::kSize;
    return 1;
  }
  return ForAddressedDrawables(item, child_id, [&](uint32_t d) {
           ElementRect16& r = Drawable(d).rect;
           // Left and top stay and the far edges follow from them: left 100 and width 50 give
           // right 150. The unsigned sum avoids signed overflow, and the cut to 16 bits wraps, so
           // left 32000 and width 1000 give -32536.
           r.right = int16_t(uint32_t(int32_t(r.left.get())) + uint32_t(width));
           r.bottom = int16_t(uint32_t(int32_t(r.top.get())) + uint32_t(height));
         })
             ? 1
             : 0;
}

int32_t InterfaceItemSetPoint(uint32_t item_id, int32_t x, int32_t y, int32_t child_id) {
  const uint32_t item = ResolveItem(item_id);
  if (item == 0 || !TargetIs(item, kElementKindText)) return 0;
  if (child_id == kTargetItself) {
    InterfaceText& t = GuestRef<InterfaceText>(TargetOf(item));
    t.point_x = x;
    t.point_y = y;
    t.point_set = 1u;
    return 1;
  }
  return ForAddressedDrawables(item, child_id, [&](uint32_t d) { MoveDrawable(d, x, y); }) ? 1 : 0;
}

int32_t InterfaceItemMoveChildren(uint32_t item_id, int32_t x, int32_t y, int32_t child_id) {
  // This answer comes before the item is looked up, so it is 1 even for an id that names nothing.
  if (child_id == kTargetItself) return 1;
  const uint32_t item = ResolveItem(item_id);
  if (item == 0) return 0;
  // Ids below the all-children value address nothing: they report success but, unlike the case
  // above, only for an existing item.
  if (child_id < kAllChildren) return 1;
  return ForAddressedDrawables(item, child_id, [&](uint32_t d) { MoveDrawable(d, x, y); }) ? 1 : 0;
}

int32_t InterfaceItemSetColour(uint32_t item_id, float c1, float c2, float c3, int32_t child_id, uint32_t corner) {
  if (corner > kCornerColours) return 0;
  if (child_id == kTargetItself) return 1;
  const uint32_t item = ResolveItem(item_id);
  if (item == 0) return 0;
  const uint32_t target = TargetOf(item);
  const bool picture = target != 0 && TargetKind(target) == kElementKindPictureShape;
  // Single corners exist only on picture shapes; corner 0 is accepted for every kind, even for an
  // item without a target.
  if (corner != 0 && !picture) return 0;
  // The first component lands in the lowest byte: 1.0, 0.5 and 0.0 give 0x007FFF.
  const uint32_t bytes = (InterfaceColourByte(c3) << 16) | (InterfaceColourByte(c2) << 8) | InterfaceColourByte(c1);
  auto set = [bytes](be<uint32_t>& word) { word = (word & kColourKeptMask) | bytes; };
  return ForAddressedDrawables(item, child_id, [&](uint32_t d) {
           ElementDrawable& drawable = Drawable(d);
           // Other kinds keep one colour word per drawable, while a picture's drawable has one per
           // corner. Corners count from 1 and the array from 0.
           if (!picture) {
             set(drawable.colour);
           } else if (corner == 0) {
             for (be<uint32_t>& c : drawable.corner_colours) set(c);
           } else {
             set(drawable.corner_colours[corner - 1]);
           }
         })
             ? 1
             : 0;
}

int32_t InterfaceElementSetScalarSteps(uint32_t element_id, int32_t steps) {
  const uint32_t owner = *render::g_element_owner;
  const uint32_t element = owner != 0 ? PtrVectorAtCheckedB(owner, element_id) : 0;
  if (element == 0) return 0;
  // The product is formed in 64 bits so that a large step count does not overflow. A step length
  // of 2048 and 3 steps give 6144, which scales to 6.0.
  const int64_t product = int64_t(GuestRef<ElementNode>(element).step_length.get()) * steps;
  ElementNodeSetScalar(element, float(product) * kInterfaceStepScale, 1);
  return 1;
}

int32_t InterfaceItemGetPosition(uint32_t item_id, uint32_t out) {
  if (item_id == kNoInterfaceId) return 0;
  const uint32_t item = ResolveItem(item_id);
  if (item == 0 || TargetOf(item) == 0) return 0;
  const ElementRect16 r = Bounds(item);
  // The reported y is the bottom edge of the bounds, not the top.
  StoreOut(out, r.left.get(), r.bottom.get());
  return 1;
}

int32_t InterfaceItemGetSize(uint32_t item_id, uint32_t out) {
  if (item_id == kNoInterfaceId) return 0;
  const uint32_t item = ResolveItem(item_id);
  if (item == 0 || TargetOf(item) == 0) return 0;
  const ElementRect16 r = Bounds(item);
  // The edges are widened before subtracting, so a span from -20000 to 20000 comes out as 40000.
  StoreOut(out, int32_t(r.right.get()) - r.left.get(), int32_t(r.bottom.get()) - r.top.get());
  return 1;
}

}  // namespace tarn::ui
