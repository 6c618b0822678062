// The main view: the render system comes up and the full-screen view that the world draws into
// gets a render layer of the display's size.
#include "game/app/app_entry.h"

#include <cmath>

#include "game/app/app_object.h"
#include "game/app/world_views.h"
#include "game/core/step_order_log.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/render/device_record.h"
#include "game/render/engine_services.h"
#include "game/render/frame_hooks.h"
#include "game/render/present_parameters.h"
#include "game/render/render_system.h"
#include "game/render/render_layer_table.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/render/view_record.h"
#include "game/render/view_rect.h"
#include "orvix/log.h"

namespace tarn::app {

namespace {

// The main view's layer request, as the render-layer table takes it: format, depth format, set-up
// word, transient, create word.
inline constexpr uint32_t kMainLayerParameters[] = {33, 0, 1, 0, 267};
inline constexpr uint8_t kMainLayerLastParameter = 0;
// The view's current layer when it owns a surface, else kNoLayer (the saved render-target stack).
uint8_t CurrentLayerWithSurface(const render::ViewRecord& view) {
  const uint32_t table = *render::g_layer_table;
  const uint8_t current = view.layers[0];
  if (table == 0) return render::kNoLayer;
  const render::RenderLayerTable& t = core::GuestRef<render::RenderLayerTable>(table);
  // The index is checked against the count before the entry is read, so a view whose slot 0 holds
  // kNoLayer or a stale index past the end never reaches the table's data.
  if (current >= t.layers.count || t.layers.data == 0) return render::kNoLayer;
  // Entries are 32-bit handles, so index 3 is read at data + 12.
  const uint32_t layer = core::GuestRef<orvix::be<uint32_t>>(t.layers.data + current * uint32_t(sizeof(uint32_t)));
  if (layer == 0) return render::kNoLayer;
  const uint32_t target = core::GuestRef<render::TextureRecord>(layer).render_target;
  if (target == 0 || core::GuestRef<render::RenderTargetRecord>(target).depth_surface == 0) return render::kNoLayer;
  return current;
}

void CameraBind(uint32_t camera) {
  if (const uint32_t renderer = *render::g_renderer; renderer != 0) {
    render::RendererCameraSet(renderer, camera);
    render::SceneRenderer& r = core::GuestRef<render::SceneRenderer>(renderer);
    r.projection_mode = core::GuestRef<render::ViewRenderRecord>(camera).inverse_dirty;
  }
  // Only the position and four rotation elements are written; row 0 and the first column of rows 1
  // and 2 keep what the camera's matrix already holds.
  math::Matrix44& m = core::GuestRef<math::Matrix44>(render::ViewRenderRecordCamera(camera));
  for (int i = 0; i < 3; ++i) m.m[3][i] = kMainCameraPosition[i];
  const float c = std::cos(kMainCameraPitch), s = std::sin(kMainCameraPitch);
  // Both rows stay unit length and at right angles: a sine of 0.6 and cosine of 0.8 give (0.8,
  // -0.6) and (0.6, 0.8), whose product sums to 0.
  m.m[1][1] = c, m.m[1][2] = -s;  // it looks forward and down
  m.m[2][1] = s, m.m[2][2] = c;   // its up leans forward
}

}  // namespace

// Start-up comes first because the device record and layer table are read after it. If it fails,
// main_view is left untouched.
void AppSetUpMainView(uint32_t app) {
  core::StepOrderLogStep("RenderCoreStartup");
  if (render::RenderCoreStartup() == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "AppSetUpMainView: the render system did not start; there is no main view");
    return;
  }
  const uint32_t view = render::ViewCreate();
  // Stored before the test, so a failed creation leaves 0 in main_view.
  core::GuestRef<AppObject>(app).main_view = view;
  if (view == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "AppSetUpMainView: no room for the main view");
    return;
  }
  const render::DeviceRecord& device = core::GuestRef<render::DeviceRecord>(*render::g_device_record_pointer);
  const render::PresentParameters& display = core::GuestRef<render::PresentParameters>(device.present_parameters);
  // Keeps the low 16 bits: 1280 stays 1280, while 65536 would become 0.
  const uint16_t width = uint16_t(uint32_t(display.back_buffer_width));
  const uint16_t height = uint16_t(uint32_t(display.back_buffer_height));
  render::ViewRecord& v = core::GuestRef<render::ViewRecord>(view);
  v.top = 0;
  v.left = 0;
  v.width = width;
  v.height = height;
  render::ViewUpdateParams(view);
  const auto& p = kMainLayerParameters;
  // The last word, 267, does not fit a byte and is passed whole; the narrowed values 33, 0 and 0
  // do fit.
  const uint8_t layer = render::RenderLayerTableResize(*render::g_layer_table, width, height, uint8_t(p[0]),
                                                       uint8_t(p[1]), p[2], uint8_t(p[3]), p[4], kMainLayerLastParameter);
  const uint8_t old_layer = CurrentLayerWithSurface(v);
  if (layer != render::kNoLayer) render::RenderTargetSwitch(old_layer, layer);
  // Stored even when it is kNoLayer; the flag below then records whether the view has a layer.
  v.layers[1] = layer;
  if (layer != render::kNoLayer) {
    v.flags = uint8_t(v.flags | render::ViewFlagBits::kCountsForDistance);
  } else {
    v.flags = uint8_t(v.flags & ~render::ViewFlagBits::kCountsForDistance);
  }
  if (const uint32_t camera = v.render_record; camera != 0) CameraBind(camera);
  ViewPanelSetUp(view);
}

}  // namespace tarn::app
