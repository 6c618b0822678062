/*
 * Turns one bucket of queued records into draws. DrawListRender resolves a record, has Blended
 * decide how it mixes, draws the entry into depth first where DepthPrePass wants it, fills the
 * shared draw key and binds parameters, lights, transforms and buffers; PassesDraw then runs the
 * material passes with the states PassBlend picks. DrawListStates carries the material state from
 * record to record and holds the saves that End and the passes give back. The key's words are
 * filled before the binds, which take its address, and lights are gathered before
 * PerLightViewStops is asked.
 */
#include "game/scene/draw_list_render.h"

#include <array>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/natives/flags_test.h"
#include "game/render/batches/material_pass.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/map/mesh_instance_pass_draw.h"
#include "game/render/material_set.h"
#include "game/render/object_batches.h"
#include "game/render/object_light_links.h"
#include "game/render/object_lights.h"
#include "game/render/renderer.h"
#include "game/render/saved_render_states.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/draw_record.h"
#include "game/scene/draw_record_steps.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/part_draw_elements.h"
#include "game/scene/mesh_set.h"
#include "game/scene/object_light_gathering.h"
#include "game/scene/object_vertex_constants.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "game/types/draw_record_compare.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using render::SceneRenderer;
namespace rs = orvix::console::render_state;

constexpr uint32_t kMaterialState = 340;  // alpha-to-coverage, only with the device record's mode word
constexpr uint32_t kBlendOpAdd = 0;

// The states the draw leaves and the material state it tracks.
class DrawListStates {
 public:
  DrawListStates(uint32_t record, uint32_t device) : record_(record), device_(device), saved_(record) {}

  void Set(uint32_t s, uint32_t v) const { render::DeviceStateSet(device_, s, v); }
  void Refresh() const { render::DeviceStateToggle408(record_, 1); }
  bool ModeWord() const { return GuestRef<render::DeviceRecord>(record_).mode_word != 0; }
  render::SavedRenderStates& Saved() { return saved_; }

  void MaterialOn() {
    material_ = true;
    if (ModeWord()) Set(kMaterialState, 1);
  }
  // Does nothing unless MaterialOn came since the last MaterialOff, so a run of records without
  // the material state writes no states here. It clears alpha test as well, a state MaterialOn
  // itself does not touch.
  void MaterialOff() {
    if (!material_) return;
    Set(rs::kAlphaTestEnable, 0);
    if (ModeWord()) Set(kMaterialState, 0);
    material_ = false;
  }
  // The end of the list: state 96 back, the material state off.
  void End() {
    // MaterialOff is not used here: it would write 0 over the alpha test value just given back.
    saved_.Pop(rs::kAlphaTestEnable);
    if (material_ && ModeWord()) Set(kMaterialState, 0);
  }

 private:
  uint32_t record_, device_;
  render::SavedRenderStates saved_;
  bool material_ = false;
};

// Tries a forced blend, then a ruled-out one, then the entry's weight. A negative opacity forces
// blending and loses its sign in the record: -0.5 returns true and leaves 0.5. Otherwise flags
// 0x01 return false, while 0x81, 0x00 or no object at all leave the answer to the weight. The
// object is the record's own, before the default material set stands in for it.
bool Blended(DrawRecord& record, uint32_t object, const SceneEntry& e) {
  if (float(record.opacity) < kOpacityThreshold) {
    record.opacity = -float(record.opacity);
    return true;
  }
  const uint8_t fb = object != 0 ? uint8_t(GuestRef<render::MaterialSet>(object).flags_byte) : 0;
  if ((fb & DrawListObjectFlags::kOwnBlend) != 0 && (fb & DrawListObjectFlags::kBlendByFactor) == 0) return false;
  return float(e.weight) * kBlendFactorScale < kBlendFactorThreshold;
}

