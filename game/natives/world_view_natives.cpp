/*
 * Reads and changes the views of the current world by walking from the world to a member slot, its
 * view and that view's render record. Each step checks the guest address it found and gives 0 on
 * failure, so a native needs to test only the last result. Nothing is kept between calls: the walk
 * starts again from the current world each time. The setters for attached views pick their targets
 * by the transform a view follows instead of by member index, which is the link that attaching the
 * current object makes.
 */
#include "game/natives/world_view_natives.h"

#include "bridge/guest_function.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/shared_float.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/objects/object_services.h"
#include "game/render/texture_double_flag.h"
#include "game/render/view_rect.h"
#include "game/render/view_record.h"

namespace tarn::natives {
namespace {

using core::GuestRef;
using render::ViewRecord;
using render::ViewRenderRecord;

// The whole record is checked here, so callers may read any field of a nonzero world without a
// further test.
uint32_t CurrentWorld() {
  const uint32_t world = *app::kCurrentWorld;
  return GuestReadable(world, sizeof(app::WorldRecord)) ? world : 0;
}

// Needs a nonzero world from CurrentWorld; it makes no check of its own.
uint8_t MemberCount(uint32_t world) { return GuestRef<app::WorldRecord>(world).view_slots.count; }

// The render record of a view, or 0.
uint32_t RenderRecordOf(uint32_t view) {
  if (view == 0) return 0;
  const uint32_t record = GuestRef<ViewRecord>(view).render_record;
  // Tested for writing, not just reading, because the setters store into the record this returns.
  return GuestWritable(record, sizeof(ViewRenderRecord)) ? record : 0;
}

ViewRenderRecord* MemberRenderRecord(uint32_t m) {
  const uint32_t record = RenderRecordOf(WorldMemberView(m));
  return record != 0 ? &GuestRef<ViewRenderRecord>(record) : nullptr;
}

// The view job builds the camera's projection from these words on a worker while scripts set them.
void SetNearFar(ViewRenderRecord& r, float near_distance, float far_distance) {
  core::SharedFloatStore(r.param_b, near_distance);
  // With near 1 and far 500 the far distance stays 500; with near 1 and far 1 or 0.5 it becomes
  // 10000.
  core::SharedFloatStore(r.param_c, far_distance <= near_distance ? kViewDefaultFar : far_distance);
}

// The current object's transform when it has axis rows, else 0.
uint32_t CurrentAxisTransform() {
  const uint32_t object = CurrentObject();
  // Without the full-transform bit the object's transform is not handed out, and the attached
  // setters then change nothing.
  if (object == 0 || (Object(object).type & objects::ObjectTypeBits::kFullTransform) == 0) return 0;
  return Object(object).transform;
}

// f(view, render record) for each member view that follows the transform, the members read
// afresh for each.
template <typename F>
void ForViewsFollowing(uint32_t transform, F&& f) {
  // A zero transform must stop here, or every view whose inverse_target is 0 would match it.
  if (transform == 0) return;
  for (uint32_t m = 0;; ++m) {
    // World and count are read again on each pass, so f may change them without the loop running
    // past the members. The loop ends because m is 32 bits wide and the count is a byte.
    const uint32_t world = CurrentWorld();
    if (world == 0 || m >= MemberCount(world)) return;
    const uint32_t view = WorldMemberView(m);
    const uint32_t record = RenderRecordOf(view);
    if (record != 0 && GuestRef<ViewRenderRecord>(record).inverse_target == transform) f(view, record);
  }
}

}  // namespace

uint32_t WorldMemberView(uint32_t m) {
  const uint32_t world = CurrentWorld();
  // Only the low byte of m counts: 257 names member 1. The same cast is used for the slot address
  // below, so the index tested is the index read.
  if (world == 0 || uint8_t(m) >= MemberCount(world)) return 0;
  const uint32_t slot = GuestRef<app::WorldRecord>(world).view_slots.data + uint32_t(sizeof(app::ViewSlotRecord)) * uint8_t(m);
  if (!GuestReadable(slot, sizeof(app::ViewSlotRecord))) return 0;
  const uint32_t view = GuestRef<app::ViewSlotRecord>(slot).view;
  return GuestWritable(view, sizeof(ViewRecord)) ? view : 0;
}

uint32_t NativeViewPixelWidth(uint32_t m) {
  const uint32_t view = WorldMemberView(m);
  return view != 0 ? render::ViewPixelSize(GuestRef<ViewRecord>(view).width_fraction, GuestRef<ViewRecord>(view).width) : 0;
}
TARN_GUEST_FUNCTION(NativeViewPixelWidth);

uint32_t NativeViewPixelHeight(uint32_t m) {
  const uint32_t view = WorldMemberView(m);
  return view != 0 ? render::ViewPixelSize(GuestRef<ViewRecord>(view).height_fraction, GuestRef<ViewRecord>(view).height)
                   : 0;
}
TARN_GUEST_FUNCTION(NativeViewPixelHeight);

void NativeViewAttachCurrentObject(uint32_t m) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  // The type word comes first because the transform is read from the object only afterwards. The
  // object keeps its new type even when member m turns out to have no view or render record.
  objects::GameObjectApplyTypeWord(object, Object(object).type | objects::ObjectTypeBits::kFullTransform);
  const uint32_t view = WorldMemberView(m), record = RenderRecordOf(view);
  if (record == 0) return;
  const uint32_t transform = Object(object).transform;
  // A panel's map camera stands on its camera's matrix: it follows the object with the camera.
  ViewRecord& v = GuestRef<ViewRecord>(view);
  // A node that is not the render record's camera is left as it is.
  if (v.node == render::ViewRenderRecordCamera(record)) v.node = transform;
  // ForViewsFollowing compares this field, so from here on the attached setters reach this view
  // for as long as the object keeps the transform.
  GuestRef<ViewRenderRecord>(record).inverse_target = transform;
}
TARN_GUEST_FUNCTION(NativeViewAttachCurrentObject);

