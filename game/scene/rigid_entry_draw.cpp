/*
 * Draws a rigid entry node by node in the scene pass. The key filter and the opening of the draw
 * key can each end the draw before anything is set. After that the object's constants are written
 * once, while the opacity constant is rewritten for each visible node ahead of its draw. Nodes at
 * full opacity go to PartDrawNow and the rest to TranslucentNode, all with the same key.
 */
#include "game/scene/rigid_entry_draw.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/natives/flags_test.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/material_set.h"
#include "game/render/mesh_set.h"
#include "game/render/renderer.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/mesh_set.h"
#include "game/scene/node_weight_factor.h"
#include "game/scene/object_light_gathering.h"
#include "game/scene/object_vertex_constants.h"
#include "game/scene/part_draw_elements.h"
#include "game/scene/part_draw_now.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "game/scene/vertex_registers.h"
#include "game/scene/weight_record.h"

namespace tarn::scene {
using core::GuestRef;
using render::SceneRenderer;

void SceneEntryDrawRigid(uint32_t renderer, uint32_t entry, uint32_t) {
  if (SceneEntryKeyFilter(renderer, entry) == 0) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const SceneEntry& e = GuestRef<SceneEntry>(entry);
  const uint32_t set = e.mesh_set;
  // Without a mesh set the node count is 0, so the key and constants are prepared but the loop
  // draws nothing.
  const uint32_t nodes = set != 0 ? uint32_t(GuestRef<render::MeshSet>(set).count) : 0u;

  bridge::GuestStackFrame frame;
  auto key = frame.Local<DrawKey>();
  if (!EntryDrawKeyOpen(renderer, entry, key.address())) return;
  const float s = kNodeWeightScale * float(uint16_t(e.draw_word_a));
  ObjectParamSet(r, e);
  ObjectVertexConstantsSet(renderer, entry, kNoPart);
  // The ambient bit is cleared before the new one is put in, so a bit already in the key cannot
  // linger.
  key->state_word = (uint32_t(key->state_word) & ~kAmbientKeyBit) | AmbientKeyBit(entry, r.ambient);

  const uint32_t device = render::CurrentGpuDevice();
  const uint32_t variant = EntryVariant(e);
  for (uint32_t i = 0; i < nodes; ++i) {
    // Fade level 32768 gives s of about 0.5, so a node of weight 1 ends at 0.5 and takes the
    // translucent path.
    const float j = NodeWeightFactor(entry, i) * s;
    r.cur_opacity = j;
    if (Invisible(j)) continue;
    r.blend_weights[kDrawParamsOpacity] = j;
    if (device != 0) render::ConstantShadowWrite(device, kVsRegDrawParams, DrawParamsAddress(renderer));
    *g_current_draw_opacity = j;
    r.cur_node[kCurNodeNode] = uint8_t(i);
    r.cur_node[kCurNodeBlendSet] = kNoBlendSet;
    // The full number is kept for the range check and the address; only the cur_node byte is cut
    // to 8 bits, so part 260 is noted there as 4.
    const uint32_t p = i + variant * nodes;
    r.cur_node[kCurNodePart] = uint8_t(p);
    // The set holds part_count records only.
    if (p >= GuestRef<render::MeshSet>(set).part_count) continue;
    const uint32_t part = render::MeshPartAddress(set, p);
    // Full opacity needs both fade level 65535 and a full node weight; level 65534 already makes
    // the node translucent.
    if (j >= kFullNodeWeight) {
      // The render mode bits are replaced for each opaque node, as the key is reused through the
      // whole loop.
      key->flag_byte = uint8_t((key->flag_byte & ~DrawKeyFlags::kRenderMode) | RenderModeFlag(r));
      if (natives::FlagsTestAt0(entry, SceneEntryFlags::kNodeStreams) != 0 &&
          (key->flag_word & DrawKeyWordB::kFullDeclaration) == 0) {
        NodeStreamBind(device, entry, i);
      }
      PartDrawNow(renderer, part, entry, key.address(), 0, 0);
    } else {
      TranslucentNode(renderer, part, entry, key.address(), j);
    }
  }
}

}  // namespace tarn::scene
