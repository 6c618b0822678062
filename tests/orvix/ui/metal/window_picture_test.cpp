// The real window under an X server (the ctest entry runs it under xvfb-run): a refreshed front
// buffer, painted by the presenter into the window's layer, is what the window's surface holds, and
// that is the frame dump of the same refresh.
#include <gtest/gtest.h>

#include <SDL.h>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "orvix/ui/metal/frame_dump.h"
#include "orvix/ui/metal/metal_presenter_flags.h"
#include "orvix/ui/window.h"
#include "orvix/ui/windowed_app_context.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"
#include "tests/ui/support/ui_thread_pump.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

namespace orvix::ui::metal::test {
namespace {

class WindowPictureTest : public PresenterTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    if (const char* ci = std::getenv("CI")) saved_ci_ = ci;
    unsetenv("CI");  // a real window, not the headless driver
    PresenterTest::SetUp();
    if (HasFatalFailure()) return;
    folder_ = std::filesystem::temp_directory_path() / ("window_picture_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    context_ = std::make_unique<SDLWindowedAppContext>();
    ASSERT_TRUE(context_->Initialize());
    ASSERT_STRNE(SDL_GetCurrentVideoDriver(), "dummy");
    window_ = Window::Create(*context_, "window picture test");
    ASSERT_TRUE(window_);
    presenter_ = NewPresenter();
  }
  void TearDown() override {
    cvars::dump_frames.set("");
    cvars::dump_frames_dir.set("frames");
    if (window_) {
      window_->Close();
      window_->SetPresenter(nullptr);
    }
    window_.reset();
    presenter_.reset();
    context_.reset();
    std::filesystem::remove_all(folder_);
    PresenterTest::TearDown();
    if (saved_ci_) setenv("CI", saved_ci_->c_str(), 1);
  }
  // Dispatches what the UI thread was given so far, and what that queues.
  void Pump() { orvix::test::PumpUIThread(*context_); }

  std::optional<std::string> saved_ci_;
  std::filesystem::path folder_;
  std::unique_ptr<SDLWindowedAppContext> context_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<PresenterUnderTest> presenter_;
};

TEST_F(WindowPictureTest, TheWindowShowsTheDumpedFrame) {
  window_->SetPresenter(presenter_.get());
  ASSERT_TRUE(window_->Open());
  Pump();
  SDL_Surface* surface = SDL_GetWindowSurface(SDL_GetWindowFromID(window_->sdl_window_id()));
  ASSERT_NE(surface, nullptr);
  const auto width = uint32_t(surface->w), height = uint32_t(surface->h);

  // A front buffer of the window's size with a picture in it: bands of colour and a gradient.
  std::vector<uint32_t> texels(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      texels[size_t(y) * width + x] = 0xFF000000u | (y * 255 / height) << 16 | ((x / 64) % 2 ? 0xC0u : 0x20u) << 8 |
                                      (x * 255 / width);
    }
  }
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, width, height, texels);
  cvars::dump_frames.set("1,");
  cvars::dump_frames_dir.set(folder_.string());
  ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), width, height));
  ASSERT_TRUE(presenter_->PaintFromUIThread());
  FinishQueue();
  Pump();
  // A hang guard: the dump's encoding took 18 s under the thread checker beside other suites.
  ASSERT_TRUE(presenter_->FlushFrameDumps(std::chrono::seconds(60)));

  int dump_width = 0, dump_height = 0, components = 0;
  stbi_uc* dump = stbi_load((folder_ / FrameDumpFileName(1)).c_str(), &dump_width, &dump_height, &components, 4);
  ASSERT_NE(dump, nullptr);
  ASSERT_EQ(uint32_t(dump_width), width);
  ASSERT_EQ(uint32_t(dump_height), height);
  SDL_Surface* shown = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
  ASSERT_NE(shown, nullptr);
  size_t differing = 0;
  int largest = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const auto* row = static_cast<const uint8_t*>(shown->pixels) + size_t(y) * shown->pitch;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* a = row + size_t(x) * 4;
      const uint8_t* b = dump + (size_t(y) * width + x) * 4;
      int pixel = 0;
      for (int c = 0; c < 3; ++c) pixel = std::max(pixel, std::abs(int(a[c]) - int(b[c])));
      largest = std::max(largest, pixel);
      differing += pixel > 0;
    }
  }
  SDL_FreeSurface(shown);
  stbi_image_free(dump);
  EXPECT_EQ(differing, 0u) << "of " << size_t(width) * height << " pixels, the largest difference " << largest;
}

}  // namespace
}  // namespace orvix::ui::metal::test
