// The panel pass's two requests to the next scene draws: the map view switch from the panel's
// tactical-map draw, and the interface overlay while a page is on a draw layer.
#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/app/hud_passes.h"
#include "game/app/map_panel.h"
#include "game/core/short_array.h"
#include "game/render/frame_step_records.h"
#include "game/scene/scene_draw_pass.h"
#include "tests/game/app/hud_test_support.h"

namespace tarn::app {
namespace {

class HudMapPanelDrawTest : public test::HudTest {
 protected:
  void TearDown() override {
    *scene::g_map_view_switch = 0;
    HudTest::TearDown();
  }
};

// Only a panel whose entries list holds any turns the map view on, and only a panel drawn with a
// zoom of its own reaches the map draw at all; a panel with no entries leaves the switch as it was.
TEST_F(HudMapPanelDrawTest, APanelWithEntriesRaisesTheMapViewSwitch) {
  struct Case {
    uint16_t entries;
    float zoom;
    uint8_t before, after;
  };
  for (const Case c : {Case{2, 2.0f, 0, 1}, Case{0, 2.0f, 0, 0}, Case{0, 2.0f, 1, 1}, Case{2, kPanelZoomFixed, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "entries " << c.entries << " zoom " << c.zoom << " before " << int(c.before));
    const uint32_t panel = NewPanel();
    View(panel).zoom = c.zoom;
    View(panel).entries.count = c.entries;
    *scene::g_map_view_switch = c.before;
    const uint32_t entry = Add(TARN_GUEST_ADDRESS(PanelScenePass), panel);
    EXPECT_EQ(PanelScenePass(world_, entry, 1), 1u);
    EXPECT_EQ(*scene::g_map_view_switch, c.after);
  }
}

// The request's low byte counts; any other byte, or no renderer, asks for nothing.
TEST_F(HudMapPanelDrawTest, OverlayRequestSetRaisesTheRequestOnANonZeroLowByte) {
  for (const auto& [request, raised] : {std::pair{0x1u, 1}, std::pair{0xFFu, 1}, std::pair{0x100u, 0}, std::pair{0u, 0}}) {
    R().overlay_request = 0;
    EXPECT_EQ(OverlayRequestSet(world_, 0, request), request);
    EXPECT_EQ(R().overlay_request, raised) << std::hex << request;
  }
  *render::g_renderer = 0;
  EXPECT_EQ(OverlayRequestSet(world_, 0, 1), 1u);
  *render::g_renderer = renderer_;
  R().overlay_request = 2;
  OverlayRequestSet(world_, 0, 0);
  EXPECT_EQ(R().overlay_request, 2) << "a request of 0 leaves the byte as it was";
}

}  // namespace
}  // namespace tarn::app
