// The campaign program's start-up on the sample archive, with the Metal plug-in behind the console
// graphics library in place of the test's stand-in GPU.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/app/app_entry.h"
#include "game/app/frame_counters.h"
#include "game/ui/natives/interface_controller.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/runtime/function_dispatcher.h"
#include "orvix/system/gpu_plugin.h"
#include "orvix/base/wait_scale.h"
#include "tests/game/app/app_test_support.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/sample_interface.h"
#include "tools/data_archive/sample_texts.h"
#include "tools/disc_image/sample_shaders.h"

namespace tarn::app::test {

// The sun's shadow pass, before the world's draws: its target cleared (depth and colour, a draw
// each), then each cascade refreshed in the frame resolved into its quarter of the shadow texture
// (the plug-in's copies, draws of four generated vertices) and its tiles cleared; between them the
// casters, each an indexed draw of its mesh, as many as the frame summary counts.
inline constexpr uint32_t kCascades = 4;
inline constexpr uint32_t kShadowClearDraws = 2;
// The cascades refreshed over `frames` consecutive frames: cascade i every period-th frame of its
// own (the sun's class sets them; the camera's unit zoom keeps them as they are), staggered, so a
// run of frames holds the whole periods' refreshes and at most one more of each.
struct CascadeRefreshRange {
  uint64_t low = 0, high = 0;
};
inline CascadeRefreshRange CascadeRefreshes(uint64_t frames, bool casts = tools::kSampleSunCasts) {
  CascadeRefreshRange r;
  if (!casts) return r;
  for (const uint8_t period : tools::kSampleSunCascadePeriods) {
    r.low += frames / period;
    r.high += (frames + period - 1) / period;
  }
  return r;
}
inline constexpr render::test::Drawn kResolveCopyDraw{false, 0, 4};
inline uint64_t ShadowCastersDrawn() {
  for (const FrameCounter& c : GameFrameCounters()) {
    if (c.name == "shadow casters drawn") return c.read();
  }
  ADD_FAILURE() << "no shadow casters' counter";
  return 0;
}


// How long a test waits for its frame dumps to be written: a dump is a PNG of the whole frame, and
// a test dumps up to eight.
inline constexpr std::chrono::seconds kFrameDumpFlushBound = orvix::ScaledWait(std::chrono::seconds(15));

// The interface's keys for the arrows up and down.
inline constexpr uint32_t kKeyDown = 40, kKeyUp = 38;
// A key pressed and released on controller 0, its record on the guest stack as the controller poll
// makes it.
inline void PressKey(uint32_t key) {
  bridge::GuestStackFrame frame;
  auto record = frame.Local<ui::InterfaceKeyRecord>();
  *record = ui::InterfaceKeyRecord{};
  record->key = key;
  ui::InterfaceKeyDown(0, record.address());
  ui::InterfaceKeyUp(0, record.address());
}

// The texts the title's page draws a frame, each one quad-list draw: the caption the script writes
// and the menu's labels; and of them those of n letters (draws of the same size).
// The texts the title's page draws once its script has shown it: the caption, the menu's labels, the
// list box's rows and the current control's focus mark (the script makes the first button current).
inline std::vector<const char*> SampleInterfaceTexts() {
  std::vector<const char*> texts{tools::kSampleHudText};
  for (const tools::SampleMenuRow& row : tools::SampleMenuRows()) texts.push_back(row.label);
  for (const char* row : tools::kSampleListRows) texts.push_back(row);
  texts.push_back(tools::kSampleFocusMarkText);
  return texts;
}
inline size_t SampleInterfaceTextsOfLength(size_t n) {
  const std::vector<const char*> texts = SampleInterfaceTexts();
  return size_t(std::count_if(texts.begin(), texts.end(), [&](const char* t) { return std::strlen(t) == n; }));
}

class SampleTitleMetalTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    gpu_.reset();  // the plug-in takes the ring in the stand-in's place
    dispatcher_ = std::make_unique<orvix::runtime::FunctionDispatcher>(&memory());
    const orvix::system::GpuPluginDescriptor descriptor{sizeof(orvix::system::GpuPluginDescriptor), 0, "metal"};
    graphics_.reset(
        dynamic_cast<orvix::graphics::GraphicsSystem*>(orvix_gpu_create(orvix_gpu_abi_version(), &descriptor)));
    ASSERT_NE(graphics_, nullptr);
    ASSERT_EQ(graphics_->SetupPresentation(PresentationContext()), 0u);
    ASSERT_EQ(graphics_->SetupGuestGpu(dispatcher_.get(), kernel_.get()), 0u);
    orvix::console::GpuUseGraphicsSystem(graphics_.get());
  }
  void TearDown() override {
    orvix::console::GpuUseGraphicsSystem(nullptr);
    if (graphics_) graphics_->Shutdown();
    graphics_.reset();
    dispatcher_.reset();
    AppTest::TearDown();
  }

  // The windowed app the plug-in presents in; none: headless.
  virtual orvix::ui::WindowedAppContext* PresentationContext() { return nullptr; }

  // The start-up on the sample archive, with the sample disc's material shaders, its texts and,
  // unless left out, its movie; the start world, 0 when none.
  uint32_t Start(bool with_movie = true) { return StartOn(tools::SampleArchive(), with_movie); }
  // The same on an archive of the test's own (the sample with a byte changed, say).
  uint32_t StartOn(const std::vector<uint8_t>& archive, bool with_movie) {
    folder_.Write("Brumo.big", archive);
    if (with_movie) folder_.Write(tools::kSampleMoviePath, tools::SampleMovie());
    for (const tools::SampleTextFile& file : tools::SampleTextFiles()) folder_.Write(file.path, file.bytes);
    for (const auto& [path, text] : {std::pair{tools::kSampleMaterialVertexShaderPath, tools::kSampleMaterialVertexShader},
                                     std::pair{tools::kSampleMaterialPixelShaderPath, tools::kSampleMaterialPixelShader}}) {
      folder_.Write(std::string(path), {text.begin(), text.end()});
    }
    const uint32_t app = NewApp();
    CopyText(App().archive_name, kAppTextBytes, "game:\\Brumo.big");
    AppStartup(app);
    return *kCurrentWorld;
  }
  // The GPU has read every ring and completed what it was given.
  bool WaitForGpu() { return render::test::WaitForRing() && render::test::WaitForGpuIdle(*graphics_); }

  render::test::ShadersCompiledAtOnce shaders_;  // so that no draw is passed over while a program builds
  std::unique_ptr<orvix::runtime::FunctionDispatcher> dispatcher_;
  std::unique_ptr<orvix::graphics::GraphicsSystem> graphics_;
};

}  // namespace tarn::app::test
