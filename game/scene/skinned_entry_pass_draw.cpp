/*
 * Draws one scene entry in a pass. SkinnedEntryPartsPassDraw builds a single draw key on the guest
 * stack, sets the entry-wide parameters and constants once, then walks the nodes of the mesh set.
 * For each visible node it stores node, blend set, part and opacity in the renderer and passes the
 * part to EntryPartPassDraw. That function reads the node back from the renderer's cur_node
 * instead of taking it as an argument, so the renderer fields must be written before the call.
 */
#include "game/scene/skinned_entry_pass_draw.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/map/mesh_instance_pass_draw.h"
#include "game/render/material_set.h"
#include "game/render/mesh_set.h"
#include "game/render/renderer.h"
#include "game/scene/blend_set_binding.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/draw_record_steps.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/mesh_set.h"
#include "game/scene/node_weight_factor.h"
#include "game/scene/object_vertex_constants.h"
#include "game/scene/part_draw_elements.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "game/scene/vertex_registers.h"
#include "game/scene/weight_record.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using render::SceneRenderer;

constexpr uint8_t kTargetModeDepth = 1;   // SceneRenderer::target_mode that sets kTargetMode

}  // namespace

void EntryPartPassDraw(uint32_t renderer, uint32_t part, uint32_t entry, uint32_t key, uint32_t pass) {
  const uint32_t mesh = GuestRef<MeshPart>(part).resource;
  if (mesh == 0) return;
  const SceneRenderer& r = GuestRef<SceneRenderer>(renderer);

  bridge::GuestStackFrame frame;
  auto local = frame.Local<DrawKey>();
  // The pass is not read by the pass loops.
  PartDraw d = PartDrawOpen(renderer, part, mesh, entry, key, local.address(), pass);
  // The node comes from the renderer's shared cur_node, so a caller that has not set it gets the
  // matrix of whichever node was drawn last.
  PartNodeMatrixBind(d, r.cur_node[kCurNodeNode]);

  const SceneEntry& e = GuestRef<SceneEntry>(entry);
  const bool no_transform = (e.flags2 & SceneEntryDrawFlags::kNoTransform) != 0;
  // The per-element path needs a node table. An entry flagged as untransformed, one without a mesh
  // set, or a set without that table takes the merged runs.
  if (!no_transform && e.mesh_set != 0 && GuestRef<MeshSet>(e.mesh_set).node_table != 0) {
    PassElementsDraw(d);
  } else {
    PassMergedRuns(d);
  }
}

void SkinnedEntryPartsPassDraw(uint32_t renderer, uint32_t entry, uint32_t pass) {
  SceneEntry& e = GuestRef<SceneEntry>(entry);
  // The gate comes before any renderer state is touched, so a rejected entry leaves the current
  // node and opacity as they were.
  if (e.draw_word_a <= kFadePartlyMost) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint32_t device = render::CurrentGpuDevice();

  bridge::GuestStackFrame frame;
  auto key = frame.Local<DrawKey>();
  *key = DrawKey{};
  key->state_word = kSkinnedPassKeyWordA;
  key->flag_word = (pass == kFirstScenePass ? DrawKeyWordB::kPass1 : 0u) | (uint32_t(e.pose_bits) & kKeyWordBFromEntry) |
                   (r.target_mode == kTargetModeDepth ? DrawKeyWordB::kTargetMode : 0u);
  key->context_word = EntryLightingRecord(e, r.ambient);
  key->flag_byte = RenderModeFlag(r);

  ObjectParamSet(r, e);
  ObjectVertexConstantsSet(renderer, entry, kNoPart);

  const uint32_t set = e.mesh_set;
  const uint32_t nodes = set != 0 ? uint32_t(GuestRef<MeshSet>(set).count) : 0u;
  uint8_t slots[render::kPartMapSize];
  render::MeshInstancePartMap(entry, nodes, slots);
  // This runs even for an entry without a mesh set, and has to come before the loop, where
  // EntryPartPassDraw reads the entry's flags2.
  EntryNoTransformUpdate(e);
  if (set == 0) return;

  const MeshSet& m = GuestRef<MeshSet>(set);
  // The variant picks a bank of parts, each bank one part per node: with 5 nodes and variant 2,
  // node 3 draws part 3 + 2 x 5 = 13.
  const uint32_t variant = EntryVariant(e);
  const uint32_t draw_params = DrawParamsAddress(renderer);
  // The constant write takes a guest address, so the mask lives on the guest stack and its frame
  // stays open for the whole loop.
  bridge::GuestStackFrame fill_frame;
  auto fill = fill_frame.Local<Float4>();
  for (auto& v : fill->v) v = kNeutralBlendMask;

  for (uint32_t i = 0; i < nodes; ++i) {
    r.cur_node[kCurNodeNode] = uint8_t(i);
    const float w = NodeWeightFactor(entry, i);
    r.cur_opacity = w;
    if (w < kNodeVisibleOpacity) continue;  // unordered: drawn
    // A node skipped above has already changed cur_opacity, but not this weight or the global
    // opacity.
    r.blend_weights[kDrawParamsOpacity] = w;
    *g_current_draw_opacity = w;
    // Part numbers wrap at 256 as a byte holds them.
    const uint32_t p = (i + variant * nodes) & 0xFF;
    const uint8_t s = slots[i];
    r.cur_node[kCurNodeBlendSet] = s;
    r.cur_node[kCurNodePart] = uint8_t(p);
    if (s != kNoBlendSet && (uint32_t(key->flag_word) & DrawKeyWordB::kFullDeclaration) == 0) {
      BindObjectBlendSet(renderer, entry, s, key.address());
    } else {
      // The key is shared by all nodes, so blend count bits still set in it must be cleared before
      // a draw without a blend set.
      key->flag_word = uint32_t(key->flag_word) & ~DrawKeyWordB::kBlendCountMask;
      if (device != 0) {
        render::ConstantShadowWrite(device, kVsRegDrawParams, draw_params);
        render::ConstantShadowWrite(device, kVsRegBlendMask, fill.address());
      }
    }
    // The set holds part_count records only.
    if (p >= m.part_count) continue;
    EntryPartPassDraw(renderer, render::MeshPartAddress(set, p), entry, key.address(), pass);
  }
}

}  // namespace tarn::scene
