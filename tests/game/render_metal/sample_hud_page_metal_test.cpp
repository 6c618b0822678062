// The sample title's HUD page drawn by the frame itself: the title's script puts the page on the
// interface owner's main draw layer and writes its caption, the panel pass asks the scene draw for
// the overlay, and the caption's glyphs reach the Metal plug-in every frame and the presented
// picture; with the layer emptied the frames draw no interface at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "game/app/job_queue.h"
#include "game/app/world_record.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/render/frame_step_records.h"
#include "game/render/renderer.h"
#include "game/ui/element_document.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_records.h"
#include "game/ui/natives/interface_pages.h"
#include "orvix/metal/command_record.h"
#include "orvix/ui/metal/frame_dump.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_presenter_flags.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tests/game/render_metal/reference_image.h"
#include "tests/game/render_metal/sample_title_metal_fixture.h"
#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/sample_interface.h"

namespace tarn::app::test {
namespace {

// The caption's glyphs: one draw of a quad (two triangles) a glyph of the text the script writes,
// the only draw of that size.
constexpr uint32_t kCaptionVertices = 6 * uint32_t(sizeof(tools::kSampleHudText) - 1);

class SampleHudPageMetalTest : public SampleTitleMetalTest {
 protected:
  // The frames as the main loop runs them; the quad lists that reached the stand-in (the effect's
  // sparks, as many quads as the caption's glyphs in some frames, are drawn otherwise).
  std::vector<render::test::Drawn> RunFrames(uint32_t jobs, uint32_t frames) {
    constexpr std::chrono::microseconds kFramePeriod{16'667};
    orvix::metal::CommandRecorder recorder;
    for (uint32_t frame = 0; frame < frames; ++frame) {
      std::this_thread::sleep_until(next_frame_);
      next_frame_ = std::chrono::steady_clock::now() + kFramePeriod;
      JobRunMain(jobs, 0);
    }
    EXPECT_TRUE(WaitForGpu());
    return render::test::DrawsOf(recorder.Take(), true);  // quad lists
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

// A pixel of the dumped frame that is not the level's sky behind the caption: the sky's colour
// changes from row to row only, so the row's first pixel shows it. The glyphs are blended over it,
// a few steps apart.
bool Lit(const render::test::RgbaImage& image, int32_t x, int32_t y) {
  const uint8_t* p = &image.rgba[(size_t(y) * image.width + size_t(x)) * 4];
  const uint8_t* sky = &image.rgba[size_t(y) * image.width * 4];
  int32_t apart = 0;
  for (int c = 0; c < 3; ++c) apart += std::abs(int32_t(p[c]) - int32_t(sky[c]));
  return apart > 3;
}

// The caption's glyphs in the frame the presenter dumps: the page lays the text out at the
// caption's corner in screen pixels, one glyph advance apart, and the interface's screen matrix
// takes it there. Every pixel of the glyphs' box is lit and the sky around it shows.
TEST_F(SampleHudPageMetalTest, TheCaptionsGlyphsArePaintedInTheirBox) {
  ::tarn_fixed_frame_step.set(1.0 / 60.0);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("sample_caption_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  ASSERT_NE(Start(), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  auto* presenter = dynamic_cast<orvix::ui::metal::MetalPresenter*>(graphics_->presenter());
  ASSERT_NE(presenter, nullptr);
  constexpr uint64_t kFrame = 60;  // past the fade from black
  const uint64_t frame = presenter->guest_output_refresh_count() + kFrame;
  orvix::ui::metal::cvars::dump_frames.set(std::to_string(frame) + ",");
  orvix::ui::metal::cvars::dump_frames_dir.set(folder.string());
  RunFrames(jobs, uint32_t(kFrame));
  EXPECT_TRUE(presenter->FlushFrameDumps(kFrameDumpFlushBound));
  const std::optional<render::test::RgbaImage> image = render::test::ReadPng(folder / orvix::ui::metal::FrameDumpFileName(frame));
  orvix::ui::metal::cvars::dump_frames.set("");
  orvix::ui::metal::cvars::dump_frames_dir.set("frames");
  ::tarn_fixed_frame_step.set(0.0);
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(image) << "the frame was dumped";

  // The glyphs' quads start a pixel up and left of the caption's corner (half a pixel of the
  // glyph's border, half of the screen's pixel centres); the box's last column and row, inclusive.
  constexpr int32_t kGlyphs = int32_t(sizeof(tools::kSampleHudText) - 1);
  constexpr int32_t left = tools::kSampleCaptionLeft - 1, top = tools::kSampleCaptionTop - 1;
  constexpr int32_t right = left + (kGlyphs - 1) * tools::kSampleGlyphAdvance + tools::kSampleGlyphSize;
  constexpr int32_t bottom = top + tools::kSampleGlyphSize;
  constexpr int32_t kMargin = 4;
  ASSERT_GT(int32_t(image->width), right + kMargin);
  ASSERT_GT(int32_t(image->height), bottom + kMargin);
  size_t unlit_inside = 0, lit_around = 0;
  for (int32_t y = top - kMargin; y <= bottom + kMargin; ++y) {
    for (int32_t x = left - kMargin; x <= right + kMargin; ++x) {
      const bool inside = x >= left && x <= right && y >= top && y <= bottom;
      const bool around = x < left - 1 || x > right + 1 || y < top - 1 || y > bottom + 1;
      if (inside && !Lit(*image, x, y)) ++unlit_inside;
      if (around && Lit(*image, x, y)) ++lit_around;
    }
  }
  EXPECT_EQ(unlit_inside, 0u) << "of the " << (right - left + 1) * (bottom - top + 1) << " pixels of the glyphs' box";
  EXPECT_EQ(lit_around, 0u) << "the text stays in its box";
}

}  // namespace
}  // namespace tarn::app::test
