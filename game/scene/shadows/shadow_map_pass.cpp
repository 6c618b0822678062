// The shadow map pass of one pass slot.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "bridge/guest_global.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/loaded_record.h"
#include "game/render/map/view_draw_services.h"
#include "game/render/pass_registers.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/tiled_render_texture.h"
#include "game/render/scene_record.h"
#include "game/render/scene_services.h"
#include "game/render/view_box_tests.h"
#include "game/render/view_frustum.h"
#include "game/scene/shadows/group_proxy.h"
#include "game/scene/shadows/scene_passes.h"
#include "orvix/console/graphics.h"
#include "orvix/log.h"

namespace tarn::scene {

using core::GuestRef;
using render::LoadedPassRecord;
using render::ObjectGroup;
using render::ObjectGroupState;
using render::SceneBox;
using render::SceneObject;
using render::SceneObjectClass;
using render::SceneObjectFlags;
using render::ScenePassState;
using render::SceneRecord;

namespace {

bridge::PlacedGuestGlobal<SceneBox> g_caster_box{"scene.caster_box"};

constexpr uint32_t kClearFlags = 63;
constexpr uint32_t kClearFlagsDepthInColour = 48;
constexpr uint32_t kClearColour = 0xFFFFFFFF;
constexpr uint8_t kDrawModeFitted = 1;
constexpr uint8_t kDrawModeOther = 2;
constexpr uint32_t kMatrixSlots = 6;  // view .. projectionT

struct SavedCamera {
  uint32_t pass_active;
  math::Matrix44 slots[kMatrixSlots];
};

uint32_t Device() { return GuestRef<render::DeviceRecord>(*render::g_device_record_pointer).device; }
void SetState(uint32_t s, uint32_t value) { render::DeviceStateSet(Device(), s, value); }
math::Vec4f BoxCorner(const math::Vec3& v) { return {v.x, v.y, v.z, 0.0f}; }

bool Visible(uint32_t frustum, uint32_t bounds) {
  const SceneBox& b = GuestRef<SceneBox>(bounds);
  return render::ViewVectorKernel(frustum, BoxCorner(b.min), BoxCorner(b.max)) != render::kBoxOutside;
}

void BoxAdd(SceneBox& box, uint32_t bounds) {
  const SceneBox& b = GuestRef<SceneBox>(bounds);
  box.min.x = std::min<float>(box.min.x, b.min.x), box.min.y = std::min<float>(box.min.y, b.min.y);
  box.min.z = std::min<float>(box.min.z, b.min.z);
  box.max.x = std::max<float>(box.max.x, b.max.x), box.max.y = std::max<float>(box.max.y, b.max.y);
  box.max.z = std::max<float>(box.max.z, b.max.z);
}

void BoxReset(SceneBox& box) {
  math::Store(box.min, {kBoxStartConstant, kBoxStartConstant, kBoxStartConstant});
  math::Store(box.max, {-kBoxStartConstant, -kBoxStartConstant, -kBoxStartConstant});
}

// view from viewInverse; viewProjection = view × projection, or (fitted refit) view alone; the
// transposes.
void CameraDerive(SceneRecord& s, bool with_projection) {
  math::Matrix44InverseAffine(&s.view, &s.view_inverse);
  if (with_projection) {
    math::Matrix44Multiply(&s.view_projection, &s.view, &s.projection);
  } else {
    s.view_projection = s.view;
  }
  math::Matrix44Transpose(&s.view_projection_t, &s.view_projection);
  math::Matrix44Transpose(&s.projection_t, &s.projection);
}

void WritePixelRegister(uint32_t reg, uint32_t data) {
  render::ConstantShadowWrite(Device(), orvix::console::kGpuPixelConstantFirst + reg, data);
}
void WriteVertexRegister(uint32_t reg, uint32_t data) { render::ConstantShadowWrite(Device(), reg, data); }

void PushPointer(uint32_t array, uint32_t value) { core::ShortArrayPushWord(array, value); }

// Gathers the visible casters of pass into the draw list, standing a proxy in for ready groups;
// for the fitted kind the visible casters' bounds go into box.
void CasterScan(uint32_t scene, const LoadedPassRecord& p, bool fitted, SceneBox& box) {
  SceneRecord& s = GuestRef<SceneRecord>(scene);
  const uint32_t draw_list = scene + offsetof(SceneRecord, draw_list);
  const uint32_t rejected = scene + offsetof(SceneRecord, rejected_groups);
  const uint16_t layer_mask =
      s.layer_mask_record != 0 ? uint16_t(GuestRef<render::SceneLayerMaskRecord>(s.layer_mask_record).layer_mask) : 0;
  uint32_t context = 0;
  bool have_context = false;  // the calling thread's, fetched with its first group
  const uint32_t shadow_view = s.shadow_view;
  uint32_t eye = 0;
  if (s.camera != 0) {
    const uint32_t matrix = GuestRef<render::SceneCamera>(s.camera).matrix;
    if (matrix != 0) eye = matrix + offsetof(math::Matrix44, m[3][0]);
  }
  const uint32_t casters = p.casters.data;
  const uint16_t count = casters != 0 ? uint16_t(p.casters.count) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = GuestRef<orvix::be<uint32_t>>(casters + i * sizeof(uint32_t));
    if (object == 0) continue;
    SceneObject& o = GuestRef<SceneObject>(object);
    if ((o.layer_mask & layer_mask) == 0) continue;
    const uint32_t bounds = o.bounds;
    if (bounds == 0) continue;  // nothing to test or draw by
    const uint16_t cls = o.classification;
    if ((cls & SceneObjectClass::kRefreshDistance) != 0) {
      const uint16_t both = SceneObjectClass::kRefreshDistance | SceneObjectClass::kRefreshSuppressed;
      if ((cls & both) != both && eye != 0) render::ObjectCameraDistanceUpdate(object, eye);
      if ((cls & SceneObjectClass::kPresent) != 0 && s.main_view != 0) render::ViewVectorKernelB(s.main_view, object);
    }
    const uint32_t group = o.group;
    ObjectGroup* g = group != 0 ? &GuestRef<ObjectGroup>(group) : nullptr;
    if (g != nullptr && (g->state & ObjectGroupState::kProxyInPass) != 0) {
      if (fitted && Visible(shadow_view, bounds)) BoxAdd(box, bounds);
      continue;
    }
    if (!Visible(shadow_view, bounds)) continue;
    if (fitted) BoxAdd(box, bounds);
    if (g != nullptr && (g->state & ObjectGroupState::kNotReady) == 0) {
      if (!have_context) context = render::NodePoolContext(), have_context = true;
      if (render::NodeGroupReady(group, context) == 0) {
        g->state = uint8_t(g->state | ObjectGroupState::kNotReady);
        PushPointer(rejected, group);
        PushPointer(draw_list, object);
      } else {
        g->state = uint8_t(g->state | ObjectGroupState::kProxyInPass);
        const uint32_t proxy = GroupProxyBegin(group, object);
        if (proxy != 0) PushPointer(draw_list, proxy);
      }
    } else {
      PushPointer(draw_list, object);
    }
  }
  const core::ShortArray& r = s.rejected_groups;
  for (uint32_t i = 0; r.data != 0 && i < r.count; ++i) {
    ObjectGroup& rg = GuestRef<ObjectGroup>(GuestRef<orvix::be<uint32_t>>(r.data + i * sizeof(uint32_t)));
    rg.state = uint8_t(rg.state & ~ObjectGroupState::kNotReady);
  }
}

bool HasPartList(const SceneObject& o) {
  return o.model != 0 && GuestRef<render::SceneModelRecord>(o.model).part_list != 0;
}
// Ends the proxy of a part-less object's group, or marks a part-list object drawn.
void AfterDraw(SceneObject& o) {
  if (!HasPartList(o)) {
    const uint32_t group = o.group;
    if (group != 0) {
      ObjectGroup& g = GuestRef<ObjectGroup>(group);
      if ((g.state & ObjectGroupState::kProxyInPass) != 0) {
        g.state = uint8_t(g.state & ~ObjectGroupState::kProxyInPass);
        GroupProxyEnd(group);
      }
    }
  } else if ((o.flags & SceneObjectFlags::kDrawByteAfterParts) != 0) {
    o.draw_byte = render::kDrawByteAfterParts;
  }
}

void DrawList(uint32_t scene, const LoadedPassRecord& p, uint8_t mode) {
  SceneRecord& s = GuestRef<SceneRecord>(scene);
  const uint32_t draw_list = scene + offsetof(SceneRecord, draw_list);
  const bool scaled = *render::g_scaled_view_flag != 0;
  if (!scaled) render::PrepareStreamTransforms(draw_list, 0);
  const float base = p.base_bias;
  const bool depth_in_colour = s.depth_in_colour != 0;
  const uint32_t bias_vector = scene + offsetof(SceneRecord, slot_bias_vector);
  for (uint32_t i = 0; s.draw_list.data != 0 && i < s.draw_list.count; ++i) {
    const uint32_t object = GuestRef<orvix::be<uint32_t>>(s.draw_list.data + i * sizeof(uint32_t));
    SceneObject& o = GuestRef<SceneObject>(object);
    if (!scaled) {
      const float b = (o.flags & SceneObjectFlags::kScaleBias) != 0 ? base * float(o.bias_scale) : base;
      if (b != float(s.slot_bias_vector.v[0])) {
        s.slot_bias_vector.v[0] = b;
        if (!depth_in_colour) WriteVertexRegister(*render::g_bias_vector_register, bias_vector);
        SetState(ScenePassState::kDepthBias, std::bit_cast<uint32_t>(-b));
      }
      if (!HasPartList(o)) {
        render::ObjectDrawInView(scene, object, mode, 0);
      } else {
        render::ObjectDrawInViewParts(scene, object, mode);
      }
    }
    AfterDraw(o);
  }
}

}  // namespace