// Draws the entry into depth (state 48 on, no colour writes) once this frame.
void DepthPrePass(uint32_t renderer, const ResolvedRecord& r, DrawListStates& states) {
  SceneEntry& e = GuestRef<SceneEntry>(r.entry);
  const bool wanted = (e.flags & DrawListEntryFlags::kNeedsDepthPrePass) != 0 || e.weight != kOpaqueBlendFactor;
  // A weight of 254 asks for the pre-pass even without the flag; 255 does not. The done bit sits
  // on the entry, so several records of one entry share a single depth draw.
  if (!wanted || (e.flags2 & kDepthPrePassDone) != 0) return;
  bridge::GuestStackFrame frame;
  auto saves = frame.Local<std::array<render::RenderStateSave, 2>>();
  render::CallStateTableEntryPair(saves.address(), rs::kZWriteEnable, 1);
  render::CallStateTableEntryPair(saves.address() + sizeof(render::RenderStateSave), rs::kColorWriteEnable, 0);
  // The material state of the record before must not reach the depth draw. It is not put back
  // afterwards, because DrawListRender chooses it for this record once this returns.
  states.MaterialOff();
  if (GuestRef<MeshSet>(r.set).node_table == 0) {
    RigidEntryPartsDraw(renderer, r.entry, kDrawPrePass);
  } else {
    render::MeshInstancePassDraw(renderer, r.entry, kDrawPrePass);
  }
  e.flags2 = uint16_t(e.flags2) | kDepthPrePassDone;
  // Undone in reverse: colour writes return first, then the depth-write state, which
  // DrawListRender had turned off for the list.
  for (int i = 1; i >= 0; --i) states.Set((*saves)[i].state, (*saves)[i].previous);
}

// The blend states of pass p; false when the pass is dropped (a lit object while lights are off).
bool PassBlend(uint32_t object, bool blended, DrawListStates& states) {
  using F = DrawListObjectFlags;
  // A blended record takes plain alpha blending whatever its own blend bits say. With flags 0x09
  // (own blend, additive) and the word flag clear, an unblended record gets source alpha and one;
  // the same object under a forced blend gets source alpha and inverse source alpha.
  if (natives::MaterialFlagTest(object, F::kBlendAlways) || blended || !natives::MaterialFlagTest(object, F::kOwnBlend)) {
    states.Set(rs::kSrcBlend, BlendFactor::kSrcAlpha);
    states.Set(rs::kDestBlend, BlendFactor::kInvSrcAlpha);
  } else if (!natives::MaterialFlagTest(object, F::kLit)) {
    if (RenderObjectWordFlag(object, kObjectWordFlag) == 0) {
      states.Set(rs::kSrcBlend, BlendFactor::kSrcAlpha);
      const bool additive = natives::MaterialFlagTest(object, F::kAdditive) != 0;
      states.Set(rs::kDestBlend, additive ? BlendFactor::kOne : BlendFactor::kInvSrcAlpha);
    } else {
      // The target keeps its colour and takes the source scaled by what is left up to one: 0.5
      // over 0.5 gives 0.5 * 0.5 + 0.5 = 0.75.
      states.Set(rs::kSrcBlend, BlendFactor::kInvDestColour);
      states.Set(rs::kDestBlend, BlendFactor::kOne);
    }
  } else if (*render::g_lighting_off == 0) {
    // The source is added whole and its alpha says how much of the target stays: alpha 0.25 keeps
    // a quarter.
    states.Set(rs::kSrcBlend, BlendFactor::kOne);
    states.Set(rs::kDestBlend, BlendFactor::kSrcAlpha);
  } else {
    return false;
  }
  states.Refresh();
  return true;
}

