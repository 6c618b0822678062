#include "game/render/map_render.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/renderer.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<ColourSlotTable> g_colour_slots{"render.colour_slots"};

void MapCameraMatrices(uint32_t renderer, uint32_t matrix) {
  core::LeastFormCallRecord("MapCameraMatrices", renderer, matrix);
}

void MapOverlayDraw(uint32_t block, uint32_t entry) { core::LeastFormCallRecord("MapOverlayDraw", block, entry); }

void MapPanelDraw(uint32_t renderer) { core::LeastFormCallRecord("MapPanelDraw", renderer); }

void MapViewDraw(uint32_t renderer, uint32_t mode) { core::LeastFormCallRecord("MapViewDraw", renderer, mode); }

void ViewSceneDraw(uint32_t renderer, uint32_t view, uint32_t alternate) {
  core::LeastFormCallRecord("ViewSceneDraw", renderer, view, alternate);
}

void MapViewVolumeSetup(uint32_t camera, uint32_t view_block) {
  core::LeastFormCallRecord("MapViewVolumeSetup", camera, view_block);
}

uint32_t MapViewVolumeBoxClass(uint32_t camera, math::Vec4f, math::Vec4f) {
  core::LeastFormCallRecord("MapViewVolumeBoxClass", camera);
  return kBoxInside;
}

uint32_t MapViewVolumeItemClass(uint32_t camera, uint32_t item) {
  core::LeastFormCallRecord("MapViewVolumeItemClass", camera, item);
  return kBoxInside;
}

void ChannelTableSubmit() { core::LeastFormCallRecord("ChannelTableSubmit", 0); }

uint32_t ChannelBatchCount(uint32_t renderer, uint32_t thread_flag) {
  core::LeastFormCallRecord("ChannelBatchCount", renderer, thread_flag);
  const SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
  if (r.query_channel >= kChannelCount) return 0;
  return r.channel_lists[r.query_channel].owners.count;
}

}  // namespace tarn::render
