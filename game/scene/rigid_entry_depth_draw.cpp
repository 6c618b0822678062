/*
 * Draws a rigid entry's parts for the depth passes. The fade level and mode decide first whether
 * the entry is drawn; then one key and one set of object constants are prepared and shared by all
 * its nodes. The loop picks a part for each node and passes it to EntryPartDraw, with the
 * renderer's cur_node bytes and cur_opacity describing the node in hand.
 */
#include "game/scene/rigid_entry_depth_draw.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/natives/flags_test.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/mesh_set.h"
#include "game/render/part_slot_array.h"
#include "game/render/renderer.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/blend_set_binding.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/node_weight_factor.h"
#include "game/scene/object_vertex_constants.h"
#include "game/scene/part_draw_elements.h"
#include "game/scene/weight_record.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {

namespace {

using core::GuestRef;
using render::SceneRenderer;

constexpr uint32_t kRigidKeyWordA = 1;

}  // namespace

void RigidEntryPartsDraw(uint32_t renderer, uint32_t entry, uint32_t mode) {
  SceneEntry& e = GuestRef<SceneEntry>(entry);
  const uint16_t fade = e.draw_word_a;
  if (fade < kFadeDrawnLeast) return;
  // Plain mode takes only entries above the partly shown range: level 63504 (0xF810) is skipped,
  // 63505 is drawn.
  if (fade <= kFadePartlyMost && mode == kDrawPlain) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint32_t record = *render::g_device_record_pointer;
  const uint32_t device = record != 0 ? uint32_t(GuestRef<render::DeviceRecord>(record).device) : 0u;

  bridge::GuestStackFrame frame;
  auto key = frame.Local<DrawKey>();
  *key = DrawKey{};
  key->state_word = kRigidKeyWordA;
  // Only the pose bits inside the mask reach the key; the target mode bit is always added.
  key->flag_word = (uint32_t(e.pose_bits) & kKeyWordBFromEntry) | DrawKeyWordB::kTargetMode;
  key->context_word = EntryLightingRecord(e, r.ambient);
  key->flag_byte = DrawKeyFlags::kImmediate;

  const float s = float(fade) * kNodeWeightScale;
  ObjectVertexConstantsSet(renderer, entry, kNoPart);
  ObjectParamSet(r, e);
  // The pre-pass ignores the fade and uses full opacity, and as the loop then leaves cur_opacity
  // alone, it stays 1 for every node.
  const float opacity = mode == kDrawPrePass ? kFullNodeWeight : s;
  r.cur_opacity = opacity;
  // This constant carries the entry's opacity and is written once; node weights below change
  // cur_opacity only.
  r.blend_weights[kDrawParamsOpacity] = opacity;
  if (device != 0) {
    render::ConstantShadowWrite(device, kVsRegDrawParams, DrawParamsAddress(renderer));
  }
  *g_current_draw_opacity = float(r.blend_weights[kDrawParamsOpacity]);

  const uint32_t set = e.mesh_set;
  // An entry without a mesh set has still updated the object constants and the current opacity by
  // this point.
  if (set == 0) return;
  const render::MeshSet& m = GuestRef<render::MeshSet>(set);
  const uint32_t nodes = m.count;
  const uint32_t variant = EntryVariant(e);
  for (uint32_t i = 0; i < nodes; ++i) {
    r.cur_node[kCurNodeNode] = uint8_t(i);
    if (mode != kDrawPrePass) {
      // Node weight times entry fade: level 9 with weight 1 gives 9/65535, just above the limit of
      // 8/65535, while weight 0.5 falls below it and the node is skipped.
      const float j = NodeWeightFactor(entry, i) * s;
      r.cur_opacity = j;
      if (j < kNodeVisibleOpacity) continue;  // unordered: drawn
    }
    if (natives::FlagsTestAt0(entry, SceneEntryFlags::kBlendDeclaration) != 0) NodeStreamBind(device, entry, i);
    r.cur_node[kCurNodeBlendSet] = kNoBlendSet;
    // Each variant has its own run of parts, one per node: with 5 nodes, node 2 of variant 1 uses
    // part 7.
    const uint32_t part = (i + variant * nodes) & 0xFF;
    r.cur_node[kCurNodePart] = uint8_t(part);
    // Part numbers wrap at 256, but the set holds part_count records only.
    if (part >= m.part_count) continue;
    EntryPartDraw(renderer, render::MeshPartAddress(set, part), entry, key.address(), mode, part);
  }
}

}  // namespace tarn::scene