// Runs the object's passes in order, one for each of its records. The object must not be 0;
// DrawListRender has put the default set in by then. Blend operation and factors are saved for
// each pass, so one pass's choice does not carry into the next.
void PassesDraw(uint32_t renderer, uint32_t device, const ResolvedRecord& r, const DrawRecord& record, uint32_t object,
                bool blended, uint32_t key, DrawListStates& states) {
  SceneRenderer& sr = GuestRef<SceneRenderer>(renderer);
  const uint8_t passes = GuestRef<render::MaterialSet>(object).record_count;
  render::SavedRenderStates& saved = states.Saved();
  for (uint32_t p = 0; p < passes; ++p) {
    saved.Push(rs::kBlendOp);
    saved.Push(rs::kSrcBlend);
    saved.Push(rs::kDestBlend);
    uint8_t draw = 0;
    if (render::RenderObjectResourceOrDefault(object) != 0) {
      draw = render::DrawObjectBatches(object, uint8_t(p), r.entry, key,
                                       renderer + uint32_t(offsetof(SceneRenderer, view_matrix)), sr.batch_mode,
                                       record.object_param, 0);
      // A refused pass has had no blend state set by PassBlend, so its three saves are discarded
      // instead of written back.
      if (!PassBlend(object, blended, states)) {
        saved.Drop(rs::kBlendOp);
        saved.Drop(rs::kSrcBlend);
        saved.Drop(rs::kDestBlend);
        continue;
      }
    } else {
      states.Set(rs::kSrcBlend, BlendFactor::kSrcAlpha);
      states.Set(rs::kDestBlend, BlendFactor::kInvSrcAlpha);
      states.Refresh();
      draw = render::MaterialPassSetupOn(device, render::MaterialSetRecord(object, p), r.entry, key, record.object_param);
    }
    // Comes after the pass's own choice to override it: in a per-light view the destination factor
    // is one, so the pass adds to what is already in the target.
    if ((sr.render_flags & kPerLightView) != 0) {
      states.Set(rs::kDestBlend, BlendFactor::kOne);
      states.Refresh();
    }
    states.Set(rs::kAlphaBlendEnable, 1);
    states.Refresh();
    // A setup that returns 0 skips only the draw; the saved states must still be popped below.
    if (draw != 0) RecordElementDraw(device, r, record, key);
    saved.Pop(rs::kBlendOp);
    saved.Pop(rs::kSrcBlend);
    saved.Pop(rs::kDestBlend);
    states.Set(rs::kSeparateAlphaBlendEnable, 0);
  }
}

// The main light of a per-light view that stops the list.
bool PerLightViewStops(const SceneRenderer& sr) {
  if ((sr.render_flags & kPerLightView) == 0) return false;
  const uint32_t light = sr.main_light;
  return light != 0 && (GuestRef<render::LoadedRecord>(light).flags & kStopsPerLightView) != 0;
}

}  // namespace

uint8_t RenderObjectWordFlag(uint32_t object, uint32_t) {
  return (GuestRef<render::MaterialSet>(object).flags_word & kObjectWordFlag) != 0 ? 1 : 0;
}

