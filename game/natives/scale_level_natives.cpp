/*
 * Answers script questions about the current object's size and sets or reads its level. Each
 * native starts from CurrentObject() and stops early when there is none, then checks both the type
 * bit and the address of the record it needs before following it. Scales come from the transform's
 * rows through RowLengths, mesh sizes from the first mesh part through MeshResourceOf, and the
 * level from the render record. Vector results go to a script address that is checked before the
 * write.
 */
#include "game/natives/scale_level_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/math/object_transform.h"
#include "game/math/shapes.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/render/object_bounds.h"
#include "game/render/render_object.h"
#include "game/scene/mesh_set.h"

namespace tarn::natives {

namespace {

using Bits = objects::ObjectTypeBits;

// Bytes from one matrix row to the next, taken from the matrix type so that the row walk follows
// its layout.
inline constexpr uint32_t kRowStride = sizeof(math::Matrix44::m[0]);

// The three row lengths of a full transform, else (1, 1, 1).
math::Vec3f RowLengths(uint32_t object) {
  const objects::GameObject& o = Object(object);
  if (!(o.type & Bits::kFullTransform) || o.transform == 0) return {1, 1, 1};
  float l[3];
  for (uint32_t i = 0; i < 3; ++i) {
    // Only the first three components of rows 0 to 2 count; a row of (0, 3, 4) gives length 5.
    const math::Vec3f r = math::Load(VecAt(o.transform + i * kRowStride));
    l[i] = FusedLength(r.x, r.y, r.z);
  }
  return {l[0], l[1], l[2]};
}

// The first mesh part's resource of the object's level record, or nullptr.
const scene::MeshResource* MeshResourceOf(uint32_t object) {
  const objects::GameObject& o = Object(object);
  if (!(o.type & Bits::kRenderObject) || o.render == 0) return nullptr;
  // Follows render record, mesh set, first part and resource in turn; a zero address at any of
  // these links gives nullptr.
  const uint32_t set = core::GuestRef<render::RenderObject>(o.render).mesh_set;
  if (set == 0) return nullptr;
  const uint32_t resource = core::GuestRef<scene::MeshSet>(set).parts[0].resource;
  return resource != 0 ? &core::GuestRef<scene::MeshResource>(resource) : nullptr;
}

}  // namespace

void NativeObjectGetScale(uint32_t out) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  if (!GuestWritable(out, sizeof(math::Vec3))) return void(RefuseScriptAddress("NativeObjectGetScale", out));
  math::Store(VecAt(out), RowLengths(object));
}
TARN_GUEST_FUNCTION(NativeObjectGetScale);

float NativeObjectGetMaxScale() {
  const uint32_t object = CurrentObject();
  if (object == 0) return 0.0f;
  const math::Vec3f l = RowLengths(object);
  // Picks by the sign of a difference: lengths (2, 5, 3) give m = 5, then 3 - 5 is negative and 5
  // is returned. A NaN difference fails the test, so l.x, or m in the next step, is kept.
  const float m = l.y - l.x >= 0.0f ? l.y : l.x;
  return l.z - m >= 0.0f ? l.z : m;
}
TARN_GUEST_FUNCTION(NativeObjectGetMaxScale);

float NativeObjectGetMeshWidth() {
  const uint32_t object = CurrentObject();
  const scene::MeshResource* mesh = object != 0 ? MeshResourceOf(object) : nullptr;
  if (mesh == nullptr) return 0.0f;
  // Both ends become float before the subtraction. Ends of -6 and 10 with a smallest scale of 0.5
  // give 8.
  return (float(mesh->high_x) - float(mesh->low_x)) * math::ObjectMinScale(object);
}
TARN_GUEST_FUNCTION(NativeObjectGetMeshWidth);

float NativeObjectGetMeshDepth() {
  const uint32_t object = CurrentObject();
  const scene::MeshResource* mesh = object != 0 ? MeshResourceOf(object) : nullptr;
  if (mesh == nullptr) return 0.0f;
  return (float(mesh->high_z) - float(mesh->low_z)) * math::ObjectMinScale(object);
}
TARN_GUEST_FUNCTION(NativeObjectGetMeshDepth);

void NativeObjectGetLevelRecordExtent(uint32_t out) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  const objects::GameObject& o = Object(object);
  if (!(o.type & Bits::kRenderObject) || o.render == 0) return;
  math::Vec3* extent = ScriptRecordOrRefused<math::Vec3>("NativeObjectGetLevelRecordExtent", out);
  if (extent == nullptr) return;
  // The kernel below is handed this raw address, so the whole record must be readable first.
  if (!GuestReadable(o.render, sizeof(render::RenderObject))) {
    return void(RefuseScriptAddress("NativeObjectGetLevelRecordExtent", o.render));
  }
  bridge::GuestStackFrame frame;
  auto box = frame.Local<math::Aabb>();
  // The kernel writes through a guest address, so the box lives in a guest stack frame, which must
  // outlast the loads below.
  render::ObjectVectorKernel(Object(object).render, box.address());
  const math::Vec3f lo = math::Load(box->min);
  const math::Vec3f hi = math::Load(box->max);
  math::Store(*extent, {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}
TARN_GUEST_FUNCTION(NativeObjectGetLevelRecordExtent);

void NativeBoundsGetCentre(uint32_t out) {
  const uint32_t object = CurrentObject();
  if (object == 0 || !(Object(object).type & objects::ObjectTypeBits::kBoundsBits) || Object(object).bounds == 0) return;
  math::Vec3* centre = ScriptRecordOrRefused<math::Vec3>("NativeBoundsGetCentre", out);
  if (centre == nullptr) return;
  const math::Aabb& box = core::GuestRef<math::Aabb>(Object(object).bounds);
  const math::Vec3f lo = math::Load(box.min);
  const math::Vec3f hi = math::Load(box.max);
  // The midpoint of the stored box on each axis: a min of -2 and a max of 6 give 2.
  math::Store(*centre, {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f});
}
TARN_GUEST_FUNCTION(NativeBoundsGetCentre);

void NativeObjectSetLevel(float value) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  float v = value;
  // Catches negatives and both zeros: -3 becomes 0, while 0.25 passes both tests unchanged. A NaN
  // fails this comparison and is left for the next line, whose negated test catches it.
  if (-v >= 0.0f) v = kLevelLowClamp;
  if (!(1.0f - v >= 0.0f)) v = kLevelHighClamp;  // above 1, or a NaN
  const objects::GameObject& o = Object(object);
  if ((o.type & Bits::kRenderObject) && o.render != 0) math::PartRecordSetLevel(o.render, v);
}
TARN_GUEST_FUNCTION(NativeObjectSetLevel);

float NativeObjectGetLevel() {
  const uint32_t object = CurrentObject();
  if (object == 0) return 0.0f;
  const objects::GameObject& o = Object(object);
  if (!(o.type & Bits::kRenderObject) || o.render == 0) return 1.0f;
  // A level byte of 51 reads as 0.2 and 255 as 1.
  return float(core::GuestRef<render::RenderObject>(o.render).weight) * kLevelPerByte;
}
TARN_GUEST_FUNCTION(NativeObjectGetLevel);

}  // namespace tarn::natives
