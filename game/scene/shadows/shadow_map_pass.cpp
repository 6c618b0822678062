// The shadow map pass of one pass slot.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "bridge/guest_global.h"
#include "game/core/core_log.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/shared_float.h"
#include "game/core/short_array.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/lights/shadow_cameras.h"
#include "game/render/loaded_record.h"
#include "game/render/map/mesh_instance_draw.h"
#include "game/render/mesh_set.h"
#include "game/render/object_bounds.h"
#include "game/render/pass_registers.h"
#include "game/render/render_target_stack.h"
#include "game/render/scene_pass_globals.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/tiled_render_texture.h"
#include "game/render/scene_record.h"
#include "game/render/view_record.h"
#include "game/render/render_object.h"
#include "game/render/scene_services.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/node_records.h"
#include "game/render/view_box_tests.h"
#include "game/render/view_frustum.h"
#include "game/scene/shadows/group_proxy.h"
#include "game/scene/shadows/scene_passes.h"
#include "game/scene/skinned_entry_pass_draw.h"
#include "orvix/console/graphics.h"
#include "orvix/log.h"

namespace tarn::scene {

using core::GuestRef;
using render::LoadedRecord;
using render::SceneBox;
using render::RenderObject;
using render::CasterClass;
using render::CasterFlags;
using render::ScenePassState;
using render::SceneRenderer;
using render::ShaderVector;

namespace {

// Shared between the caster scan, which resets and fills it, and the fitted refit in ScenePassA,
// which reads it through its guest address. Each scan overwrites the box of the one before.
bridge::PlacedGuestGlobal<SceneBox> g_caster_box{"scene.caster_box"};
// The material colour the casters' pixel programs read (pixel register 0): opaque white, so that a
// material's alpha test judges its caster by its own texels and vertex alpha. Nothing else in the
// pass writes that register, and what another pass left there (the fade's colour, transparent once
// the fade has ended) made the alpha test discard every caster.
bridge::PlacedGuestGlobal<ShaderVector> g_caster_material_colour{"scene.caster_material_colour"};
constexpr uint32_t kMaterialColourRegister = 0;
// Relaxed order is enough for this total, since no other data is published through it.
std::atomic<uint64_t> g_shadow_casters_drawn{0};

constexpr uint32_t kClearFlags = 63;
constexpr uint32_t kClearFlagsDepthInColour = 48;
constexpr uint32_t kClearColour = 0xFFFFFFFF;
// The cascaded pass draws with this mode too, whatever the kind of its record.
constexpr uint8_t kDrawModeFitted = 1;
constexpr uint8_t kDrawModeOther = 2;
constexpr uint32_t kMatrixSlots = 6;  // view .. projectionT

// The scene's camera fields as they stood before a shadow pass borrowed them. Slot order is
// view_matrix, camera_to_world, projection_matrix, view_projection, view_projection_t,
// projection_t; the restores and the texture matrix products index it by number, so the order must
// not change.
struct SavedCamera {
  uint32_t pass_active;
  math::Matrix44 slots[kMatrixSlots];
};

uint32_t Device() { return GuestRef<render::DeviceRecord>(*render::g_device_record_pointer).device; }
void SetState(uint32_t s, uint32_t value) { render::DeviceStateSet(Device(), s, value); }
math::Vec4f BoxCorner(const math::Vec3& v) { return {v.x, v.y, v.z, 0.0f}; }

// A box that is partly inside counts as visible; just kBoxOutside rejects it.
bool Visible(uint32_t frustum, uint32_t bounds) {
  const SceneBox& b = GuestRef<SceneBox>(bounds);
  return render::ViewVectorKernel(frustum, BoxCorner(b.min), BoxCorner(b.max)) != render::kBoxOutside;
}

// Grows box to enclose bounds. On a freshly reset box the first call yields exactly the bounds
// given: min(1e30, 2) is 2 and max(-1e30, 5) is 5.
void BoxAdd(SceneBox& box, uint32_t bounds) {
  const SceneBox& b = GuestRef<SceneBox>(bounds);
  box.min.x = std::min<float>(box.min.x, b.min.x), box.min.y = std::min<float>(box.min.y, b.min.y);
  box.min.z = std::min<float>(box.min.z, b.min.z);
  box.max.x = std::max<float>(box.max.x, b.max.x), box.max.y = std::max<float>(box.max.y, b.max.y);
  box.max.z = std::max<float>(box.max.z, b.max.z);
}

// Until something is added the box stays inverted, with min above max, which is also how a scan
// without visible casters leaves it.
void BoxReset(SceneBox& box) {
  math::Store(box.min, {kBoxStartConstant, kBoxStartConstant, kBoxStartConstant});
  math::Store(box.max, {-kBoxStartConstant, -kBoxStartConstant, -kBoxStartConstant});
}

// view from viewInverse; viewProjection = view × projection, or (fitted refit) view alone; the
// transposes.
void CameraDerive(SceneRenderer& s, bool with_projection) {
  // camera_to_world must be up to date before this call. The steps below build on each other: the
  // product needs the new view matrix, and the transposes need the finished product.
  math::Matrix44InverseAffine(&s.view_matrix, &s.camera_to_world);
  if (with_projection) {
    math::Matrix44Multiply(&s.view_projection, &s.view_matrix, &s.projection_matrix);
  } else {
    s.view_projection = s.view_matrix;
  }
  math::Matrix44Transpose(&s.view_projection_t, &s.view_projection);
  math::Matrix44Transpose(&s.projection_t, &s.projection_matrix);
}

void WritePixelRegister(uint32_t reg, uint32_t data) {
  render::ConstantShadowWrite(Device(), orvix::console::kGpuPixelConstantFirst + reg, data);
}
void WriteVertexRegister(uint32_t reg, uint32_t data) { render::ConstantShadowWrite(Device(), reg, data); }

// The push result is dropped: when the array cannot grow, the value is left out and the scan goes
// on.
void PushPointer(uint32_t array, uint32_t value) { core::ShortArrayPushWord(array, value); }

// Without a record the mask is 0, and since casters are tested with light_mask & mask, none of
// them passes.
uint16_t SceneLayerMask(const SceneRenderer& s) {
  return s.layer_mask_record != 0 ? uint16_t(GuestRef<render::SceneLayerMaskRecord>(s.layer_mask_record).layer_mask) : 0;
}

// Address of the translation row of the camera's world matrix, or 0 without a camera, which makes
// the callers skip their distance refresh.
uint32_t CameraEye(const SceneRenderer& s) {
  if (s.camera == 0) return 0;
  return render::CameraWorldMatrix(s.camera) + uint32_t(offsetof(math::Matrix44, m[3][0]));
}

// Gathers the visible casters of pass into the draw list, standing a proxy in for ready groups;
// for the fitted kind the visible casters' bounds go into box.
void CasterScan(uint32_t scene, const LoadedRecord& p, bool fitted, SceneBox& box) {
  // Tests against view_math_aux, so the caller has to set that frustum up for the light first. The
  // caller also empties rejected_groups, and the draw list if it wants a new one, since this
  // function just appends.
  SceneRenderer& s = GuestRef<SceneRenderer>(scene);
  const uint32_t draw_list = scene + offsetof(SceneRenderer, render_objects_c);
  const uint32_t rejected = scene + offsetof(SceneRenderer, rejected_groups);
  const uint16_t layer_mask = SceneLayerMask(s);
  uint32_t context = 0;
  bool have_context = false;  // the calling thread's, fetched with its first group
  const uint32_t shadow_view = s.view_math_aux;
  const uint32_t eye = CameraEye(s);
  const uint32_t casters = p.first_list.data;
  const uint16_t count = casters != 0 ? uint16_t(p.first_list.count) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = GuestRef<orvix::be<uint32_t>>(casters + i * sizeof(uint32_t));
    if (object == 0) continue;
    RenderObject& o = GuestRef<RenderObject>(object);
    if ((o.light_mask & layer_mask) == 0) continue;
    const uint32_t bounds = o.bounds;
    if (bounds == 0) continue;  // nothing to test or draw by
    const uint16_t cls = o.map_flags;
    if ((cls & CasterClass::kRefreshDistance) != 0) {
      // kRefreshDistance is known to be set here, so the comparison fails to match both bits
      // exactly when kRefreshSuppressed is clear.
      const uint16_t both = CasterClass::kRefreshDistance | CasterClass::kRefreshSuppressed;
      if ((cls & both) != both && eye != 0) render::ObjectDistanceUpdate(object, eye);
      if ((cls & CasterClass::kPresent) != 0 && s.view_math != 0) render::ViewVectorKernelB(s.view_math, object);
    }
    const uint32_t group = o.pointer_array;
    MeshGroup* g = group != 0 ? &GuestRef<MeshGroup>(group) : nullptr;
    // An earlier member has already claimed this group in the pass. The rest add their bounds to
    // the fitted box but take no draw list entry, or the group would be drawn twice.
    if (g != nullptr && (g->flags & MeshGroupFlags::kProxyInPass) != 0) {
      if (fitted && Visible(shadow_view, bounds)) BoxAdd(box, bounds);
      continue;
    }
    if (!Visible(shadow_view, bounds)) continue;
    if (fitted) BoxAdd(box, bounds);
    // The group's readiness is worked out once, at its first visible member, and kept in its
    // flags. For a group with members A, B and C, all visible: if it is ready, A claims it and B
    // and C stop at the kProxyInPass test; if not, A, B and C are listed one by one and the group
    // enters the rejected list once.
    if (g != nullptr && (g->flags & MeshGroupFlags::kNotReady) == 0) {
      if (!have_context) context = scene::PoolContextFlag(), have_context = true;
      if (scene::NodeListAllDrawable(group, context) == 0) {
        g->flags = uint8_t(g->flags | MeshGroupFlags::kNotReady);
        PushPointer(rejected, group);
        PushPointer(draw_list, object);
      } else {
        g->flags = uint8_t(g->flags | MeshGroupFlags::kProxyInPass);
        const uint32_t proxy = GroupProxyBegin(group, object);
        if (proxy != 0) PushPointer(draw_list, proxy);
      }
    } else {
      PushPointer(draw_list, object);
    }
  }
  // kNotReady holds for this scan alone. It is taken back here so that the next pass asks each
  // rejected group again.
  const core::ShortArray& r = s.rejected_groups;
  for (uint32_t i = 0; r.data != 0 && i < r.count; ++i) {
    MeshGroup& rg = GuestRef<MeshGroup>(GuestRef<orvix::be<uint32_t>>(r.data + i * sizeof(uint32_t)));
    rg.flags = uint8_t(rg.flags & ~MeshGroupFlags::kNotReady);
  }
}

// The model's part list is its mesh set's node table: such an entry draws as a skinned one.
bool HasPartList(const RenderObject& o) {
  return o.mesh_set != 0 && GuestRef<render::MeshSet>(o.mesh_set).node_table != 0;
}
// Ends the proxy of a part-less object's group, or marks a part-list object drawn.
void AfterDraw(RenderObject& o) {
  // Clearing kProxyInPass lets the next pass or cascade claim the group anew. GroupProxyEnd closes
  // what GroupProxyBegin opened during the gather.
  if (!HasPartList(o)) {
    const uint32_t group = o.pointer_array;
    if (group != 0) {
      MeshGroup& g = GuestRef<MeshGroup>(group);
      if ((g.flags & MeshGroupFlags::kProxyInPass) != 0) {
        g.flags = uint8_t(g.flags & ~MeshGroupFlags::kProxyInPass);
        GroupProxyEnd(group);
      }
    }
  } else if ((o.flags & CasterFlags::kDrawByteAfterParts) != 0) {
    o.visible_mark = render::kDrawByteAfterParts;
  }
}

// Draws the scene's current draw list and then finishes each entry with AfterDraw. The caller must
// have set kDepthBias to the negated first float of bias_vector, because that float is taken as
// the bias now in force.
void DrawList(uint32_t scene, const LoadedRecord& p, uint8_t mode, uint32_t bias_vector) {
  SceneRenderer& s = GuestRef<SceneRenderer>(scene);
  const uint32_t draw_list = scene + offsetof(SceneRenderer, render_objects_c);
  const bool scaled = *render::g_scaled_view_flag != 0;
  if (!scaled) render::PrepareStreamTransforms(draw_list, 0);
  const float base = p.extra_value;
  const bool depth_in_colour = s.target_mode != 0;
  ShaderVector& bias = GuestRef<ShaderVector>(bias_vector);
  // The entry draws leave these set and no caller keeps them: the passes leave every state as
  // they found it.
  constexpr uint32_t kDrawStates[] = {ScenePassState::kState96, ScenePassState::kState100, ScenePassState::kState340};
  // Decided once, before the loop, so the states are read and written back under the same
  // condition; with nothing to draw neither happens.
  const bool draws = !scaled && s.render_objects_c.data != 0 && s.render_objects_c.count != 0;
  uint32_t kept[std::size(kDrawStates)] = {};
  for (size_t k = 0; draws && k < std::size(kDrawStates); ++k) kept[k] = render::DeviceStateGet(Device(), kDrawStates[k]);
  if (draws) {
    for (auto& c : g_caster_material_colour->v) c = kOneConstant;
    WritePixelRegister(kMaterialColourRegister, g_caster_material_colour.address());
  }
  for (uint32_t i = 0; s.render_objects_c.data != 0 && i < s.render_objects_c.count; ++i) {
    const uint32_t object = GuestRef<orvix::be<uint32_t>>(s.render_objects_c.data + i * sizeof(uint32_t));
    RenderObject& o = GuestRef<RenderObject>(object);
    // In the scaled view nothing is drawn, yet AfterDraw below still runs, so claimed groups are
    // released and their proxies ended.
    if (!scaled) {
      // Casters with kScaleBias weaken the bias by their fade: a base of 0.5 and a fade of 0.5
      // give 0.25.
      const float b = (o.flags & CasterFlags::kScaleBias) != 0 ? base * float(o.fade) : base;
      // The device is touched just when the bias changes from one caster to the next. bias_vector
      // remembers the last value, also for the next call that uses the same vector.
      if (b != float(bias.v[0])) {
        bias.v[0] = b;
        // With depth in colour the vertex register is left alone and just the render state follows
        // the new bias.
        if (!depth_in_colour) WriteVertexRegister(*render::g_bias_vector_register, bias_vector);
        SetState(ScenePassState::kDepthBias, std::bit_cast<uint32_t>(-b));
      }
      if (!HasPartList(o)) {
        render::MeshInstanceDraw(scene, object, mode);
      } else {
        SkinnedEntryPartsPassDraw(scene, object, mode);
      }
      g_shadow_casters_drawn.fetch_add(1, std::memory_order_relaxed);
    }
    AfterDraw(o);
  }
  for (size_t k = 0; draws && k < std::size(kDrawStates); ++k) SetState(kDrawStates[k], kept[k]);
}



uint32_t PointerAt(const core::ShortArray& a, uint32_t i) {
  return GuestRef<orvix::be<uint32_t>>(a.data + i * sizeof(uint32_t));
}

// Truncating float to int32 that saturates at the ends (not-a-number gives the lowest value).
int32_t SaturatingTruncate(double v) {
  // Written as a negated comparison so that not-a-number, which fails every comparison, ends up
  // here too. Both ends are checked before the cast, because converting a float beyond the int32
  // range is undefined: 3e9 gives 2147483647, and 7.9 gives 7.
  if (!(v > double(std::numeric_limits<int32_t>::min()))) return std::numeric_limits<int32_t>::min();
  if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(v);
}

// The refresh of a visible object's distance before it is marked.
void VisibleDistanceRefresh(uint32_t object, uint32_t eye) {
  const uint16_t cls = GuestRef<RenderObject>(object).map_flags;
  const uint16_t both = CasterClass::kRefreshDistance | CasterClass::kRefreshSuppressed;
  const uint16_t wanted = CasterClass::kRefreshDistance | CasterClass::kPresent;
  // Three conditions on the class bits in two comparisons: kRefreshDistance and kPresent set,
  // kRefreshSuppressed clear.
  if ((cls & wanted) == wanted && (cls & both) != both && eye != 0) render::ObjectDistanceUpdate(object, eye);
}

// Marks with cascade i the visible objects (flag 0x1000, and without 0x800 when skip_mark_only)
// that lie in the shadow view and reach threshold.
void MarkVisibleObjects(const SceneRenderer& s, uint32_t i, int32_t threshold, bool skip_mark_only) {
  // The marks are added to flags2 and none is removed here. CascadeCasterCull clears the cascade
  // bits of the casters, so it has to run before the cascades are marked.
  const core::ShortArray& v = s.visible_objects;
  const uint32_t eye = CameraEye(s);
  for (uint32_t k = 0; v.data != 0 && k < v.count; ++k) {
    const uint32_t object = PointerAt(v, k);
    if (object == 0) continue;
    RenderObject& o = GuestRef<RenderObject>(object);
    const uint32_t flags = o.flags;
    if ((flags & CasterFlags::kCascadeVisible) == 0) continue;
    if (skip_mark_only && (flags & CasterFlags::kMarkOnly) != 0) continue;
    if (o.bounds == 0 || !Visible(s.view_math_aux, o.bounds)) continue;
    VisibleDistanceRefresh(object, eye);
    // Each cascade has its own bit, counted up from kCascadeShift; an object that lies in cascades
    // 0 and 2 ends with both bits set.
    if (int32_t(o.size_measure) >= threshold) o.flags2 = uint16_t(o.flags2 | (1u << (render::CasterMarks::kCascadeShift + i)));
  }
}

float Dot(const math::Vec3& a, float x, float y, float z) { return a.x * x + a.y * y + a.z * z; }

// The light-direction and height tests of a classified caster.
bool CasterFacesLight(const SceneRenderer& s, const RenderObject& o, const math::Vec3& d) {
  // The kind field selects the tests: 0 and 1 check a vector of the view frustum, 4 and 5 an axis
  // of the camera, 2 skips the height test, and other values go to the height test directly.
  const uint16_t kind = (uint16_t(o.map_flags) >> CasterClass::kKindShift) & CasterClass::kKindMask;
  const auto facing = [&](const math::Vec3& v) { return Dot(d, v.x, v.y, v.z) >= kZeroConstant; };
  // When the scene has no view frustum this check is left out and the height test decides.
  if (kind == 0 || kind == 1) {
    if (s.view_math != 0) {
      const render::ViewFrustum& f = GuestRef<render::ViewFrustum>(s.view_math);
      if (!facing(kind == 0 ? f.corner_sum : f.rotated_centre)) return false;
    }
  } else if (kind == 4 || kind == 5) {
    if (s.camera != 0) {
      const math::Matrix44& m = GuestRef<math::Matrix44>(render::CameraWorldMatrix(s.camera));
      const bool f = Dot(d, m.m[1][0], m.m[1][1], m.m[1][2]) >= kZeroConstant;
      // Kinds 4 and 5 are opposites: 4 passes when the light direction agrees with row 1 of the
      // camera matrix, 5 when it points against it.
      if (f != (kind == 4)) return false;
    }
  }
  if (kind == 2) return true;
  // Read without a check: CascadeCasterCull has already turned away objects without bounds.
  const SceneBox& b = GuestRef<SceneBox>(o.bounds);
  float z = 0.0f;
  if (o.transform != 0) {
    // kPositionOnly tells how to read the transform: as a bare position, or as a full matrix with
    // its position in row 3.
    z = (o.flags & CasterFlags::kPositionOnly) != 0 ? float(GuestRef<math::Vec3>(o.transform).z)
                                                          : float(GuestRef<math::Matrix44>(o.transform).m[3][2]);
  }
  const float lo = std::min<float>(b.min.z, z);
  const float h = std::max<float>(b.max.z - lo, b.max.z);
  // cull_distance is added to a squared height, so it acts as a squared length. With h at 3 and
  // cull_distance at 16 the limit is 3 / 5 = 0.6: a direction with z of 0.5 passes and one with
  // 0.7 is dropped. The negated form keeps the caster when both terms are 0 and the quotient is
  // not a number.
  return !(std::fabs(float(d.z)) > h / std::sqrt(h * h + float(o.cull_distance)));
}

// The first cull of the casters into casterCandidates.
void CascadeCasterCull(uint32_t scene, const LoadedRecord& p, int32_t t0) {
  // Appends to render_objects_d, which ScenePassB empties first. What is dropped here is not
  // looked at again by CascadeGather, so the size limit t0 must not exceed the limits of the
  // cascades.
  SceneRenderer& s = GuestRef<SceneRenderer>(scene);
  const uint16_t layer_mask = SceneLayerMask(s);
  const uint32_t eye = CameraEye(s);
  const float limit = *render::g_shadow_distance_sq + kDistanceMargin;
  math::Vec3 d{};
  // Row 1 of the light's matrix serves as its direction. Without a matrix d stays zero, and each
  // facing test then compares 0 >= 0 and holds.
  if (p.matrix != 0) {
    const math::Matrix44& l = GuestRef<math::Matrix44>(p.matrix);
    d.x = l.m[1][0], d.y = l.m[1][1], d.z = l.m[1][2];
  }
  const uint32_t candidates = scene + offsetof(SceneRenderer, render_objects_d);
  for (uint32_t i = 0; p.first_list.data != 0 && i < p.first_list.count; ++i) {
    const uint32_t object = PointerAt(p.first_list, i);
    if (object == 0) continue;
    RenderObject& o = GuestRef<RenderObject>(object);
    // Done before any of the rejections below, so a caster dropped this frame does not keep the
    // cascade marks of an earlier one.
    o.flags2 = uint16_t(o.flags2 & ~render::CasterMarks::kCascadeBits);
    if ((o.light_mask & layer_mask) == 0 || o.bounds == 0) continue;
    const uint16_t cls = o.map_flags;
    if ((cls & CasterClass::kRefreshDistance) != 0) {
      const uint16_t both = CasterClass::kRefreshDistance | CasterClass::kRefreshSuppressed;
      if ((cls & both) != both && eye != 0) render::ObjectDistanceUpdate(object, eye);
      if ((cls & CasterClass::kPresent) != 0 && s.view_math != 0) render::ViewVectorKernelB(s.view_math, object);
    }
    // The size and distance tests follow the refresh above, so they see the values those calls
    // leave behind.
    if (int32_t(o.size_measure) < t0) continue;
    if (float(o.view_distance_squared) > limit) continue;
    // map_flags is read again instead of reusing cls, so a kPresent bit changed by the calls above
    // counts.
    if ((o.map_flags & CasterClass::kPresent) != 0 && !CasterFacesLight(s, o, d)) continue;
    PushPointer(candidates, object);
  }
}

// Whether cascade i is drawn this frame.
bool CascadeRefreshed(const LoadedRecord& p, uint32_t i, bool periodic, float q) {
  // periodic is false when all four periods are 1, and each cascade is then drawn every frame.
  if (!periodic) return true;
  const uint32_t period = p.cascade_update[i] & render::kCascadePeriodBits;
  // Period 0 means never refreshed and period 1 always; the zoom does not affect either.
  if (period == 0) return false;
  if (period == 1) return true;
  // The period is scaled by q: a period of 5 gives 5 frames when q is 1, 3 when q is 0.5 and 1
  // when q is 0. The check below keeps a zero out of the remainder.
  const uint32_t frames = uint32_t(int64_t(q * float(period - 1) + kPeriodOffset));
  if (frames == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "ScenePassB: cascade {} has a frame period of 0; not refreshed", i);
    return false;
  }
  const uint32_t clock = *core::g_game_clock;
  const uint32_t counter = clock != 0 ? uint32_t(GuestRef<core::GameClock>(clock).frame_counter) : 0;
  // Adding i spreads the cascades over different frames: with 3 frames and a counter of 10,
  // cascade 2 is drawn (12 % 3 is 0) while cascade 1 waits for the next frame.
  return (counter + i) % frames == 0;
}