void DrawListRender(uint32_t renderer, uint32_t bucket) {
  if (bucket >= render::kDrawListCount) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "DrawListRender: there is no bucket {}", bucket);
    return;
  }
  SceneRenderer& sr = GuestRef<SceneRenderer>(renderer);
  core::ShortArray& list = sr.draw_lists[bucket];
  const uint32_t n = list.count;
  if (n == 0) return;
  const uint32_t record_device = *render::g_device_record_pointer;
  const uint32_t device = render::CurrentGpuDevice();
  DrawListStates states(record_device, device);

  // End pops this save, so each way out after this point has to go through End.
  states.Saved().Push(rs::kAlphaTestEnable);
  states.Set(rs::kAlphaTestEnable, 0);
  // Depth writes stay off for the list; DepthPrePass turns them on around its own draw only.
  states.Set(rs::kZWriteEnable, 0);
  states.Set(rs::kAlphaBlendEnable, 1);
  states.Refresh();
  states.Set(rs::kBlendOp, kBlendOpAdd);
  states.Set(rs::kSrcBlend, BlendFactor::kSrcAlpha);
  if ((sr.render_flags & kPerLightView) == 0) {
    states.Set(rs::kAlphaBlendEnable, 1);
    states.Refresh();
    states.Set(rs::kDestBlend, BlendFactor::kInvSrcAlpha);
  }

  if (bucket != kUnsortedBucket) {
    types::DrawRecordsSort(list.data, n);
  }

  // The key lives in a guest stack frame because the binds and the pass setup take it by guest
  // address. One key serves the whole list, so its per-record words are rewritten in each round.
  bridge::GuestStackFrame frame;
  auto key = frame.Local<DrawKey>();
  *key = DrawKey{};
  key->context_word = uint32_t(sr.ambient);
  const uint32_t mask = BlendMaskLocal(frame, kNeutralBlendMask);

  bool stopped = false;
  // Records appended while the list is drawn wait for the next call.
  for (uint32_t i = 0; i < n && i < list.count; ++i) {
    DrawRecord& record = GuestRef<DrawRecord>(list.data + i * uint32_t(sizeof(DrawRecord)));
    if (SceneEntryKeyFilter(renderer, record.entry) == 0) continue;
    states.Set(rs::kZEnable, bucket == kNoDepthTestBucket ? 0 : 1);
    ResolvedRecord r;
    if (!DrawRecordResolve(record, r)) continue;
    const SceneEntry& e = GuestRef<SceneEntry>(r.entry);
    // Must come before the opacity is passed on below, since it strips the sign that marks a
    // forced blend.
    const bool blended = Blended(record, r.object, e);
    DepthPrePass(renderer, r, states);

    const uint32_t object = r.object != 0 ? r.object : uint32_t(*render::g_default_material_set);
    if (object == 0) continue;  // no default render object to draw it with
    key->context_word = EntryLightingRecord(e, sr.ambient);
    key->state_word = uint32_t(e.light_bits);
    key->flag_word = uint32_t(e.pose_bits);
    key->zero_byte = e.light_count;

    if ((GuestRef<render::MaterialSet>(object).flags_byte & DrawListObjectFlags::kMaterialState) != 0) {
      states.MaterialOn();
    } else {
      states.MaterialOff();
    }
    const uint32_t mesh_flags = GuestRef<MeshResource>(r.mesh).flags;
    // The entry's pose bits may carry the mesh bit already, so it is cleared and then set from
    // this mesh: 0x418 becomes 0x018 for a mesh that is not quantised.
    key->flag_word = (uint32_t(key->flag_word) & ~DrawKeyWordB::kMeshFlag) |
                     ((mesh_flags & MeshResourceFlags::kQuantised) != 0 ? DrawKeyWordB::kMeshFlag : 0u);
    key->state_word = (uint32_t(key->state_word) & ~kAmbientKeyBit) | AmbientKeyBit(r.entry, sr.ambient);

    sr.blend_weights[kDrawParamsOpacity] = float(record.opacity);
    *g_current_draw_opacity = float(record.opacity);
    DrawParamsBind(device, renderer, r, record.blend_set, object, key.address(), mask);
    GatherObjectLights(renderer, r.entry, key.address());
    // Asked only after GatherObjectLights, so it sees the main light as that call left it. No pass
    // has pushed its saves yet, which leaves End just the list's own to undo.
    if (PerLightViewStops(sr)) {
      stopped = true;
      break;
    }
    ObjectVertexConstantsSet(device, renderer, r.entry, record.node);
    NodeTransformBind(device, r.entry, r.element, record.node, key.address());
    // Read back here, not earlier, because the calls above were given the key's address. The
    // node's stream and the entry declaration bit go together: setting one without the other would
    // leave the declaration and the bound streams at odds.
    const uint32_t a = key->state_word, b = key->flag_word;
    if ((e.flags & DrawListEntryFlags::kNodeStreams) != 0 && (b & DrawKeyWordB::kFullDeclaration) == 0 &&
        (a & GatherKeyA::kNoLight) == 0 && e.part_buffers != 0) {
      NodeStreamBind(device, r.entry, record.node);
      key->state_word = a | DrawKeyWordA::kEntryDeclaration;
    }
    MeshBuffersBind(device, r.mesh);
    PassesDraw(renderer, device, r, record, object, blended, key.address(), states);
  }

  states.End();
  // A stopped list returns before the count is reset, so its records stay queued.
  if (stopped) return;
  // Only bucket 0 can be kept, and only while the retain flag is 0 and the retain list holds
  // entries. Otherwise the count alone is reset; the array's storage stays for reuse.
  const bool keep = bucket == kRetainedBucket && sr.retain_flag == 0 && sr.render_object_lists[kRetainListIndex].count != 0;
  if (!keep) list.count = 0;
}

}  // namespace tarn::scene