void NativeViewSetFov(uint32_t m, float angle) {
  const uint32_t view = WorldMemberView(m);
  const uint32_t record = RenderRecordOf(view);
  if (record == 0) return;
  core::SharedFloatStore(GuestRef<ViewRenderRecord>(record).param_a, angle);
  // Runs after the store, so that the update can work from the new angle. The near, far and factor
  // setters store their words without this call.
  render::ViewUpdateParams(view);
}
TARN_GUEST_FUNCTION(NativeViewSetFov);

float NativeViewGetFov(uint32_t m) {
  const ViewRenderRecord* r = MemberRenderRecord(m);
  return r != nullptr ? float(r->param_a) : kZero;
}
TARN_GUEST_FUNCTION(NativeViewGetFov);

void NativeViewSetNearFar(uint32_t m, float near_distance, float far_distance) {
  if (ViewRenderRecord* r = MemberRenderRecord(m)) SetNearFar(*r, near_distance, far_distance);
}
TARN_GUEST_FUNCTION(NativeViewSetNearFar);

void NativeViewSetFactor(uint32_t m, float value) {
  if (ViewRenderRecord* r = MemberRenderRecord(m)) core::SharedFloatStore(r->param_d, value);
}
TARN_GUEST_FUNCTION(NativeViewSetFactor);

float NativeViewGetFactor(uint32_t m) {
  const ViewRenderRecord* r = MemberRenderRecord(m);
  return r != nullptr ? float(r->param_d) : kZero;
}
TARN_GUEST_FUNCTION(NativeViewGetFactor);

// Takes the same two steps as NativeViewSetFov, in the same order, on each matching view; with no
// match it does nothing.
void NativeViewSetFovAttached(float angle) {
  ForViewsFollowing(CurrentAxisTransform(), [angle](uint32_t view, uint32_t record) {
    core::SharedFloatStore(GuestRef<ViewRenderRecord>(record).param_a, angle);
    render::ViewUpdateParams(view);
  });
}
TARN_GUEST_FUNCTION(NativeViewSetFovAttached);

void NativeViewSetNearFarAttached(float near_distance, float far_distance) {
  ForViewsFollowing(CurrentAxisTransform(), [near_distance, far_distance](uint32_t, uint32_t record) {
    SetNearFar(GuestRef<ViewRenderRecord>(record), near_distance, far_distance);
  });
}
TARN_GUEST_FUNCTION(NativeViewSetNearFarAttached);

uint32_t NativeWorldGetWord332() {
  const uint32_t world = CurrentWorld();
  return world != 0 ? uint32_t(GuestRef<app::WorldRecord>(world).word332) : 0;
}
TARN_GUEST_FUNCTION(NativeWorldGetWord332);

uint32_t NativeWorldGetWord372() {
  const uint32_t world = CurrentWorld();
  return world != 0 ? uint32_t(GuestRef<app::WorldRecord>(world).word372) : 0;
}
TARN_GUEST_FUNCTION(NativeWorldGetWord372);

// Only the low byte is stored: 1 sets the flag byte to 1, while 256 stores 0.
void NativeSetTextureDoubleFlag(uint32_t value) { *render::g_texture_double_flag = uint8_t(value); }
TARN_GUEST_FUNCTION(NativeSetTextureDoubleFlag);

}  // namespace tarn::natives
