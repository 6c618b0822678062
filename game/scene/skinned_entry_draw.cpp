#include "game/scene/skinned_entry_draw.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/map/mesh_instance_pass_draw.h"
#include "game/render/material_set.h"
#include "game/render/mesh_set.h"
#include "game/render/renderer.h"
#include "game/scene/blend_set_binding.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/mesh_set.h"
#include "game/scene/node_weight_factor.h"
#include "game/scene/object_light_gathering.h"
#include "game/scene/object_vertex_constants.h"
#include "game/scene/part_draw_now.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "game/scene/vertex_registers.h"
#include "game/scene/weight_record.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<uint8_t> g_skinned_draw_flag{"scene.skinned_draw_flag"};

namespace {

using core::GuestRef;
using render::SceneRenderer;

// The node's blend set, or the draw parameters and the neutral mask when it has none (or the key
// asks for the full declaration).
void NodeConstants(uint32_t renderer, uint32_t entry, uint8_t blend_set, uint32_t key, uint32_t device) {
  DrawKey& k = GuestRef<DrawKey>(key);
  if (blend_set != kNoBlendSet && (uint32_t(k.flag_word) & DrawKeyWordB::kFullDeclaration) == 0) {
    BindObjectBlendSet(renderer, entry, blend_set, key);
    return;
  }
  if (device != 0) {
    render::ConstantShadowWrite(device, kVsRegDrawParams, DrawParamsAddress(renderer));
    bridge::GuestStackFrame frame;
    auto mask = frame.Local<Float4>();
    for (auto& v : mask->v) v = kNeutralBlendMask;
    render::ConstantShadowWrite(device, kVsRegBlendMask, mask.address());
  }
  k.flag_word = uint32_t(k.flag_word) & ~DrawKeyWordB::kBlendCountMask;
}

}  // namespace

void SceneEntryDrawSkinned(uint32_t renderer, uint32_t entry, uint32_t) {
  if (SceneEntryKeyFilter(renderer, entry) == 0) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  SceneEntry& e = GuestRef<SceneEntry>(entry);
  const uint32_t set = e.mesh_set;
  const uint32_t nodes = set != 0 ? uint32_t(GuestRef<render::MeshSet>(set).count) : 0u;

  bridge::GuestStackFrame frame;
  auto key = frame.Local<DrawKey>();
  if (!EntryDrawKeyOpen(renderer, entry, key.address())) return;
  const float s = kNodeWeightScale * float(uint16_t(e.draw_word_a));
  ObjectParamSet(r, e);
  // The node-to-blend-set table: the walk sums follower counts wider than a byte and records only
  // nodes the table holds.
  uint8_t table[render::kPartMapSize];
  render::MeshInstancePartMap(entry, nodes, table);
  ObjectVertexConstantsSet(renderer, entry, kNoPart);

  EntryNoTransformUpdate(e);
  key->state_word = (uint32_t(key->state_word) & ~kAmbientKeyBit) | AmbientKeyBit(entry, r.ambient);

  const uint32_t device = render::CurrentGpuDevice();
  const uint32_t variant = EntryVariant(e);
  // The rigid draw's node loop, but each node binds its blend set (or the neutral constants) and
  // opaque parts draw under the skinned-draw flag.
  for (uint32_t i = 0; i < nodes; ++i) {
    const float j = NodeWeightFactor(entry, i) * s;
    r.cur_opacity = j;
    if (Invisible(j)) continue;
    r.blend_weights[kDrawParamsOpacity] = j;
    r.cur_node[kCurNodeNode] = uint8_t(i);
    r.cur_node[kCurNodeBlendSet] = table[i];
    const uint32_t p = i + variant * nodes;
    r.cur_node[kCurNodePart] = uint8_t(p);
    *g_current_draw_opacity = j;
    // The set holds part_count records only.
    if (p >= GuestRef<render::MeshSet>(set).part_count) continue;
    const uint32_t part = render::MeshPartAddress(set, p);
    if (j >= kFullNodeWeight) {
      key->flag_byte = uint8_t((key->flag_byte & ~DrawKeyFlags::kRenderMode) | RenderModeFlag(r));
      NodeConstants(renderer, entry, table[i], key.address(), device);
      *g_skinned_draw_flag = 1;
      PartDrawNow(renderer, part, entry, key.address(), 0, 0);
      *g_skinned_draw_flag = 0;
    } else {
      NodeConstants(renderer, entry, table[i], key.address(), device);
      TranslucentNode(renderer, part, entry, key.address(), j);
    }
  }
}

}  // namespace tarn::scene
