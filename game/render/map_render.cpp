#include "game/render/map_render.h"

#include <algorithm>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/renderer.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<ColourSlotTable> g_colour_slots{"render.colour_slots"};

namespace {

void DropFront(core::ShortArray& array, uint32_t n, uint32_t element_size) {
  const uint32_t count = array.count;
  const uint32_t dropped = std::min(n, count);
  if (dropped == 0) return;
  if (dropped < count) {
    uint8_t* data = &core::GuestRef<uint8_t>(array.data);
    std::memmove(data, data + dropped * element_size, (count - dropped) * element_size);
  }
  array.count = uint16_t(count - dropped);
}

}  // namespace

void MapCameraMatrices(uint32_t renderer, uint32_t matrix) {
  core::LeastFormCallRecord("MapCameraMatrices", renderer, matrix);
}

void MapOverlayDraw(uint32_t block, uint32_t entry) { core::LeastFormCallRecord("MapOverlayDraw", block, entry); }

void MapPanelDraw(uint32_t renderer) { core::LeastFormCallRecord("MapPanelDraw", renderer); }

void MapViewDraw(uint32_t renderer, uint32_t mode) { core::LeastFormCallRecord("MapViewDraw", renderer, mode); }

void ViewSceneDraw(uint32_t renderer, uint32_t view, uint32_t alternate) {
  core::LeastFormCallRecord("ViewSceneDraw", renderer, view, alternate);
}

void ChannelTableSubmit() { core::LeastFormCallRecord("ChannelTableSubmit", 0); }

uint32_t ChannelBatchCount(uint32_t renderer, uint32_t thread_flag) {
  core::LeastFormCallRecord("ChannelBatchCount", renderer, thread_flag);
  const RendererObject& r = core::GuestRef<RendererObject>(renderer);
  if (r.current_channel >= kChannelCount) return 0;
  return r.channel_batches[r.current_channel].objects.count;
}

void ViewSetupMath(uint32_t camera, uint32_t view_block) {
  core::LeastFormCallRecord("ViewSetupMath", camera, view_block);
}

uint8_t ViewVectorKernel(uint32_t camera, const math::Aabb&) {
  core::LeastFormCallRecord("ViewVectorKernel", camera);
  return kViewVolumeInside;
}

uint32_t ViewVectorKernelB(uint32_t camera, uint32_t item) {
  core::LeastFormCallRecord("ViewVectorKernelB", camera, item);
  return 1;
}

void ParallelArraysDropFront(uint32_t pair, uint32_t n) {
  ChannelBatchLists& lists = core::GuestRef<ChannelBatchLists>(pair);
  DropFront(lists.objects, n, sizeof(uint32_t));
  DropFront(lists.words, n, sizeof(uint32_t));
}

}  // namespace tarn::render
