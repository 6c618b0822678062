// The sample title in the runtime's real window under an X server (the ctest entry runs it under
// xvfb-run): the frames the job system draws reach the window through the presenter's own paint
// requests, and what the window's surface shows is the frame dump of the same swap.
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

#include "game/app/job_queue.h"
#include "game/app/world_record.h"
#include "game/core/game_clock.h"
#include "orvix/ui/metal/frame_dump.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_presenter_flags.h"
#include "orvix/ui/window.h"
#include "orvix/ui/windowed_app_context.h"
#include "tests/game/render_metal/reference_image.h"
#include "tests/game/render_metal/sample_title_metal_fixture.h"
#include "tests/ui/support/ui_thread_pump.h"
#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/sample_interface.h"

namespace tarn::app::test {
namespace {

using render::test::RgbaImage;

// A window shows no alpha: pictures are compared by their colours.
void MakeOpaque(RgbaImage& image) {
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
}

class SampleWindowMetalTest : public SampleTitleMetalTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    if (const char* ci = std::getenv("CI")) saved_ci_ = ci;
    unsetenv("CI");  // a real window, not the headless driver
    ::tarn_fixed_frame_step.set(1.0 / 60.0);
    context_ = std::make_unique<orvix::ui::SDLWindowedAppContext>();
    ASSERT_TRUE(context_->Initialize());
    ASSERT_STRNE(SDL_GetCurrentVideoDriver(), "dummy");
    base_set_up_ = true;
    SampleTitleMetalTest::SetUp();
    if (HasFatalFailure()) return;
    folder_ = std::filesystem::temp_directory_path() / ("sample_window_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    window_ = orvix::ui::Window::Create(*context_, "sample title window test");
    ASSERT_TRUE(window_);
    ASSERT_NE(graphics_->presenter(), nullptr);
    window_->SetPresenter(graphics_->presenter());
    ASSERT_TRUE(window_->Open());
    Pump();
  }
  void TearDown() override {
    if (saved_ci_) setenv("CI", saved_ci_->c_str(), 1);
    ::tarn_fixed_frame_step.set(0.0);
    if (!base_set_up_) return;  // skipped before the start-up's fixture was made
    orvix::ui::metal::cvars::dump_frames.set("");
    orvix::ui::metal::cvars::dump_frames_dir.set("frames");
    if (window_) {
      window_->Close();
      window_->SetPresenter(nullptr);
    }
    window_.reset();
    SampleTitleMetalTest::TearDown();
    context_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  orvix::ui::WindowedAppContext* PresentationContext() override { return context_.get(); }

  // Dispatches what the UI thread was given so far, and what that queues.
  void Pump() { orvix::test::PumpUIThread(*context_); }
  // Frames one period apart as the main loop paces them, the window's events handled between.
  void RunFrames(uint32_t jobs, uint32_t frames) {
    constexpr std::chrono::microseconds kFramePeriod{16'667};
    auto next = std::chrono::steady_clock::now();
    for (uint32_t frame = 0; frame < frames; ++frame) {
      std::this_thread::sleep_until(next);
      next = std::chrono::steady_clock::now() + kFramePeriod;
      JobRunMain(jobs, 0);
      Pump();
    }
  }
  // The window surface's pixels as RGBA bytes.
  std::optional<RgbaImage> Shown() {
    SDL_Surface* surface = SDL_GetWindowSurface(SDL_GetWindowFromID(window_->sdl_window_id()));
    if (surface == nullptr) return std::nullopt;
    SDL_Surface* shown = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    if (shown == nullptr) return std::nullopt;
    RgbaImage image{uint32_t(shown->w), uint32_t(shown->h), {}};
    image.rgba.resize(size_t(image.width) * image.height * 4);
    for (uint32_t y = 0; y < image.height; ++y) {
      const auto* row = static_cast<const uint8_t*>(shown->pixels) + size_t(y) * shown->pitch;
      std::copy(row, row + size_t(image.width) * 4, image.rgba.begin() + ptrdiff_t(size_t(y) * image.width * 4));
    }
    SDL_FreeSurface(shown);
    MakeOpaque(image);
    return image;
  }

  bool base_set_up_ = false;
  std::optional<std::string> saved_ci_;
  std::filesystem::path folder_;
  std::unique_ptr<orvix::ui::SDLWindowedAppContext> context_;
  std::unique_ptr<orvix::ui::Window> window_;
};

// The window is made at the front buffer's size, so that the presenter paints the picture one to
// one. The last frame run is the one dumped: no later swap can replace it in the window.
TEST_F(SampleWindowMetalTest, TheWindowShowsTheDumpedFrame) {
  ASSERT_NE(Start(), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  auto* presenter = dynamic_cast<orvix::ui::metal::MetalPresenter*>(graphics_->presenter());
  ASSERT_NE(presenter, nullptr);
  // The start-up's last swap goes out with the first frame's work: the count starts after it.
  constexpr uint32_t kWarmFrames = 10;
  constexpr uint32_t kFrames = 50;  // past the fade from black: the crates and the caption show
  RunFrames(jobs, kWarmFrames);
  ASSERT_TRUE(WaitForGpu());
  const uint64_t frame = presenter->guest_output_refresh_count() + kFrames;
  orvix::ui::metal::cvars::dump_frames.set(std::to_string(frame) + ",");
  orvix::ui::metal::cvars::dump_frames_dir.set(folder_.string());
  RunFrames(jobs, kFrames);
  ASSERT_TRUE(WaitForGpu());
  ASSERT_EQ(presenter->guest_output_refresh_count(), frame) << "one front buffer a frame";
  ASSERT_TRUE(presenter->FlushFrameDumps(kFrameDumpFlushBound));
  std::optional<RgbaImage> dump = render::test::ReadPng(folder_ / orvix::ui::metal::FrameDumpFileName(frame));
  ASSERT_TRUE(dump) << "the frame was dumped";
  MakeOpaque(*dump);
  // Not a black picture that an unpainted window would match: the caption is in it.
  size_t caption_lit = 0;
  for (int32_t y = tools::kSampleCaptionTop; y < tools::kSampleCaptionBottom; ++y) {
    for (int32_t x = tools::kSampleCaptionLeft; x < tools::kSampleCaptionRight; ++x) {
      const uint8_t* p = &dump->rgba[(size_t(y) * dump->width + size_t(x)) * 4];
      caption_lit += std::max({p[0], p[1], p[2]}) > 16;
    }
  }
  ASSERT_GT(caption_lit, 50u) << "the caption's pixels";

  // The window paints when the presenter asks it to, at its own pace: its events are handled until
  // the surface shows the last frame, for a bounded time.
  const std::filesystem::path difference = std::filesystem::temp_directory_path() / "sample_window_difference.png";
  render::test::ImageComparison comparison;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    Pump();
    const std::optional<RgbaImage> shown = Shown();
    ASSERT_TRUE(shown) << SDL_GetError();
    ASSERT_EQ(shown->width, dump->width) << "the window at the front buffer's size";
    ASSERT_EQ(shown->height, dump->height);
    comparison = render::test::CompareWithReference(*shown, *dump, {0, 0}, difference);
    if (comparison.matches) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_TRUE(comparison.matches) << comparison.summary;
}

}  // namespace
}  // namespace tarn::app::test