uint32_t ScenePassCasterBox() { return g_caster_box.address(); }

void ScenePassCasterScan(uint32_t scene, uint32_t pass) {
  const LoadedPassRecord& p = GuestRef<LoadedPassRecord>(pass);
  GuestRef<SceneRecord>(scene).rejected_groups.count = 0;
  BoxReset(*g_caster_box);
  CasterScan(scene, p, p.head.type == render::kPassKindFitted, *g_caster_box);
}

uint32_t ScenePassA(uint32_t scene, uint32_t pass, uint32_t slot) {
  SceneRecord& s = GuestRef<SceneRecord>(scene);
  const LoadedPassRecord& p = GuestRef<LoadedPassRecord>(pass);
  if (slot >= render::kPassSlotCount || s.slot_textures[slot] == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ScenePassA: slot {} has no texture; the slot is skipped", slot);
    return 0;
  }
  const uint32_t texture = s.slot_textures[slot];
  SavedCamera saved{s.pass_active, {s.view, s.view_inverse, s.projection, s.view_projection, s.view_projection_t,
                                    s.projection_t}};

  const uint32_t view_inverse = scene + offsetof(SceneRecord, view_inverse);
  const uint32_t projection = scene + offsetof(SceneRecord, projection);
  s.pass_active = render::LoadedRecordCameraMatrices(pass, view_inverse, projection,
                                                     scene + offsetof(SceneRecord, cascade_params), kOneConstant);
  CameraDerive(s, true);
  s.draw_list.count = 0;
  if (s.shadow_view != 0) {
    GuestRef<render::ViewFrustum>(s.shadow_view).centre_matrix = view_inverse;
    render::ViewSetupMath(s.shadow_view, scene + offsetof(SceneRecord, view_projection));
  }
  const bool fitted = p.head.type == render::kPassKindFitted;
  const uint8_t mode = fitted ? kDrawModeFitted : kDrawModeOther;
  ScenePassCasterScan(scene, pass);

  if (fitted) {
    s.pass_active = render::LoadedRecordCameraMatrices(pass, view_inverse, projection, g_caster_box.address(),
                                                       kOneConstant);
    CameraDerive(s, false);
  }
  const bool depth_in_colour = s.depth_in_colour != 0;
  if (depth_in_colour) s.slot_bias_vector.v[0] = kZeroConstant;
  WritePixelRegister(*render::g_pass_constant_register, scene + offsetof(SceneRecord, slot_pass_constant));
  WriteVertexRegister(*render::g_bias_vector_register, scene + offsetof(SceneRecord, slot_bias_vector));

  const render::TextureRecord* t = &GuestRef<render::TextureRecord>(texture);
  if (t->cube == 0) {
    render::RenderTargetSet(0, t->render_target, 0);
  } else {
    render::SetupRenderTarget(texture, 1);
  }
  orvix::console::GpuClear(Device(), 0, 0, depth_in_colour ? kClearFlagsDepthInColour : kClearFlags, kClearColour,
                           kZeroConstant, 0, 0);
  SetState(ScenePassState::kState48, 1);
  SetState(ScenePassState::kState56, 6);
  SetState(ScenePassState::kBiasState, std::bit_cast<uint32_t>(kBiasStateConstant));
  SetState(ScenePassState::kDepthBias, std::bit_cast<uint32_t>(-float(s.slot_bias_vector.v[0])));

  DrawList(scene, p, mode);

  render::RenderTextureResolve(texture, 0, 0, 0);
  render::RenderTargetRestore();
  SetState(ScenePassState::kBiasState, std::bit_cast<uint32_t>(kZeroConstant));

  math::Matrix44 product, biased, light;
  math::Matrix44Multiply(&product, &saved.slots[1], &s.view_projection);
  s.slot_texture_matrix = product;
  math::Matrix44Multiply(&biased, &product, &s.slot_bias_matrix);
  s.slot_texture_matrix = biased;
  math::Matrix44Multiply(&light, &biased, &*render::g_shadow_texture_matrix);
  math::Matrix44Transpose(&s.slot_matrices[slot], &light);

  s.pass_active = saved.pass_active;
  s.view = saved.slots[0], s.view_inverse = saved.slots[1], s.projection = saved.slots[2];
  s.view_projection = saved.slots[3], s.view_projection_t = saved.slots[4], s.projection_t = saved.slots[5];
  s.pass_marks = 0;
  return depth_in_colour ? uint32_t(t->depth_texture) : texture;
}

}  // namespace tarn::scene
