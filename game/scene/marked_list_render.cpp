/*
 * Stamps the value 1 into the stencil buffer where elements of one mark kind draw, with colour
 * writes, blending and the depth test off, so hidden parts count too. MarkedListRender sets the
 * fixed states, then walks the marked list: a record is resolved, filtered by its entry's kind,
 * bound through the shared draw-record steps and drawn. One draw key on the guest stack serves all
 * records, so the bits that depend on a record are worked out again each turn.
 */
#include "game/scene/marked_list_render.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/material_set.h"
#include "game/render/object_batches.h"
#include "game/render/renderer.h"
#include "game/render/saved_render_states.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_list_render.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/draw_record.h"
#include "game/scene/draw_record_steps.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/part_draw_elements.h"
#include "game/scene/mesh_set.h"
#include "game/scene/object_light_gathering.h"
#include "game/scene/object_vertex_constants.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_special_mark_kind{"scene.special_mark_kind"};
bridge::PlacedGuestGlobal<orvix::be<float>> g_mark_param{"scene.mark_param"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_mark_material{"scene.mark_material"};

namespace {

using core::GuestRef;
using render::SceneRenderer;
namespace rs = orvix::console::render_state;

constexpr float kZero = 0.0f;
constexpr float kUnit = 1.0f;
constexpr uint32_t kKeyAClearedPerRecord = 0x40000000;
constexpr uint32_t kStencilAll = 0xFFFFFFFF;
constexpr uint32_t kStencilReplace = 2, kStencilAlways = 7, kStencilKeep = 0;
constexpr uint32_t kColourWritesAll = 15;

// The four floats are built on the guest stack because ConstantShadowWrite takes a guest address.
void Constant(uint32_t device, uint32_t reg, float x, float y, float z, float w) {
  bridge::GuestStackFrame frame;
  auto c = frame.Local<Float4>();
  c->v[0] = x;
  c->v[1] = y;
  c->v[2] = z;
  c->v[3] = w;
  render::ConstantShadowWrite(device, reg, c.address());
}

}  // namespace

void MarkedListRender(uint32_t renderer, uint32_t kind) {
  SceneRenderer& sr = GuestRef<SceneRenderer>(renderer);
  const core::ShortArray& list = MarkedList(sr);
  const uint32_t n = list.count;
  if (n == 0) return;
  const uint32_t record_device = *render::g_device_record_pointer;
  const uint32_t device = render::CurrentGpuDevice();
  auto set = [device](uint32_t s, uint32_t v) { render::DeviceStateSet(device, s, v); };
  render::SavedRenderStates saved(record_device);

  // Each Push comes before the first change to its state, so the matching Pop at the end brings
  // back the caller's value; the pops run in reverse order.
  saved.Push(rs::kStencilEnable);
  saved.Push(rs::kAlphaTestEnable);
  set(rs::kAlphaTestEnable, 0);
  // True while the last object reached carried kMaterialState. The next object without it turns
  // the alpha test off again; a run of plain objects sets nothing.
  bool material = false;
  set(rs::kStencilRef, 1);
  set(rs::kStencilEnable, 1);
  set(rs::kStencilFunc, kStencilAlways);
  set(rs::kStencilPass, kStencilReplace);
  set(rs::kStencilFail, kStencilKeep);
  set(rs::kStencilZFail, kStencilKeep);
  set(rs::kStencilMask, kStencilAll);
  set(rs::kStencilWriteMask, kStencilAll);
  set(rs::kColorWriteEnable, 0);
  set(rs::kAlphaBlendEnable, 0);
  set(render::kStateToggled, 0);
  set(rs::kSrcBlend, BlendFactor::kSrcAlpha);
  set(rs::kDestBlend, BlendFactor::kInvSrcAlpha);

  bridge::GuestStackFrame frame;
  auto key = frame.Local<DrawKey>();
  *key = DrawKey{};
  key->context_word = uint32_t(sr.ambient);
  const uint32_t mask = BlendMaskLocal(frame, kNeutralBlendMask);
  saved.Push(rs::kZWriteEnable);
  set(rs::kZEnable, 0);

  sr.projection_mode = 0;
  MapCameraMatrices(renderer, 0);

  // With g_mark_param at 1.5 the special kind gets 3.0 and the others 1.5; kNoSpecialMarkKind (-1)
  // matches no kind from 1 to 3.
  const float x = int32_t(*g_special_mark_kind) == int32_t(kind) ? kSpecialKindScale * float(*g_mark_param)
                                                                  : float(*g_mark_param);
  // The count is read again each turn: records added during the pass are left out, and a list that
  // shrinks ends the loop early.
  for (uint32_t i = 0; i < n && i < list.count; ++i) {
    // A marked record has a draw record's layout; its last word (the render object) is not read.
    const DrawRecord& record = GuestRef<DrawRecord>(list.data + i * uint32_t(sizeof(DrawRecord)));
    ResolvedRecord r;
    if (!DrawRecordResolve(record, r)) continue;
    key->state_word = uint32_t(key->state_word) & ~kKeyAClearedPerRecord;
    key->flag_word = uint32_t(key->flag_word) & ~DrawKeyWordB::kFullDeclaration;
    const SceneEntry& e = GuestRef<SceneEntry>(r.entry);
    if (e.byte95 != kind) continue;
    key->context_word = EntryLightingRecord(e, sr.ambient);

    const uint32_t mesh_flags = GuestRef<MeshResource>(r.mesh).flags;
    uint32_t a = key->state_word, b = key->flag_word;
    b = (b & ~DrawKeyWordB::kMeshFlag) | ((mesh_flags & MeshResourceFlags::kQuantised) != 0 ? DrawKeyWordB::kMeshFlag : 0u);
    // Needs both a mesh without the alternate layout and a key whose kNoLight bit is clear; either
    // bit alone drops the entry declaration.
    const bool declaration = (mesh_flags & MeshResourceFlags::kLayoutAlternate) == 0 && (a & GatherKeyA::kNoLight) == 0;
    a = (a & ~DrawKeyWordA::kEntryDeclaration) | (declaration ? DrawKeyWordA::kEntryDeclaration : 0u);

    const uint32_t object = r.object != 0 ? r.object : uint32_t(*render::g_default_material_set);
    if (object == 0) continue;  // no default render object to draw it with
    if ((GuestRef<render::MaterialSet>(object).flags_byte & DrawListObjectFlags::kMaterialState) != 0) {
      material = true;
    } else if (material) {
      set(rs::kAlphaTestEnable, 0);
      material = false;
    }
    a = (a & ~kAmbientKeyBit) | AmbientKeyBit(r.entry, sr.ambient);

    sr.blend_weights[kDrawParamsOpacity] = kUnit;
    *g_current_draw_opacity = kUnit;
    // The edited words must be back in the key before DrawParamsBind, which is handed its address.
    key->state_word = a;
    key->flag_word = b & ~DrawKeyWordB::kBlendCountMask;
    DrawParamsBind(device, renderer, r, record.blend_set, object, key.address(), mask);

    key->zero_byte = 0;
    ObjectVertexConstantsSet(device, renderer, r.entry, record.node);
    NodeTransformBind(device, r.entry, r.element, record.node, key.address());
    // The flag is read from the key, not from b, because the binds above were given the key and
    // may have changed it since.
    if ((e.flags & DrawListEntryFlags::kNodeStreams) != 0 && (key->flag_word & DrawKeyWordB::kFullDeclaration) == 0) {
      NodeStreamBind(device, r.entry, record.node);
    }
    MeshBuffersBind(device, r.mesh);

    const uint8_t draw = render::DrawObjectBatches(object, 0, r.entry, key.address(),
                                                   renderer + uint32_t(offsetof(SceneRenderer, view_matrix)),
                                                   sr.batch_mode, record.object_param, *g_mark_material);
    // Constants and states are written after DrawObjectBatches, so whatever the batch setup
    // changed, the element draw runs with the pass's own values.
    Constant(device, kVsRegMarkParams, kZero, x, kZero, kUnit);
    Constant(device, orvix::console::kGpuPixelConstantFirst + kPsRegMarkColour, kUnit, kUnit, kUnit, kUnit);
    set(rs::kZEnable, 0);
    set(rs::kZWriteEnable, 0);
    set(rs::kAlphaBlendEnable, 0);
    set(rs::kColorWriteEnable, 0);
    set(render::kStateToggled, 0);
    if (draw != 0) RecordElementDraw(device, r, record, key.address());
  }

  set(rs::kColorWriteEnable, kColourWritesAll);
  set(rs::kStencilEnable, 0);
  set(rs::kStencilWriteMask, 0);
  // Only these three states return to the caller's values. A later pass finds the depth test off
  // and the stencil write mask 0, and has to set what it needs.
  saved.Pop(rs::kZWriteEnable);
  saved.Pop(rs::kAlphaTestEnable);
  saved.Pop(rs::kStencilEnable);
}

}  // namespace tarn::scene