// The draw list of one refreshed cascade: visible candidates, proxies of ready groups, members of
// groups found not ready.
void CascadeGather(uint32_t scene, uint32_t i, int32_t threshold, uint32_t context) {
  // Works in three steps that share the group flags: sort the candidates into single objects and
  // claimed groups, turn the claimed groups into draw list entries, then clear kNotReady. The
  // caller empties the three lists before each cascade.
  SceneRenderer& s = GuestRef<SceneRenderer>(scene);
  const uint32_t draw_list = scene + offsetof(SceneRenderer, render_objects_c);
  const uint32_t ready = scene + offsetof(SceneRenderer, ready_groups);
  const uint32_t rejected = scene + offsetof(SceneRenderer, rejected_groups);
  const uint16_t mark = uint16_t(1u << (render::CasterMarks::kCascadeShift + i));
  const core::ShortArray& c = s.render_objects_d;
  for (uint32_t k = 0; c.data != 0 && k < c.count; ++k) {
    const uint32_t object = PointerAt(c, k);
    RenderObject& o = GuestRef<RenderObject>(object);
    const uint32_t group = o.pointer_array;
    MeshGroup* g = group != 0 ? &GuestRef<MeshGroup>(group) : nullptr;
    // One member below the threshold bars its whole group from being drawn as a proxy. This holds
    // even if the group was claimed earlier in the loop, which is why the ready groups are judged
    // again further down.
    if (int32_t(o.size_measure) < threshold) {
      if (g != nullptr && (g->flags & MeshGroupFlags::kNotReady) == 0) {
        g->flags = uint8_t(g->flags | MeshGroupFlags::kNotReady);
        PushPointer(rejected, group);
      }
      continue;
    }
    if (g != nullptr && (g->flags & MeshGroupFlags::kProxyInPass) != 0) {
      // The member is marked although it gets no entry of its own: should the group lose its proxy
      // later in this loop, kGroupMember tells which members to list singly.
      o.flags2 = uint16_t(o.flags2 | mark | render::CasterMarks::kGroupMember);
      continue;
    }
    if (!Visible(s.view_math_aux, o.bounds)) continue;
    o.flags2 = uint16_t(o.flags2 | mark);
    if (g != nullptr && (g->flags & MeshGroupFlags::kNotReady) == 0) {
      if (scene::NodeListAllDrawable(group, context) != 0) {
        g->flags = uint8_t(g->flags | MeshGroupFlags::kProxyInPass);
        // The clear comes before this object takes kGroupMember below; later members add theirs as
        // the loop reaches them.
        scene::NodeListClearMark(group, context);
        PushPointer(ready, group);
        o.flags2 = uint16_t(o.flags2 | render::CasterMarks::kGroupMember);
        continue;
      }
      // The object falls through to the push below and is drawn on its own, as are the group's
      // later visible members.
      g->flags = uint8_t(g->flags | MeshGroupFlags::kNotReady);
      PushPointer(rejected, group);
    }
    PushPointer(draw_list, object);
  }
  const core::ShortArray& r = s.ready_groups;
  for (uint32_t k = 0; r.data != 0 && k < r.count; ++k) {
    const uint32_t group = PointerAt(r, k);
    MeshGroup& g = GuestRef<MeshGroup>(group);
    const core::ShortArray& m = g.members;
    // The proxy is begun here and not in the loop above, because a later small member could still
    // have barred the group.
    if ((g.flags & MeshGroupFlags::kNotReady) == 0) {
      for (uint32_t j = 0; m.data != 0 && j < m.count; ++j) {
        const uint32_t record = scene::ResolveNodeRecord(PointerAt(m, j), context);
        if (record == 0) continue;
        const uint32_t proxy = GroupProxyBegin(group, record);
        if (proxy != 0) PushPointer(draw_list, proxy);
        // One entry stands for the group, so the first member that resolves to a record is enough.
        break;
      }
    } else {
      // The group was claimed and then barred. If A was large enough and B was not, A carries
      // kGroupMember and is listed on its own, while B stays out.
      for (uint32_t j = 0; m.data != 0 && j < m.count; ++j) {
        const uint32_t record = scene::ResolveNodeRecord(PointerAt(m, j), context);
        if (record != 0 && (GuestRef<RenderObject>(record).flags2 & render::CasterMarks::kGroupMember) != 0)
          PushPointer(draw_list, record);
      }
      // Without a proxy the claim has to go before drawing; otherwise AfterDraw would end a proxy
      // that was never begun.
      g.flags = uint8_t(g.flags & ~MeshGroupFlags::kProxyInPass);
    }
  }
  // This must stay after the ready groups, whose handling depends on kNotReady. Clearing it gives
  // the next cascade, with its own threshold, a new decision.
  const core::ShortArray& rj = s.rejected_groups;
  for (uint32_t k = 0; rj.data != 0 && k < rj.count; ++k) {
    MeshGroup& g = GuestRef<MeshGroup>(PointerAt(rj, k));
    g.flags = uint8_t(g.flags & ~MeshGroupFlags::kNotReady);
  }
}

