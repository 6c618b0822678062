/*
 * Draws the map view, map rectangles, listed scene entries and overlay under a fixed camera.
 * SceneDrawPass saves the projection mode and the pass byte, changes both for its own draws and
 * puts them back at the end. Entries go to the skinned or rigid draw, and what they queue is
 * flushed afterwards from the same bucket. The overlay comes last and only on request.
 */
#include "game/scene/scene_draw_pass.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/render/effect_lists.h"
#include "game/render/frame_step_records.h"
#include "game/render/mesh_set.h"
#include "game/render/renderer.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_list_render.h"
#include "game/scene/map_rects.h"
#include "game/scene/map_view_draw.h"
#include "game/scene/rigid_entry_draw.h"
#include "game/scene/skinned_entry_draw.h"
#include "game/ui/natives/interface_frame_draw.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<uint8_t> g_map_view_switch{"scene.map_view_switch"};
bridge::PlacedGuestGlobal<uint8_t> g_scene_pass_byte{"scene.scene_pass_byte"};

namespace {

using core::GuestRef;
using render::SceneRenderer;

constexpr uint32_t kOwnCamera = 0;
constexpr uint32_t kOwnCameraProjection = 0;
constexpr uint32_t kSceneDrawMapMode = 0;
constexpr uint32_t kEntryDrawMode = 0;

// The projection mode is set before the matrices are built, and both must be redone together after
// another camera has been used.
void FixedMapCamera(uint32_t renderer) {
  GuestRef<SceneRenderer>(renderer).projection_mode = kFixedScaleProjection;
  MapCameraMatrices(renderer, g_map_camera_matrix.address());
}

// A mesh set with a bone table draws skinned; an entry without a set takes the rigid draw, which
// draws nothing for it.
void EntryDraw(uint32_t renderer, uint32_t entry) {
  const uint32_t set = GuestRef<SceneEntry>(entry).mesh_set;
  if (set != 0 && GuestRef<render::MeshSet>(set).node_table != 0) {
    SceneEntryDrawSkinned(renderer, entry, kEntryDrawMode);
  } else {
    SceneEntryDrawRigid(renderer, entry, kEntryDrawMode);
  }
}

void OverlayDraw(SceneRenderer& r) {
  // The owner, if there is one, learns the pixel rectangle in 16-bit fields before the interface
  // is drawn; without an owner the interface is drawn all the same.
  if (const uint32_t owner = *render::g_element_owner; owner != 0) {
    render::ElementOwner& o = GuestRef<render::ElementOwner>(owner);
    o.overlay_width = uint16_t(r.pixel_rect.width);
    o.overlay_height = uint16_t(r.pixel_rect.height);
    o.overlay_x = uint16_t(r.pixel_rect.x);
    o.overlay_y = uint16_t(r.pixel_rect.y);
  }
  ui::InterfaceFrameDraw();
  // A request serves one draw: clearing it keeps the overlay from being drawn again by the next
  // pass.
  r.overlay_request = 0;
}

}  // namespace

void SceneDrawPass(uint32_t renderer) {
  if (renderer == 0) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint32_t projection_mode = r.projection_mode;
  const uint8_t pass_byte = *g_scene_pass_byte;
  *g_scene_pass_byte = 0;
  const core::ShortArray& list = r.render_object_lists[render::kSceneEntryListIndex];
  // The count is limited to the capacity and is 0 without storage, so a count of 12 over a
  // capacity of 8 walks 8 entries.
  const uint32_t n = list.data != 0 ? std::min<uint32_t>(list.count, list.capacity) : 0u;

  FixedMapCamera(renderer);
  if (*g_map_view_switch != 0) {
    // The map view is drawn with the renderer's own camera, so the fixed camera is set up again
    // before the rectangles and entries.
    r.projection_mode = kOwnCameraProjection;
    MapCameraMatrices(renderer, kOwnCamera);
    MapViewDraw(renderer, kSceneDrawMapMode);
    FixedMapCamera(renderer);
  }
  MapPanelRects(renderer);

  if (n != 0) {
    // Draws that use the default bucket must land in the one DrawListRender flushes below.
    r.default_bucket = kSceneEntryBucket;
    for (uint32_t i = 0; i < n; ++i) {
      // The count is the one read at the start; the storage is checked at each turn.
      if (list.data == 0 || i >= list.capacity) break;
      const uint32_t entry = GuestRef<orvix::be<uint32_t>>(list.data + 4 * i);
      if (entry != 0) EntryDraw(renderer, entry);
    }
    DrawListRender(renderer, kSceneEntryBucket);
    // These effect lists are drawn only when the entry list is not empty, after its queued draws.
    for (uint32_t k : kOddEffectLists) render::EffectGroupDraw(renderer, k);
  }

  if (r.overlay_request == kOverlayRequested) OverlayDraw(r);
  *g_scene_pass_byte = pass_byte;
  // Restores the mode saved on entry, since FixedMapCamera has overwritten it. The camera matrices
  // are not rebuilt here.
  r.projection_mode = projection_mode;
}

}  // namespace tarn::scene
