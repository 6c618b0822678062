/*
 * Moves the current object in one of three ways, each doing nothing when there is no current
 * object. Only NativeObjectSetPosition carries the children along and marks linked records. The
 * view-depth native sets the object's position alone, and the anchored one leaves the work to
 * ObjectPlaceAnchored.
 */
#include "game/natives/position_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/math/object_transform.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/objects/object_services.h"
#include "game/render/renderer.h"

namespace tarn::natives {

namespace {

using Bits = objects::ObjectTypeBits;

// Moves the children by the object's offset to position (marking their linked records), then the
// object itself.
void ObjectMoveWithChildren(uint32_t object, uint32_t position) {
  // An object without a child table or a transform skips the offset and goes straight to the final
  // set.
  if ((Object(object).type & Bits::kChildTable) && Object(object).transform != 0) {
    bridge::GuestStackFrame frame;
    auto delta = frame.Local<math::Vec3>();
    // The old position has to be read before the object itself moves, or the offset would be zero.
    // Going from (1, 0, 0) to (4, 0, 2) gives (3, 0, 2), which is added to each child.
    const math::Vec3f p = math::Load(VecAt(math::ObjectPositionPtr(object)));
    const math::Vec3f to = math::Load(VecAt(position));
    math::Store(*delta, {to.x - p.x, to.y - p.y, to.z - p.z});
    const uint32_t list = ObjectChildTable(object);
    const uint32_t count = ObjectChildCount(list);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t child = ObjectChildAt(list, i);
      // The table can hold empty slots; they count towards the total and are passed over.
      if (child == 0) continue;
      math::ObjectTranslate(child, delta.address());
      ObjectMarkLinkedRecord(child, 1);
    }
  }
  math::ObjectSetPosition(object, position);
}

}  // namespace

void NativeObjectSetPosition(uint32_t position) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  if (!GuestReadable(position, sizeof(math::Vec3))) return void(RefuseScriptAddress("NativeObjectSetPosition", position));
  ObjectMoveWithChildren(object, position);
  ObjectMarkLinkedRecord(object, 1);
  ObjectRefreshIfUnmarked(object);
}
TARN_GUEST_FUNCTION(NativeObjectSetPosition);

void NativeObjectPlaceAtViewDepth(uint32_t point, float depth) {
  const uint32_t object = CurrentObject();
  const uint32_t renderer = *render::g_renderer;
  if (object == 0 || renderer == 0) return;
  const math::Matrix44* view = &core::GuestRef<render::SceneRenderer>(renderer).view_matrix;
  bridge::GuestStackFrame frame;
  auto v = frame.Local<math::Vec3>();
  auto inverse = frame.Local<math::Matrix44>();
  auto w = frame.Local<math::Vec3>();
  math::TransformPoint(v.get(), view, &VecAt(point));
  // Scaling all three coordinates by k keeps the point on its line through the view origin. View
  // point (2, 1, 4) with depth 8 gives k = 2 and (4, 2, 8).
  const float k = depth / float(v->z);
  // Catches both results of a division by zero, infinity and the NaN of 0 / 0, before they reach
  // the object's position.
  if (!std::isfinite(k)) return;
  v->x = v->x * k;
  v->y = v->y * k;
  v->z = v->z * k;
  // The scaled point is still in view space; the inverse of the view matrix takes it back to the
  // space that ObjectSetPosition expects.
  math::Matrix44InverseAffine(inverse.get(), view);
  math::TransformPoint(w.get(), inverse.get(), v.get());
  math::ObjectSetPosition(object, w.address());
}
TARN_GUEST_FUNCTION(NativeObjectPlaceAtViewDepth);

void NativeObjectPlaceAnchored(float x, float y, float z, uint8_t mode) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  // Either type bit is enough.
  if (Object(object).type & (objects::ObjectTypeBits::kRenderObject | objects::ObjectTypeBits::kPartsObject)) {
    objects::ObjectPlaceAnchored(object, x, y, z, mode);
  }
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeObjectPlaceAnchored);  // the mode comes in the fourth position's register

}  // namespace tarn::natives
