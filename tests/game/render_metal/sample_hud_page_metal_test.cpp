// The sample title's HUD page drawn by the frame itself: the title's script puts the page on the
// interface owner's main draw layer and writes its caption, the panel pass asks the scene draw for
// the overlay, and the caption's glyphs reach the Metal plug-in every frame; with the layer emptied
// the frames draw no interface at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "game/app/job_queue.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/render/frame_step_records.h"
#include "game/render/renderer.h"
#include "game/ui/element_document.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_records.h"
#include "game/ui/natives/interface_pages.h"
#include "orvix/metal/command_record.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tests/game/render_metal/sample_title_metal_fixture.h"
#include "tools/data_archive/sample_archive.h"

namespace tarn::app::test {
namespace {

// The caption's glyphs: one draw of a quad (two triangles) a glyph of the text the script writes,
// the only draw of that size.
constexpr uint32_t kCaptionVertices = 6 * uint32_t(sizeof(tools::kSampleHudText) - 1);

class SampleHudPageMetalTest : public SampleTitleMetalTest {
 protected:
  // The frames as the main loop runs them; the draws that reached the stand-in.
  std::vector<render::test::Drawn> RunFrames(uint32_t jobs, uint32_t frames) {
    constexpr std::chrono::microseconds kFramePeriod{16'667};
    orvix::metal::CommandRecorder recorder;
    for (uint32_t frame = 0; frame < frames; ++frame) {
      std::this_thread::sleep_until(next_frame_);
      next_frame_ = std::chrono::steady_clock::now() + kFramePeriod;
      JobRunMain(jobs, 0);
    }
    EXPECT_TRUE(WaitForGpu());
    return render::test::DrawsOf(recorder.Take());
  }
  static size_t CaptionDraws(const std::vector<render::test::Drawn>& draws) {
    return size_t(std::count_if(draws.begin(), draws.end(), [](const render::test::Drawn& d) { return d.count == kCaptionVertices; }));
  }
  std::chrono::steady_clock::time_point next_frame_ = std::chrono::steady_clock::now();
};

TEST_F(SampleHudPageMetalTest, APageOnADrawLayerIsDrawnByEveryFrame) {
  ASSERT_NE(Start(), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  const uint32_t owner = *render::g_element_owner, renderer = *render::g_renderer;
  ASSERT_NE(jobs, 0u);
  ASSERT_NE(owner, 0u);
  ASSERT_NE(renderer, 0u);
  constexpr uint32_t kWarmFrames = 10, kFrames = 20;
  RunFrames(jobs, kWarmFrames);  // the script's start shows the page; the layer's first update lays it out
  const uint32_t main = owner + uint32_t(offsetof(render::ElementOwner, base_draw_layer));
  const render::ElementLayer& layer = core::GuestRef<render::ElementLayer>(main);
  ASSERT_NE(uint32_t(layer.end), uint32_t(layer.begin)) << "the script showed its page";

  const std::vector<render::test::Drawn> draws = RunFrames(jobs, kFrames);
  EXPECT_EQ(CaptionDraws(draws), size_t(kFrames)) << "the caption once a frame";
  EXPECT_EQ(core::GuestRef<render::SceneRenderer>(renderer).overlay_request, 0) << "each request drawn and cleared";

  ui::ElementLayerStackPop(main, 1, 0);
  RunFrames(jobs, 2);
  EXPECT_EQ(CaptionDraws(RunFrames(jobs, kFrames)), 0u) << "the page gone, the overlay is no longer asked for";
  EXPECT_EQ(core::GuestRef<render::SceneRenderer>(renderer).overlay_request, 0) << "nothing asked for";
}

}  // namespace
}  // namespace tarn::app::test
