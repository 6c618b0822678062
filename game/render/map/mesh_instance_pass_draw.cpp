/*
 * Draws the parts of a mesh instance for one pass, pairing each part with its blend set where it
 * has one. MeshInstancePartMap first turns the pose's weight records into a table from part to
 * record index. MeshInstancePassDraw then sets the instance-wide key, constants and opacity, and
 * goes through the parts using that table. The key and the shader registers carry over from part
 * to part, so a part without a blend set has to put neutral values back.
 */
#include "game/render/map/mesh_instance_pass_draw.h"

#include <algorithm>
#include <cstring>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/mesh_set.h"
#include "game/render/renderer.h"
#include "game/scene/draw_key.h"
#include "game/scene/blend_set_binding.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/node_weight_factor.h"
#include "game/scene/object_vertex_constants.h"
#include "game/scene/vertex_registers.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "game/scene/weight_record.h"

namespace tarn::render {

namespace {

using core::GuestRef;
using scene::DrawKey;
using scene::DrawKeyFlags;
using scene::DrawKeyWordB;
using scene::SceneEntry;

constexpr uint32_t kInstanceKeyWordA = 1;

}  // namespace

void MeshInstancePartMap(uint32_t instance, uint32_t parts, uint8_t (&map)[kPartMapSize]) {
  // Parts that no record names keep kNoNodeEntry, which the caller reads as having no blend set;
  // the early returns rely on this fill too.
  std::memset(map, kNoNodeEntry, sizeof(map));
  const uint32_t node = GuestRef<SceneEntry>(instance).pose;
  if (node == 0) return;
  const scene::WeightRecord& w = GuestRef<scene::WeightRecord>(node);
  if (w.units == 0) return;
  const uint32_t count = std::min<uint32_t>(w.unit_count, w.unit_capacity);
  // A follower count of 255 would bring an 8-bit index back where it was.
  for (uint32_t v = 0; v < count;) {
    const scene::BlendRecord& entry = GuestRef<scene::BlendRecord>(w.units + v * uint32_t(sizeof(scene::BlendRecord)));
    // The end mark can come before the count runs out, and records after it are not read.
    if (entry.a == scene::kSlotListEnd) break;
    // Parts outside the mesh set or the table are ignored; if two records name the same part, the
    // later one wins.
    if (entry.a < parts && entry.a < kPartMapSize) map[entry.a] = uint8_t(v);
    // Steps over the records that follow this one: with c at 2, record 0 is followed by record 3.
    // The added 1 keeps the loop moving when c is 0.
    v += uint32_t(entry.c) + 1;
  }
}

void MeshInstancePassDraw(uint32_t renderer, uint32_t instance, uint32_t pass) {
  SceneEntry& e = GuestRef<SceneEntry>(instance);
  const uint16_t w = e.draw_word_a;
  if (w < scene::kFadeDrawnLeast) return;
  // The plain pass takes only fully shown instances; the other passes accept partly faded ones
  // too.
  if (pass == scene::kDrawPlain && w <= scene::kFadePartlyMost) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint32_t record = *g_device_record_pointer;
  const uint32_t device = record != 0 ? uint32_t(GuestRef<DeviceRecord>(record).device) : 0u;

  bridge::GuestStackFrame frame;
  auto key = frame.Local<DrawKey>();
  *key = DrawKey{};
  key->state_word = kInstanceKeyWordA;
  key->flag_word = (uint32_t(e.pose_bits) & scene::kKeyWordBFromEntry) | DrawKeyWordB::kTargetMode;
  key->context_word = scene::EntryLightingRecord(e, r.ambient);
  key->flag_byte = uint8_t(DrawKeyFlags::kImmediate | scene::RenderModeFlag(r));
  scene::ObjectParamSet(r, e);
  scene::ObjectVertexConstantsSet(renderer, instance, scene::kNoPart);

  const float scaled = float(w) * scene::kNodeWeightScale;
  // The pre-pass treats the instance as fully opaque however far it has faded.
  const float fade = pass == scene::kDrawPrePass ? scene::kFullNodeWeight : scaled;
  r.cur_opacity = fade;
  r.blend_weights[scene::kDrawParamsOpacity] = fade;
  const uint32_t block = scene::DrawParamsAddress(renderer);
  if (device != 0) ConstantShadowWrite(device, scene::kVsRegDrawParams, block);
  *scene::g_current_draw_opacity = fade;

  const uint32_t set = e.mesh_set;
  const uint32_t parts = set != 0 ? uint32_t(GuestRef<MeshSet>(set).count) : 0u;
  uint8_t map[kPartMapSize];
  MeshInstancePartMap(instance, parts, map);

  scene::EntryNoTransformUpdate(e);
  // Tested this late so that the transform update above also runs for an instance without a mesh
  // set.
  if (set == 0) return;
  const MeshSet& m = GuestRef<MeshSet>(set);
  const uint32_t level = scene::EntryVariant(e);

  bridge::GuestStackFrame mask_frame;
  auto mask = mask_frame.Local<scene::Float4>();
  // Filled once, as the same neutral mask serves each part that has no blend set.
  for (auto& v : mask->v) v = scene::kNeutralBlendMask;
  for (uint32_t p = 0; p < parts; ++p) {
    r.cur_node[scene::kCurNodeNode] = uint8_t(p);
    // The pre-pass skips no part for its weight and keeps the full opacity set above.
    if (pass != scene::kDrawPrePass) {
      // The part's weight is multiplied by the instance's fade. The product goes to cur_opacity,
      // while the draw parameters keep the instance-wide value.
      const float part_fade = scene::NodeWeightFactor(instance, p) * float(w) * scene::kNodeWeightScale;
      r.cur_opacity = part_fade;
      if (part_fade < scene::kNodeVisibleOpacity) continue;
    }
    const uint32_t index = p + level * parts;
    r.cur_node[scene::kCurNodeBlendSet] = map[p];
    r.cur_node[scene::kCurNodePart] = uint8_t(index);
    *scene::g_current_draw_opacity = float(r.blend_weights[scene::kDrawParamsOpacity]);
    // A key with the full declaration flag takes the neutral branch even when the part has a blend
    // set.
    if (map[p] != kNoNodeEntry && (uint32_t(key->flag_word) & DrawKeyWordB::kFullDeclaration) == 0) {
      scene::BindObjectBlendSet(renderer, instance, map[p], key.address());
    } else if (device != 0) {
      // An earlier part may have bound a blend set, so the parameters and mask are sent again and
      // its blend count is cleared from the shared key.
      ConstantShadowWrite(device, scene::kVsRegDrawParams, block);
      key->flag_word = uint32_t(key->flag_word) & ~DrawKeyWordB::kBlendCountMask;
      ConstantShadowWrite(device, scene::kVsRegBlendMask, mask.address());
    }
    // The set holds part_count records only.
    if (index >= m.part_count) continue;
    scene::EntryPartDraw(renderer, MeshPartAddress(set, index), instance, key.address(), pass, index);
  }
}

}  // namespace tarn::render
