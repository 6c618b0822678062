/*
 * Prepares the draw key for a scene entry and decides, element by element, whether translucent
 * geometry is drawn at once or queued. EntryDrawKeyOpen resets the key, fills it from the entry
 * and hands it to the light gathering, while AmbientKeyBit only computes a bit for its caller to
 * merge. TranslucentNode finds an element's object through SlotRenderObject and asks
 * TranslucentList which list it belongs in.
 */
#include "game/scene/entry_draw_shared.h"

#include <bit>
#include <cmath>

#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/material_set.h"
#include "game/render/mesh_set.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_lists.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/mesh_set.h"
#include "game/scene/node_weight_factor.h"
#include "game/scene/object_light_gathering.h"
#include "game/scene/part_draw_now.h"
#include "game/scene/rigid_entry_depth_draw.h"

namespace tarn::scene {

using core::GuestRef;
using render::SceneRenderer;

void ObjectParamSet(SceneRenderer& r, const SceneEntry& e) {
  r.object_param = (uint16_t(e.flags2) & SceneEntryDrawFlags::kBatchDrawParam) != 0 ? float(r.batch_draw_param)
                                                                                   : float(r.map_view_scalar);
}

bool EntryDrawKeyOpen(uint32_t renderer, uint32_t entry, uint32_t key) {
  const SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const SceneEntry& e = GuestRef<SceneEntry>(entry);
  DrawKey& k = GuestRef<DrawKey>(key);
  // Resetting first means that fields not set below start from their defaults, not from the
  // previous entry's values.
  k = DrawKey{};
  k.flag_byte = RenderModeFlag(r);
  k.context_word = EntryLightingRecord(e, r.ambient);
  k.state_word = uint32_t(e.light_bits) & ~render::DrawKeyBits::kALightsPerPixel;
  k.flag_word = uint32_t(e.pose_bits) & ~DrawKeyWordB::kPass1;
  // The gathering works on the key by address, so the words above must be in place before it;
  // assigning them afterwards would overwrite its changes.
  GatherObjectLights(renderer, entry, key);
  // The key is filled in either way; false needs all three conditions together.
  return (r.render_flags & kPerLightView) == 0 || r.main_light == 0 ||
         (GuestRef<render::LoadedRecord>(r.main_light).flags & GatheredLightFlags::kNeverGathered) == 0;
}

uint32_t AmbientKeyBit(uint32_t entry, uint32_t ambient) {
  if ((GuestRef<SceneEntry>(entry).flags & SceneEntryFlags::kAmbientKey) == 0 || ambient == 0) return 0;
  return (GuestRef<app::WorldColourRecord>(ambient).fade & kAmbientKeyFlag) != 0 ? kAmbientKeyBit : 0;
}

uint32_t EntryVariant(const SceneEntry& e) {
  const uint32_t set = e.mesh_set;
  const uint32_t variants = set != 0 ? uint32_t(render::MeshSetLevelCount(set)) : 0u;
  // With 3 levels, a level_index of 2 is kept, while 3 falls back to level 0 and not to the last
  // one.
  return e.level_index < variants ? uint32_t(e.level_index) : 0u;
}

uint8_t RenderModeFlag(const SceneRenderer& r) { return (r.render_mode & 1) != 0 ? DrawKeyFlags::kRenderMode : 0; }

// Without fabs, the sign bit of a negative value would make its bits a huge integer, and a tiny
// negative opacity would count as visible.
bool Invisible(float j) { return std::bit_cast<uint32_t>(std::fabs(j)) <= std::bit_cast<uint32_t>(kNodeVisibleOpacity); }

uint32_t SlotRenderObject(uint32_t part, const SubMesh& s) {
  const MeshPart& p = GuestRef<MeshPart>(part);
  if (s.object_slot >= p.element_count || p.elements == 0) return 0;
  return GuestRef<orvix::be<uint32_t>>(p.elements + 4u * s.object_slot);
}

uint32_t TranslucentList(const SceneRenderer& r, uint32_t render_object) {
  if (render_object == 0 || GuestRef<render::MaterialSet>(render_object).record_count == 0) return r.default_bucket;
  const uint32_t options = GuestRef<render::MaterialRecord>(render::MaterialSetRecord(render_object, 0)).options;
  // Only the options of record 0 are looked at, and list A wins when both bits are set.
  if ((options & DrawListOptions::kDrawListA) != 0) return kDrawListOptionA;
  if ((options & DrawListOptions::kDrawListB) != 0) return kDrawListPrePass;
  return r.default_bucket;
}

void TranslucentNode(uint32_t renderer, uint32_t part, uint32_t entry, uint32_t key, float j) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint32_t mesh = GuestRef<MeshPart>(part).resource;
  if (mesh == 0) return;
  // The weight belongs to the entry, so one test serves the whole loop: 128 / 255 is about 0.502
  // and reaches 0.5, while 127 / 255 is about 0.498 and does not. Below the threshold a special
  // element is queued like the others.
  const bool special_reached =
      kBlendFactorScale * float(GuestRef<SceneEntry>(entry).weight) >= kSpecialElementThreshold;
  const uint32_t elements = GuestRef<MeshResource>(mesh).sub_mesh_count;
  for (uint32_t e = 0; e < elements; ++e) {
    const uint32_t element = SubMeshAddress(mesh, e);
    const SubMesh& s = GuestRef<SubMesh>(element);
    if (s.primitive_count == 0) continue;
    const uint32_t ro = SlotRenderObject(part, s);
    if (ro != 0 && (GuestRef<render::MaterialSet>(ro).flags_byte & ElementMaterialFlags::kSpecial) != 0 &&
        special_reached) {
      SpecialPartDraw(renderer, entry, mesh, ro, element, key, 0, 0);
      continue;
    }
    // The element index is not among the arguments of DrawListAppend, so it is stored in the
    // renderer before the call.
    r.cur_node[kCurNodeElement] = uint8_t(e);
    DrawListAppend(renderer, TranslucentList(r, ro), entry, ro, key, s.first_index, s.primitive_count, j);
  }
}

}  // namespace tarn::scene