// Stores the first three columns of t as cascade i's registers.
void CascadeConstantsStore(SceneRenderer& s, uint32_t i, const math::Matrix44& t) {
  // Register v[r] takes row r of column c, so v[3] holds the translation, the float that
  // ShadowCascadeSelect offsets. Cascade 2 fills entries 6 to 8.
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t r = 0; r < 4; ++r) s.cascade_constants[3 * i + c].v[r] = float(t.m[r][c]);
}

}  // namespace

uint32_t ScenePassCasterBox() { return g_caster_box.address(); }

uint64_t ShadowCastersDrawn() { return g_shadow_casters_drawn.load(std::memory_order_relaxed); }

// Empties the rejected groups and resets the box for every kind of record, though just the fitted
// kind adds to it.
void ScenePassCasterScan(uint32_t scene, uint32_t pass) {
  const LoadedRecord& p = GuestRef<LoadedRecord>(pass);
  GuestRef<SceneRenderer>(scene).rejected_groups.count = 0;
  BoxReset(*g_caster_box);
  CasterScan(scene, p, p.type == render::kPassKindFitted, *g_caster_box);
}

// Borrows the scene's camera fields: saves them, replaces them with the light's camera, draws the
// casters, derives the slot's texture matrix from both cameras, then puts the saved ones back.
// Code called in between sees the light's camera in the scene.
uint32_t ScenePassA(uint32_t scene, uint32_t pass, uint32_t slot) {
  SceneRenderer& s = GuestRef<SceneRenderer>(scene);
  const LoadedRecord& p = GuestRef<LoadedRecord>(pass);
  // Tested before anything in the scene is changed, so this return has nothing to restore.
  if (slot >= render::kPassSlotCount || s.small_targets[slot] == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ScenePassA: slot {} has no texture; the slot is skipped", slot);
    return 0;
  }
  const uint32_t texture = s.small_targets[slot];
  SavedCamera saved{s.projection_mode, {s.view_matrix, s.camera_to_world, s.projection_matrix, s.view_projection, s.view_projection_t,
                                    s.projection_t}};

  const uint32_t view_inverse = scene + offsetof(SceneRenderer, camera_to_world);
  const uint32_t projection = scene + offsetof(SceneRenderer, projection_matrix);
  s.projection_mode = render::LightCameraSetup(pass, view_inverse, projection,
                                               scene + offsetof(SceneRenderer, cascade_params), kOneConstant);
  CameraDerive(s, true);
  s.render_objects_c.count = 0;
  if (s.view_math_aux != 0) {
    // The frustum has to be rebuilt from the light's matrices before the caster scan, which culls
    // against it.
    GuestRef<render::ViewFrustum>(s.view_math_aux).centre_matrix = view_inverse;
    render::ViewSetupMath(s.view_math_aux, scene + offsetof(SceneRenderer, view_projection));
  }
  const bool fitted = p.type == render::kPassKindFitted;
  const uint8_t mode = fitted ? kDrawModeFitted : kDrawModeOther;
  ScenePassCasterScan(scene, pass);

  // A fitted light needs two rounds: the first camera finds the visible casters, and their common
  // box then shapes the camera they are drawn with. The draw list from the first round is kept.
  if (fitted) {
    s.projection_mode =
        render::LightCameraSetup(pass, view_inverse, projection, g_caster_box.address(), kOneConstant);
    CameraDerive(s, false);
  }
  const bool depth_in_colour = s.target_mode != 0;
  // Zeroed before the vector is uploaded and before kDepthBias is derived from it, so that all
  // three agree.
  if (depth_in_colour) s.slot_bias_vector.v[0] = kZeroConstant;
  WritePixelRegister(*render::g_pass_constant_register, scene + offsetof(SceneRenderer, slot_pass_constant));
  WriteVertexRegister(*render::g_bias_vector_register, scene + offsetof(SceneRenderer, slot_bias_vector));

  const render::TextureRecord* t = &GuestRef<render::TextureRecord>(texture);
  if (t->cube == 0) {
    render::RenderTargetSet(0, t->render_target, 0);
  } else {
    render::SetupRenderTarget(texture, 1);
  }
  // The clear acts on the bound target, so it has to follow the target setup above.
  orvix::console::GpuClear(Device(), 0, 0, depth_in_colour ? kClearFlagsDepthInColour : kClearFlags, kClearColour,
                           kZeroConstant, 0, 0);
  SetState(ScenePassState::kState48, 1);
  SetState(ScenePassState::kState56, 6);
  // Set for each slot, since the end of this function puts the state back to 0 and the value from
  // ScenePassDispatch would not reach a second pass.
  SetState(ScenePassState::kBiasState, std::bit_cast<uint32_t>(kBiasStateConstant));
  // Brings the state in line with the vector's first float, as DrawList expects.
  SetState(ScenePassState::kDepthBias, std::bit_cast<uint32_t>(-float(s.slot_bias_vector.v[0])));

  DrawList(scene, p, mode, scene + offsetof(SceneRenderer, slot_bias_vector));

  // Resolved while the slot's target is still bound; the restore comes after it.
  render::RenderTextureResolve(texture, 0, 0, 0);
  render::RenderTargetRestore();
  SetState(ScenePassState::kBiasState, std::bit_cast<uint32_t>(kZeroConstant));

  math::Matrix44 product, biased, light;
  // Goes from the main camera's space to the world with the saved camera_to_world, then into the
  // light's projection. It must run before the restore below, as view_projection still belongs to
  // the light here.
  math::Matrix44Multiply(&product, &saved.slots[1], &s.view_projection);
  s.slot_texture_matrix = product;
  math::Matrix44Multiply(&biased, &product, &s.slot_bias_matrix);
  // slot_texture_matrix ends up as the product with the bias matrix. The last factor and the
  // transpose go into slot_matrices alone.
  s.slot_texture_matrix = biased;
  math::Matrix44Multiply(&light, &biased, &*render::g_shadow_texture_matrix);
  math::Matrix44Transpose(&s.slot_matrices[slot], &light);

  s.projection_mode = saved.pass_active;
  s.view_matrix = saved.slots[0], s.camera_to_world = saved.slots[1], s.projection_matrix = saved.slots[2];
  s.view_projection = saved.slots[3], s.view_projection_t = saved.slots[4], s.projection_t = saved.slots[5];
  s.pass_marks = 0;
  return depth_in_colour ? uint32_t(t->depth_texture) : texture;
}

