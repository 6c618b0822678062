/*
 * Places an object at a point shifted on a three-by-three anchor grid, after raising flags on its
 * render and parts objects.
 */
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/render/render_object.h"

namespace tarn::objects {

namespace {

// -step, 0 or +step for grid column or row 0, 1 or 2.
float AnchorShift(uint32_t cell) { return cell == 0 ? -kAnchorStep : cell == 2 ? kAnchorStep : 0.0f; }

}  // namespace

void ObjectPlaceAnchored(uint32_t object, float x, float y, float z, uint32_t anchor) {
  const GameObject& o = core::GuestRef<GameObject>(object);
  if ((o.type & ObjectTypeBits::kRenderObject) && o.render != 0) {
    const uint32_t flags = core::GuestRef<render::RenderObject>(o.render).flags;
    render::ObjectListUpdate(o.render, flags | render::RenderObjectFlags::kFullWeight);
  }
  if ((o.type & ObjectTypeBits::kPartsObject) && o.ext != 0) {
    if (const uint32_t parts = core::GuestRef<ObjectExtension>(o.ext).parts; parts != 0) {
      PartsObjectHead& p = core::GuestRef<PartsObjectHead>(parts);
      p.flags = uint16_t(p.flags | PartsObjectFlags::kAnchorBits);
    }
  }
  // Index 0 shifts x and y by -kAnchorStep, 4 is the centre and shifts neither, and 8 shifts both
  // by +kAnchorStep.
  if (anchor < kAnchorCount) {
    x += AnchorShift(anchor % 3);
    y += AnchorShift(anchor / 3);
  }
  bridge::GuestStackFrame frame;
  auto position = frame.Local<math::Vec3>();
  // The incoming z becomes the second coordinate and y is negated into the third: (0, 5, 2) is
  // stored as (0, 2 + kAnchorHeight, -5).
  math::Store(*position, {x, z + kAnchorHeight, -y});
  math::ObjectSetPosition(object, position.address());
}

}  // namespace tarn::objects
