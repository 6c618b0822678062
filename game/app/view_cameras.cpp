/*
 * Walks the world's view slots for two separate purposes, passing over slots without an active
 * viewer or a view. One walk rebuilds the camera matrices from the views' render records; the
 * other measures an object against the viewers' positions and keeps the smallest squared distance.
 * The distance comes from the viewer records and not from the matrices, so neither walk depends on
 * the other having run.
 */
#include "game/app/view_cameras.h"

#include <algorithm>
#include <cmath>

#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/shared_float.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "game/math/object_transform.h"
#include "game/math/projection.h"
#include "game/objects/game_object.h"
#include "game/physics/view_slot_record.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"

namespace tarn::app {

namespace {

using core::GuestRef;
using render::ViewRenderRecord;
using render::ViewRecord;

uint32_t SlotView(const WorldRecord& w, uint32_t slot) {
  if (w.view_slots.data == 0) return 0;
  return GuestRef<app::ViewSlotRecord>(w.view_slots.data + slot * sizeof(app::ViewSlotRecord)).view;
}

bool ViewerActive(const WorldRecord& w, uint32_t slot) {
  // The bound is tested first because there can be more view slots than viewer records; a slot
  // beyond them counts as inactive.
  return slot < kWorldViewerCount && core::SharedFloat(w.viewers[slot].range) != kCameraDistanceNone;
}

void CameraMatrixBuild(ViewRecord& v, uint32_t record) {
  const ViewRenderRecord& camera = GuestRef<ViewRenderRecord>(record);
  // The fractions scale the full pixel size: 0.25 of 1280 by 0.5 of 720 is 320 by 360, an aspect
  // of about 0.89.
  const float width = float(v.width_fraction) * float(v.width);
  const float height = float(v.height_fraction) * float(v.height);
  // A view without area has no aspect (0/0 or x/0): its matrix stays as it was.
  if (!(width > 0.0f && height > 0.0f)) return;
  math::Matrix44InverseAffine(&v.camera_matrix, &GuestRef<math::Matrix44>(render::ViewRenderRecordCamera(record)));
  math::Matrix44 projection;
  math::BuildPerspectiveMatrixFov(&projection, core::SharedFloat(camera.param_a), width / height,
                                  core::SharedFloat(camera.param_b), core::SharedFloat(camera.param_c));
  // The product is written over its own left operand, so the inverse must already be in
  // camera_matrix and the multiply has to work in place.
  math::Matrix44Multiply(&v.camera_matrix, &v.camera_matrix, &projection);
}

}  // namespace

void ViewCamerasUpdateProjection(uint32_t world) {
  const WorldRecord& w = GuestRef<WorldRecord>(world);
  for (uint32_t slot = 0; slot < w.view_slots.count; ++slot) {  // the count is read after each slot
    if (!ViewerActive(w, slot)) continue;
    const uint32_t view = SlotView(w, slot);
    if (view == 0) continue;
    ViewRecord& v = GuestRef<ViewRecord>(view);
    if (v.render_record == 0) continue;
    CameraMatrixBuild(v, v.render_record);
  }
}

uint8_t ViewCameraNearestDistanceSq(uint32_t world, uint32_t object, float radius, float* result) {
  using objects::ObjectTypeBits;
  const objects::GameObject& o = GuestRef<objects::GameObject>(object);
  if ((o.state & objects::ObjectStateBits::kHidden) || !(o.type & ObjectTypeBits::kPlaced) || o.transform == 0) {
    return 0;
  }
  // This path answers 1 without touching result, so a caller that reads result after a 1 must have
  // given it a value beforehand.
  if ((o.type & ObjectTypeBits::kRenderObject) && o.render != 0 &&
      (GuestRef<render::RenderObject>(o.render).flags & render::RenderObjectFlags::kFullWeight)) {
    return 1;
  }
  const WorldRecord& w = GuestRef<WorldRecord>(world);
  const math::Vec3f p = math::Load(GuestRef<math::Vec3>(math::ObjectPositionPtr(object)));
  float best = kCameraDistanceStart;
  bool measured = false;
  for (uint32_t slot = 0; slot < w.view_slots.count; ++slot) {
    if (!ViewerActive(w, slot)) continue;
    const uint32_t view = SlotView(w, slot);
    if (view == 0 || !(GuestRef<ViewRecord>(view).flags & render::ViewFlagBits::kCountsForDistance)) continue;
    const ViewerRecord& q = w.viewers[slot];
    const float dx = p.x - core::SharedFloat(q.position[0]), dy = p.y - core::SharedFloat(q.position[1]),
                dz = p.z - core::SharedFloat(q.position[2]);
    float d = std::sqrt(dx * dx + dy * dy + dz * dz) - radius;
    // Clamping has to precede the squaring: at distance 3 with radius 10, d is -7, which would
    // square to 49 although the camera is inside the radius.
    if (d <= 0.0f) d = 0.0f;
    best = std::min(best, d * d);
    measured = true;
  }
  *result = measured ? best : kCameraDistanceNone;
  // A result of 0 can mean either a camera inside the radius or no camera at all; the return value
  // tells the two apart.
  return measured ? 1 : 0;
}

}  // namespace tarn::app