// Draws four cascades in turn into one target and resolves each into its quadrant. Matrices are
// computed for each cascade every frame, but casters are gathered and drawn just for those due for
// a refresh. As in ScenePassA, the scene's camera fields are borrowed and put back.
void ScenePassB(uint32_t scene, uint32_t pass) {
  SceneRenderer& s = GuestRef<SceneRenderer>(scene);
  const LoadedRecord& p = GuestRef<LoadedRecord>(pass);
  const uint32_t texture = s.large_target;
  const render::TextureRecord* t = texture != 0 ? &GuestRef<render::TextureRecord>(texture) : nullptr;
  // The width is a divisor below, so a zero width is refused together with a missing texture.
  if (t == nullptr || t->width == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "ScenePassB: the scene has no shadow texture of some width; the pass is skipped");
    return;
  }
  // The reciprocal of the width is the size of one texel: a width of 1024 gives about 0.00098.
  render::ShadowCascadeSetup(pass, scene + offsetof(SceneRenderer, cascades), s.camera,
                             scene + offsetof(SceneRenderer, cascade_params), kOneConstant / float(uint16_t(t->width)),
                             kCascadeSetupParam);
  SavedCamera saved{s.projection_mode, {s.view_matrix, s.camera_to_world, s.projection_matrix, s.view_projection, s.view_projection_t,
                                    s.projection_t}};
  s.projection_mode = 1;
  if (t->cube == 0) {
    render::RenderTargetSet(0, t->render_target, 0);
  } else {
    render::SetupRenderTarget(texture, 1);
  }
  constexpr uint8_t kEveryFrame[render::kCascadeCount] = {1, 1, 1, 1};
  // Periods of 1, 1, 1, 1 skip the period logic; one different byte, as in 1, 1, 2, 4, turns it on
  // for all four.
  const bool periodic = std::memcmp(p.cascade_update, kEveryFrame, sizeof(kEveryFrame)) != 0;
  const bool depth_in_colour = s.target_mode != 0;
  orvix::console::GpuClear(Device(), 0, 0, depth_in_colour ? kClearFlagsDepthInColour : kClearFlags, kClearColour,
                           kZeroConstant, 0, 0);
  if (depth_in_colour) s.bias_vector.v[0] = kZeroConstant;
  const uint32_t bias_vector = scene + offsetof(SceneRenderer, bias_vector);
  WriteVertexRegister(*render::g_bias_vector_register, bias_vector);
  for (uint32_t r = 0; r < 2; ++r)
    WritePixelRegister(*render::g_pass_constant_register + r, scene + offsetof(SceneRenderer, pass_constants) +
                                                                   r * sizeof(ShaderVector));
  // The dispatch's save stack is full with depthInColour, so these two are kept here.
  const uint32_t state60 = render::DeviceStateGet(Device(), ScenePassState::kState60);
  const uint32_t state96 = render::DeviceStateGet(Device(), ScenePassState::kState96);
  SetState(ScenePassState::kState60, 0);
  SetState(ScenePassState::kState96, 0);
  // Fetched once and used for each cascade's gather.
  const uint32_t context = scene::PoolContextFlag();

  s.render_objects_d.count = 0;
  // Without a camera the zoom is 0, so every size threshold below becomes 0 as well.
  const float zoom = s.camera != 0 ? core::SharedFloat(GuestRef<render::ViewRenderRecord>(s.camera).param_a) : 0.0f;
  const float sz = kZoomFactor * zoom;
  const float q = sz * sz;
  // z is q capped at 1 and feeds the size thresholds; CascadeRefreshed gets q without the cap.
  const double z = q < kOneConstant ? double(q) : kClampHighDouble;
  // The cull limit is 2 * z and the cascades use 3 * z to 6 * z, so nothing that a cascade would
  // accept is lost. With z at 1 the cull drops sizes below 2, and cascade 0 drops those below 3.
  CascadeCasterCull(scene, p, SaturatingTruncate(kCandidateThresholdScale * z + kOffsetConstant));

  for (uint32_t i = 0; i < render::kCascadeCount; ++i) {
    const uint32_t record = scene + offsetof(SceneRenderer, cascades) + i * sizeof(render::CascadeRecord);
    render::CascadeRecord& c = s.cascades[i];
    math::Matrix44InverseAffine(&s.view_matrix, &c.pose);
    math::Matrix44Multiply(&s.view_projection, &s.view_matrix, &c.projection);
    math::Matrix44 a, b, texture_matrix;
    // Starts from the saved camera_to_world, because a cascade drawn earlier in this loop has
    // overwritten the scene's own.
    math::Matrix44Multiply(&a, &saved.slots[1], &s.view_projection);
    // The last cascade uses the second target matrix, the other three the first.
    math::Matrix44Multiply(&b, &a, &s.large_target_matrices[i == render::kCascadeCount - 1 ? 1 : 0]);
    math::Matrix44Multiply(&texture_matrix, &b, &*render::g_shadow_texture_matrix);
    // Stored before the refresh test, so a cascade that is not redrawn gets its constants too.
    CascadeConstantsStore(s, i, texture_matrix);
    if (s.view_math_aux != 0) {
      GuestRef<render::ViewFrustum>(s.view_math_aux).centre_matrix = record;
      render::ViewSetupMath(s.view_math_aux, scene + offsetof(SceneRenderer, view_projection));
    }
    // Farther cascades ask for larger objects: with z at 0.5 the thresholds are 1, 2, 2 and 3
    // after truncation.
    const int32_t threshold = SaturatingTruncate(double(i + 3) * z + kOffsetConstant);
    if (s.view_math_aux == 0) {
      // Without a frustum nothing can be gathered, so the quadrant is resolved with no casters
      // drawn for it.
      render::RenderTextureResolveQuadrant(texture, i);
      continue;
    }
    if (!CascadeRefreshed(p, i, periodic, q)) {
      // Skipping the resolve leaves the quadrant's last image in the texture. The visible objects
      // are still marked, as their marks belong to this frame.
      MarkVisibleObjects(s, i, threshold, false);
      continue;
    }
    s.render_objects_c.count = 0, s.ready_groups.count = 0, s.rejected_groups.count = 0;
    CascadeGather(scene, i, threshold, context);
    // Follows the gather and passes over kMarkOnly objects, which are marked here just when the
    // cascade is not redrawn.
    MarkVisibleObjects(s, i, threshold, true);
    if (s.render_objects_c.count != 0) {
      // Takes the texture off the shadow sampler, so the casters are not drawn while a shadow map
      // from an earlier pass is still bound there.
      orvix::console::GpuSetTexture(Device(), *render::g_shadow_sampler_slot, 0);
      // view_matrix and view_projection were set at the top of the loop; the remaining camera
      // fields are needed just for drawing, so they wait until there is something to draw.
      s.camera_to_world = c.pose, s.projection_matrix = c.projection;
      math::Matrix44Transpose(&s.view_projection_t, &s.view_projection);
      math::Matrix44Transpose(&s.projection_t, &s.projection_matrix);
      SetState(ScenePassState::kDepthBias, std::bit_cast<uint32_t>(-float(s.bias_vector.v[0])));
      DrawList(scene, p, kDrawModeFitted, bias_vector);
    }
    // Runs for an empty draw list too, so casters that have left the cascade vanish from its
    // quadrant.
    render::RenderTextureResolveQuadrant(texture, i);
  }

  render::RenderTargetRestore();
  SetState(ScenePassState::kState60, state60);
  SetState(ScenePassState::kState96, state96);
  s.projection_mode = saved.pass_active;
  s.view_matrix = saved.slots[0], s.camera_to_world = saved.slots[1], s.projection_matrix = saved.slots[2];
  s.view_projection = saved.slots[3], s.view_projection_t = saved.slots[4], s.projection_t = saved.slots[5];
  // Level 0 stands for cascade 3. The upload below covers the whole block and leaves that cascade
  // in the last three registers, so the stored level matches them.
  s.cascade_level = 0;
  for (uint32_t r = 0; r < render::kCascadeConstantCount; ++r)
    WritePixelRegister(*render::g_cascade_constant_register + r,
                       scene + offsetof(SceneRenderer, cascade_constants) + r * sizeof(ShaderVector));
  s.pass_marks = 0;
}

}  // namespace tarn::scene
